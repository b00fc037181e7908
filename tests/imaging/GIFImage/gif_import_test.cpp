// Filling frames from bitmaps of every depth, icons and metafiles.
#include <gtest/gtest.h>

#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Picture.h"
#include "tests/imaging/GIFImage/GifClassTestUtil.h"
#include "tests/platform/metafile/MetafileWriter.h"

using namespace gifclass;

namespace {

// A frame of the image, not yet filled.
TGIFSubImage* NewFrame(TGIFImage& gif) {
  auto* f = new TGIFSubImage(&gif);
  gif.Frames().AddItem(f);
  return f;
}

// An indexed bitmap whose pixel (x, y) is (3x + 7y) mod colors, written as indices.
std::unique_ptr<TBitmap> Indexed(TPixelFormat pf, int w, int h, int colors) {
  auto b = std::make_unique<TBitmap>(w, h, pf);
  std::vector<TRGBQuad> table;
  // TRGBQuad holds blue first, so entry 1 is red 11, green 254 and blue 5.
  for (int i = 0; i < colors; ++i)
    table.push_back({static_cast<Byte>(i * 5), static_cast<Byte>(255 - i), static_cast<Byte>(i * 11), 0});
  b->SetColorTable(table);
  for (int y = 0; y < h; ++y) {
    Byte* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Pixels are OR-ed into rows that start at zero, the left pixel in the high bits. With 11
      // colours at 4 bits, pixels 2 and 3 of row 0 are 6 and 9 and share the byte 0x69. With 2
      // colours at 1 bit, the first byte of row 0 is 0x55.
      const int v = (3 * x + 7 * y) % colors;
      if (pf == pf8bit)
        row[x] = static_cast<Byte>(v);
      else if (pf == pf4bit)
        row[x / 2] |= static_cast<Byte>((x & 1) ? v : v << 4);
      else
        row[x / 8] |= static_cast<Byte>(v << (7 - x % 8));
    }
  }
  return b;
}

// Pixels run row by row, and their number must be a multiple of w: the height is rounded down, so
// left-over pixels would land in a row below the bitmap.
std::unique_ptr<TBitmap> Rgb(TPixelFormat pf, const std::vector<TColor>& pixels, int w) {
  const int h = static_cast<int>(pixels.size()) / w;
  auto b = std::make_unique<TBitmap>(w, h, pf);
  for (int i = 0; i < static_cast<int>(pixels.size()); ++i) b->SetPixelColor(i % w, i / w, pixels[i]);
  return b;
}

// Low byte first, as icon files need: 0x1234 gives 0x34, 0x12.
void Put16(Bytes& v, unsigned x) {
  v.push_back(static_cast<Byte>(x));
  v.push_back(static_cast<Byte>(x >> 8));
}
void Put32(Bytes& v, unsigned x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// An icon file of one 24-bit entry: colours top-down and the AND mask (1 = transparent).
Bytes IconFile(int w, int h, const std::vector<TColor>& colors, const std::vector<int>& mask) {
  // The image is built before the directory, because the directory has to state its size in bytes.
  // The 40-byte header gives twice the height, since colour rows and mask rows are counted
  // together.
  Bytes e;
  Put32(e, 40);
  Put32(e, static_cast<unsigned>(w));
  Put32(e, static_cast<unsigned>(2 * h));
  Put16(e, 1);
  Put16(e, 24);
  for (int i = 0; i < 6; ++i) Put32(e, 0);
  // Rows are padded to 4 bytes: with w = 3 a colour row of 9 bytes becomes 12, and a mask row of 3
  // bits becomes 4 bytes.
  const int stride = ((w * 24 + 31) / 32) * 4, mstride = ((w + 31) / 32) * 4;
  // Rows are stored from the bottom up, so the loop counts down, and each pixel is written blue,
  // green, red.
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x) {
      const TColor c = colors[static_cast<size_t>(y * w + x)];
      row[3 * x] = GetBValue(c);
      row[3 * x + 1] = GetGValue(c);
      row[3 * x + 2] = GetRValue(c);
    }
    e.insert(e.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(static_cast<size_t>(mstride));
    for (int x = 0; x < w; ++x)
      if (mask[static_cast<size_t>(y * w + x)]) row[x / 8] |= static_cast<Byte>(0x80 >> (x % 8));
    e.insert(e.end(), row.begin(), row.end());
  }
  // The directory takes 6 bytes and its one entry 16, which puts the image at offset 22. The first
  // 8 bytes of the entry stay 0, and the real size stands in the bitmap header.
  Bytes f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, 1);
  for (int i = 0; i < 8; ++i) f.push_back(0);
  Put32(f, static_cast<unsigned>(e.size()));
  Put32(f, 22);
  f.insert(f.end(), e.begin(), e.end());
  return f;
}

}  // namespace

