// giflib as an independent decoder of what we write and encoder of what we read.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

namespace {

// Cursor that giflib hands back through UserData. It only borrows the bytes, and at stays within
// 0..size because ReadFn clamps each step, so size - at cannot wrap.
struct Reader {
  const Bytes* data;
  size_t at = 0;
};

// Copies at most what is left and returns the shorter count, down to 0 at the end, so a truncated
// file shows up as a failed read in giflib instead of a read past the vector.
int ReadFn(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(n), r->data->size() - r->at);
  std::memcpy(buf, r->data->data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

int WriteFn(GifFileType* gif, const GifByteType* buf, int n) {
  static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), buf, buf + n);
  return n;
}

// Frames as giflib decodes them (rows in display order).
std::vector<Bytes> GiflibFrames(const Bytes& file) {
  Reader r{&file};
  int err = 0;
  // giflib keeps &r until DGifCloseFile, so the reader has to stay in scope for the whole decode.
  GifFileType* gif = DGifOpen(&r, ReadFn, &err);
  EXPECT_NE(gif, nullptr) << err;
  if (!gif) return {};
  // EXPECT instead of ASSERT, because a fatal assertion returns void and this function returns a
  // value.
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << gif->Error;
  std::vector<Bytes> frames;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    // One byte per pixel, the palette index. The raster is copied because DGifCloseFile frees the
    // saved images.
    frames.emplace_back(s.RasterBits, s.RasterBits + s.ImageDesc.Width * s.ImageDesc.Height);
  }
  DGifCloseFile(gif, &err);
  return frames;
}

Bytes GiflibEncode(int w, int h, int bits, const Bytes& pixels, bool interlaced) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteFn, &err);
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  for (int i = 0; i < (1 << bits); ++i) map->Colors[i] = {static_cast<GifByteType>(i), 0, 0};
  EGifPutScreenDesc(gif, w, h, bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
  // EGifPutLine stores rows in the order it gets them, so the interlace order is made here. For h
  // = 9 the passes write rows 0 8, then 4, then 2 6, then 1 3 5 7.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  // EGifPutLine takes a non-const line, so each row goes through a scratch copy and the caller's
  // pixels stay as they were.
  Bytes row(static_cast<size_t>(w));
  auto put = [&](int y) {
    std::memcpy(row.data(), pixels.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    EGifPutLine(gif, row.data(), w);
  };
  if (interlaced) {
    for (int p = 0; p < 4; ++p)
      for (int y = kStart[p]; y < h; y += kStep[p]) put(y);
  } else {
    for (int y = 0; y < h; ++y) put(y);
  }
  // Closing writes the trailer, so out is a complete file only after this call.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace

TEST(GifOracle, GiflibReadsWhatWeWrite) {
  for (TGIFCompression compression : {gcmLZW, gcmRLE}) {
    TestImage image;
    image.Compression = compression;
    for (int c = 0; c < 256; ++c) image.GlobalColorMap().AppendColor(RGB(c, c, 0));
    struct Case {
      int w, h, colors;
      bool interlaced, local;
    };
    // Covers a colour count that is no power of two (3) and an interlaced height of 3, where the
    // second pass, starting at row 4, has no rows.
    const Case cases[] = {{1, 1, 2, false, true},       {7, 3, 4, true, false},     {33, 17, 16, true, true},
                          {160, 90, 256, false, false}, {301, 5, 128, false, true}, {9, 12, 3, true, false}};
    std::vector<Bytes> expected;
    unsigned seed = 1;
    for (const Case& s : cases) {
      auto* frame = new TGIFSubImage(&image);
      image.Frames().AddItem(frame);
      // The bounds come before the memcpy below, which needs a pixel buffer of w * h bytes.
      frame->ApplyBounds(0, 0, s.w, s.h);
      if (s.local)
        for (int c = 0; c < s.colors; ++c) frame->ColorMap().AppendColor(RGB(0, c, 0));
      const Bytes pixels = Pixels(s.w * s.h, s.colors, seed++);
      std::memcpy(frame->Pixels(), pixels.data(), pixels.size());
      frame->SetInterlaced(s.interlaced);
      expected.push_back(pixels);
    }
    EXPECT_EQ(GiflibFrames(image.Save()), expected) << "compression " << compression;
  }
}

TEST(GifOracle, WeReadWhatGiflibWrites) {
  struct Case {
    int w, h, bits;
    bool interlaced;
  };
  const Case cases[] = {
      {1, 1, 1, false}, {5, 9, 2, true}, {64, 64, 8, false}, {200, 37, 5, true}, {640, 3, 8, true}};
  unsigned seed = 5;
  for (const Case& s : cases) {
    // Indices stay below 1 << bits, the size of the colour map GiflibEncode builds.
    const Bytes pixels = Pixels(s.w * s.h, 1 << s.bits, seed++);
    TestImage image;
    image.Load(GiflibEncode(s.w, s.h, s.bits, pixels, s.interlaced));
    EXPECT_TRUE(image.warnings.empty());
    ASSERT_EQ(image.Frames().GetItemCount(), 1);
    TGIFSubImage* f = image.Frames().GetFrame(0);
    EXPECT_EQ(Bytes(f->Pixels(), f->Pixels() + f->PixelsSize()), pixels) << s.w << "x" << s.h;
  }
}