// Table and indices must come over unchanged, so 11 entries stay 11 and do not grow to 16. Widths
// of 5 at 4 bits and 11 at 1 bit end in the middle of a byte, which tests the unpacking at the end
// of a row. The source must not be converted in place.
TEST(GifImport, IndexedBitmapsKeepTheirTableAndIndices) {
  struct Case {
    TPixelFormat pf;
    int w, h, colors;
  };
  for (const Case& c : {Case{pf8bit, 20, 10, 200}, Case{pf4bit, 5, 3, 11}, Case{pf1bit, 11, 2, 2}}) {
    auto bitmap = Indexed(c.pf, c.w, c.h, c.colors);
    TGIFImage gif;
    std::vector<std::string> warnings;
    std::vector<std::pair<int, int>> stages;
    gif.OnGIFWarning = [&](TObject*, Byte, const std::string& m) { warnings.push_back(m); };
    gif.OnProgress = [&](TObject*, TProgressStage st, Byte pct, bool, const TRect&, const std::string& m) {
      if (m == "Converting..." && st != psRunning) stages.push_back({st, pct});
    };
    TGIFSubImage* f = NewFrame(gif);
    f->Assign(bitmap.get());
    EXPECT_EQ(f->Width(), c.w);
    EXPECT_EQ(f->Height(), c.h);
    // Filling the frame sets the size of the image's screen too, although Assign was called on the
    // frame.
    EXPECT_EQ(gif.Width(), c.w);
    EXPECT_EQ(gif.Height(), c.h);
    ASSERT_EQ(f->ColorMap().Count(), c.colors) << c.pf;
    for (int i = 0; i < c.colors; ++i) {
      const TRGBQuad q = bitmap->ColorTable()[static_cast<size_t>(i)];
      ASSERT_EQ(f->ColorMap().ColorAt(i), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(f->PixelAt(x, y), (3 * x + 7 * y) % c.colors) << c.pf;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{psStarting, 0}, {psEnding, 100}}));
    EXPECT_EQ(bitmap->PixelFormat(), c.pf);
  }
}

// With the image's default settings, deep bitmaps go to a cube with steps of 51, where the index
// is 36 * red step + 6 * green step + blue step. (51, 102, 153) has steps 1, 2 and 3 and lands on
// 36 + 12 + 3 = 51, and full red on 5 * 36 = 180.
TEST(GifImport, DeepBitmapsAreReducedToThe216Cube) {
  for (TPixelFormat pf : {pf24bit, pf32bit}) {
    auto bitmap = Rgb(pf, {RGB(51, 102, 153), clWhite, clBlack, RGB(253, 5, 0)}, 2);
    TGIFImage gif;
    TGIFSubImage* f = NewFrame(gif);
    f->Assign(bitmap.get());
    ASSERT_EQ(f->ColorMap().Count(), 216);
    EXPECT_EQ(f->ColorMap().ColorAt(51), RGB(51, 102, 153));
    EXPECT_EQ(f->ColorMap().ColorAt(215), clWhite);
    EXPECT_EQ(f->PixelAt(0, 0), 51);
    EXPECT_EQ(f->PixelAt(1, 0), 215);
    EXPECT_EQ(f->PixelAt(0, 1), 0);
    EXPECT_EQ(f->PixelAt(1, 1), 180) << "(253, 5, 0) falls to (255, 0, 0)";
    EXPECT_EQ(bitmap->PixelFormat(), pf) << "the caller's bitmap keeps its format";
  }
}

// With reduction off, a colour gets the next free index when it first appears. The 18 pixels hold
// 13 colours: b, a and c take 0 to 2, and the ten reds 3 to 12. The second half offers one colour
// more than a table can hold.
TEST(GifImport, WithoutReductionTheTableIsBuiltInFirstOccurrenceOrder) {
  TGIFImage gif;
  gif.ColorReduction = gcrNone;
  const TColor a = RGB(1, 2, 3), b = RGB(200, 100, 50), c = RGB(9, 9, 9);
  // More than eight colours between repeats, so that some come back through the table, not the cache.
  std::vector<TColor> px = {b, a, b, c};
  for (int i = 0; i < 10; ++i) px.push_back(RGB(100 + i, 0, 0));
  px.insert(px.end(), {a, c, b, RGB(100, 0, 0)});
  auto bitmap = Rgb(pf24bit, px, 18);
  TGIFSubImage* f = NewFrame(gif);
  f->Assign(bitmap.get());
  ASSERT_EQ(f->ColorMap().Count(), 13);
  EXPECT_EQ(f->ColorMap().ColorAt(0), b);
  EXPECT_EQ(f->ColorMap().ColorAt(1), a);
  EXPECT_EQ(f->ColorMap().ColorAt(2), c);
  EXPECT_EQ(f->ColorMap().ColorAt(3), RGB(100, 0, 0));
  EXPECT_EQ(FrameColors(*f), px);

  std::vector<TColor> many;
  // The red byte wraps after 255, and the green byte keeps pixel 256 distinct: it is (0, 1, 7),
  // the 257th colour and the one that raises.
  for (int i = 0; i < 257; ++i) many.push_back(RGB(i & 255, i >> 8, 7));
  auto tooMany = Rgb(pf24bit, many, 257);
  TGIFSubImage* g = NewFrame(gif);
  EXPECT_EQ(ErrorOf([&] { g->Assign(tooMany.get()); }), "Color table overflow");
  EXPECT_EQ(g->ColorMap().Count(), 256) << "what was imported stays";
  EXPECT_EQ(g->ColorMap().ColorAt(255), RGB(255, 0, 7));
}

// The icon uses red, blue and black, and transparency gets a fourth entry that is also black.
// Index 3 therefore marks the masked pixels, here x = 2 in both rows, apart from the ordinary
// black entry.
TEST(GifImport, IconMaskBecomesTheTransparentColour) {
  const TColor r = RGB(255, 0, 0), b = RGB(0, 0, 255);
  TIcon icon;
  const Bytes file = IconFile(3, 2, {r, b, 0, r, r, 0}, {0, 0, 1, 0, 0, 1});
  TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
  icon.LoadFromStream(s);
  TGIFImage gif;
  gif.Assign(&icon);
  ASSERT_EQ(gif.Frames().GetItemCount(), 1);
  TGIFSubImage* f = gif.Frames().GetFrame(0);
  const TGIFGraphicControlExtension* gce = f->ControlExtension();
  ASSERT_NE(gce, nullptr);
  EXPECT_TRUE(gce->GetTransparentFlag());
  EXPECT_TRUE(f->Transparent());
  EXPECT_TRUE(gif.HasTransparentFrame());
  // The colours used, most used first, then the added black.
  ASSERT_EQ(f->ColorMap().Count(), 4);
  const Byte t = gce->TransparentIndex();
  EXPECT_EQ(t, 3);
  EXPECT_EQ(f->ColorMap().ColorAt(t), clBlack);
  EXPECT_EQ(f->PixelAt(2, 0), t);
  EXPECT_EQ(f->PixelAt(2, 1), t);
  EXPECT_EQ(f->ColorMap().ColorAt(f->PixelAt(0, 0)), r);
  EXPECT_EQ(f->ColorMap().ColorAt(f->PixelAt(1, 0)), b);
  EXPECT_NE(f->PixelAt(0, 0), t);
}

// Transparency needs a table entry of its own. Four colours leave room and become five, while a
// full table of 256 has none, and then the frame stays opaque and the table keeps its size.
TEST(GifImport, TransparentBitmapNeedsRoomForAColour) {
  struct Case {
    int colors;
    bool transparent;
  };
  for (const Case& c : {Case{4, true}, Case{256, false}}) {
    auto bitmap = std::make_unique<TBitmap>(16, 16, pf8bit);
    std::vector<TRGBQuad> table;
    for (int i = 0; i < c.colors; ++i)
      table.push_back({static_cast<Byte>(i), 0, static_cast<Byte>(255 - i), 0});
    bitmap->SetColorTable(table);
    for (int i = 0; i < 256; ++i) bitmap->ScanLine(i / 16)[i % 16] = static_cast<Byte>(i % c.colors);
    bitmap->SetTransparent(true);  // key: the bottom-left pixel's colour
    // The bottom row starts with pixel 240, so with 4 colours the key is 240 % 4 = 0 and every
    // fourth pixel becomes transparent.
    const Byte key = bitmap->ScanLine(15)[0];
    TGIFImage gif;
    gif.Assign(bitmap.get());
    TGIFSubImage* f = gif.Frames().GetFrame(0);
    EXPECT_EQ(gif.HasTransparentFrame(), c.transparent) << c.colors;
    if (!c.transparent) {
      EXPECT_EQ(f->ColorMap().Count(), 256);
      continue;
    }
    const Byte t = f->ControlExtension()->TransparentIndex();
    EXPECT_EQ(f->ColorMap().Count(), c.colors + 1);
    for (int i = 0; i < 256; ++i) {
      const bool masked = bitmap->ScanLine(i / 16)[i % 16] == key;
      // Comparing indices is enough, because no two table entries share a colour.
      ASSERT_EQ(f->PixelAt(i % 16, i / 16) == t, masked) << i;
    }
  }
}

TEST(GifImport, MetafileBackgroundBecomesTransparent) {
  // The blue square has no outline. The point (15, 15) lies inside it, and the two corners checked
  // lie outside, where nothing is drawn and the pixel has to be transparent.
  const Bytes emf = mftest::EmfWriter(48, 48)
                        .CreateBrush(1, 0, mftest::Rgb(0, 0, 255))
                        .Select(1)
                        .Select(0x80000008u)  // the null pen
                        .Rectangle(10, 10, 20, 20)
                        .Finish();
  TMetafile metafile;
  TReadOnlyMemoryStream s(emf.data(), static_cast<Int64>(emf.size()));
  metafile.LoadFromStream(s);
  TGIFImage gif;
  gif.Assign(&metafile);
  ASSERT_EQ(gif.Frames().GetItemCount(), 1);
  TGIFSubImage* f = gif.Frames().GetFrame(0);
  EXPECT_EQ(f->Width(), 48);
  ASSERT_NE(f->ControlExtension(), nullptr);
  const Byte t = f->ControlExtension()->TransparentIndex();
  EXPECT_EQ(f->PixelAt(0, 0), t);
  EXPECT_EQ(f->PixelAt(47, 47), t);
  EXPECT_NE(f->PixelAt(15, 15), t);
  EXPECT_EQ(f->ColorMap().ColorAt(f->PixelAt(15, 15)), RGB(0, 0, 255));
}

// One frame is filled through a TPicture, then from itself, and at the end from nil, while a
// second frame takes over one from another image. Assigning a frame to itself must keep its
// pixels, so it cannot be cleared before it is read.
TEST(GifImport, SelfNilPictureAndFrames) {
  TGIFImage gif;
  TGIFSubImage* f = NewFrame(gif);
  auto bitmap = Indexed(pf8bit, 4, 4, 5);
  TPicture picture;
  picture.SetGraphic(bitmap.get());
  f->Assign(&picture);
  EXPECT_EQ(f->Width(), 4);
  const std::vector<TColor> before = FrameColors(*f);
  f->Assign(f);
  EXPECT_EQ(FrameColors(*f), before);

  // Another frame: pixels, table and extensions, and the transparency they carry.
  auto src = Animation(4, 4, {clBlack, clWhite}, {{1, 1, 2, 2, 1, 2, 9, 1}});
  TGIFSubImage* g = NewFrame(gif);
  g->Assign(src->Frames().GetFrame(0));
  // The position is copied along with the size: left and top 1 plus a size of 2 by 2 give right
  // and bottom 3.
  EXPECT_EQ(g->FrameRect(), (TRect{1, 1, 3, 3}));
  ASSERT_NE(g->ControlExtension(), nullptr);
  EXPECT_EQ(g->ControlExtension()->DelayTime(), 9);
  EXPECT_TRUE(g->Transparent());
  EXPECT_EQ(g->PixelAt(1, 1), 1);

  f->Assign(nullptr);
  EXPECT_TRUE(f->IsBlank());
  TGIFHeader header(nullptr);
  EXPECT_THROW(f->Assign(&header), EConvertError);
}
