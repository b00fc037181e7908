/*
 * Exercises frames of a TestImage: how they store pixels and react to new bounds, how they render
 * into a cached bitmap and mask, and how they paint or tile onto a canvas. Most frames are built
 * in memory with AddFrame and MakeTransparent, while the stream tests assemble a header,
 * descriptors and encoded pixels and load them. Rendering depends on state set beforehand: the
 * image's DrawOptions, the colour table in use and the global paletted-screen setting. Results are
 * checked as raw indices, as colours, or as the warnings and progress reports the image received.
 */
#include <gtest/gtest.h>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

namespace {

// A frame of the image with the given local colours and pixels.
TGIFSubImage* AddFrame(TestImage& image, int left, int top, int w, int h, std::vector<TColor> colors,
                       const Bytes& pixels) {
  auto* frame = new TGIFSubImage(&image);
  image.Frames().AddItem(frame);
  // The bounds come before the copy because they allocate the pixel storage.
  frame->ApplyBounds(left, top, w, h);
  for (TColor c : colors) frame->ColorMap().AppendColor(c);
  // The caller must pass no more than w * h bytes. With an empty vector the pixels stay zero, so
  // the whole frame shows the first colour.
  if (!pixels.empty()) std::memcpy(frame->Pixels(), pixels.data(), pixels.size());
  return frame;
}

// Call this after the colours are in place: an index outside the frame's table is replaced by 0
// with a warning.
void MakeTransparent(TGIFSubImage* frame, Byte index) {
  auto* gce = new TGIFGraphicControlExtension(frame);
  frame->Extensions().AddItem(gce);
  gce->SetTransparentFlag(true);
  gce->SetTransparentIndex(index);
}

}  // namespace

TEST(GifFrame, ExtensionsOnlyAndZeroSizedDescriptors) {
  // A frame of extensions only: the next byte is the trailer.
  Bytes b = Header(4, 3, 1);
  Append(b, {'!', 0xF9, 4, 0, 5, 0, 0, 0});
  b.push_back(';');
  TestImage image;
  image.Load(b);
  ASSERT_EQ(image.Frames().GetItemCount(), 1);
  TGIFSubImage* frame = image.Frames().GetFrame(0);
  EXPECT_TRUE(frame->IsBlank());
  EXPECT_EQ(frame->Extensions().GetItemCount(), 1);
  TMemoryStream out;
  frame->WriteToStream(out);
  // A blank frame writes its extensions and no image descriptor.
  EXPECT_EQ(ToBytes(out), (Bytes{'!', 0xF9, 4, 0, 5, 0, 0, 0}));

  // Width 0: the logical screen's size is taken, with one warning.
  Bytes z = Header(4, 3, 1);
  // The descriptor gives width 0 and height 7. The height is dropped as well, since the frame ends
  // up 4 x 3 like the screen, and the 12 pixels encoded below fit just that size.
  Append(z, {',', 0, 0, 0, 0, 0, 0, 7, 0, 0});
  const Bytes data = Encode(Bytes(12, 1), 4, 3, 1);
  z.insert(z.end(), data.begin(), data.end());
  z.push_back(';');
  TestImage zero;
  zero.Load(z);
  ASSERT_EQ(zero.Frames().GetItemCount(), 1);
  EXPECT_EQ(zero.Frames().GetFrame(0)->Width(), 4);
  EXPECT_EQ(zero.Frames().GetFrame(0)->Height(), 3);
  EXPECT_EQ(zero.warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
  EXPECT_EQ(zero.Frames().GetFrame(0)->PixelAt(3, 2), 1);
}

TEST(GifFrame, InterlaceIsWrittenOnlyWithoutALocalTable) {
  const Bytes pixels = Pixels(6 * 5, 4);
  for (bool local : {false, true}) {
    TestImage image;
    // Both passes offer the same four colours, once in the global table and once in the local one,
    // so the pixel values 0 to 3 are valid either way.
    if (!local)
      for (TColor c : {clBlack, clRed, clGreen, clBlue}) image.GlobalColorMap().AppendColor(c);
    TGIFSubImage* frame = AddFrame(image, 0, 0, 6, 5, {}, pixels);
    if (local)
      for (TColor c : {clBlack, clRed, clGreen, clBlue}) frame->ColorMap().AppendColor(c);
    frame->SetInterlaced(true);
    TestImage back;
    back.Load(image.Save());
    ASSERT_EQ(back.Frames().GetItemCount(), 1);
    TGIFSubImage* f = back.Frames().GetFrame(0);
    // With a local table the interlace mark is lost on saving. The pixels must match in both
    // cases, because memory holds the rows from top to bottom whatever their order in the stream.
    EXPECT_EQ(f->IsInterlaced(), !local);
    EXPECT_EQ(Bytes(f->Pixels(), f->Pixels() + 30), pixels);
    EXPECT_TRUE(back.warnings.empty());
  }
}

TEST(GifFrame, StorageAndBounds) {
  TestImage image;
  TGIFSubImage* frame = AddFrame(image, 0, 0, 3, 2, {clRed}, {1, 2, 3, 4, 5, 6});
  // Rows are stored one after the other: (2, 1) is offset 1 * 3 + 2 = 5, the sixth byte. The
  // values may exceed the one-entry table, as storage does not check them.
  EXPECT_EQ(frame->PixelAt(2, 1), 6);
  EXPECT_THROW(frame->PixelAt(3, 0), GIFException);
  EXPECT_THROW(frame->RowAddress(2), GIFException);
  // Changing the width reallocates to zeros; the screen grows with a warning once it had a size.
  frame->SetBoundValue(3, 5);
  EXPECT_EQ(Bytes(frame->Pixels(), frame->Pixels() + 10), Bytes(10, 0));
  EXPECT_EQ(image.Header().Width(), 5);
  EXPECT_EQ(image.warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                      "Image exceeds Logical Screen size"}));
  frame->SetBoundValue(1, 2);
  EXPECT_EQ(frame->FrameRect(), (TRect{2, 0, 7, 2}));
  // An index that names no bound reads as 0 and raises nothing.
  EXPECT_EQ(frame->BoundValue(9), 0);
  frame->ClearFrame();
  EXPECT_TRUE(frame->IsBlank());
  try {
    frame->RequirePixels();
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Image is empty");
  }
  // Sizes beyond the cap are refused before anything is allocated.
  EXPECT_THROW(frame->ApplyBounds(0, 0, 65535, 65535), GIFException);
  EXPECT_TRUE(frame->IsBlank());
}

TEST(GifFrame, HugeFramesAreRefusedAndEarlierFramesStay) {
  // Beyond the pixel limit, or more pixels than the rest of the file can encode (4000 x 4000 from 3 bytes).
  const struct {
    int w, h;
    const char* message;
  } cases[] = {{0xFFFF, 0xFFFF, zk::kImageTooLargeMessage}, {4000, 4000, "Premature end of data"}};
  for (const auto& c : cases) {
    Bytes b = Header(2, 2, 1);
    Frame(b, 2, 2, {1, 0, 0, 1}, 1);
    // After the descriptor come a code size of 2, an empty data block and then the trailer, far
    // too little for 16,000,000 pixels.
    Append(b, {',', 0, 0, 0, 0, c.w & 255, c.w >> 8, c.h & 255, c.h >> 8, 0, 2, 0});
    b.push_back(';');
    TestImage image;
    try {
      image.Load(b);
      ADD_FAILURE() << c.w;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The refused frame must not stay in the list; the 2 x 2 frame read before it does.
    EXPECT_EQ(image.Frames().GetItemCount(), 1);
  }
}

TEST(GifFrame, RenderDirectKeepsIndicesAndThePalette) {
  TestImage image;
  // No options means no dithering, so the bitmap takes over the frame's indices and table
  // unchanged.
  image.DrawOptions = 0;
  TGIFSubImage* frame = AddFrame(image, 0, 0, 3, 1, {clRed, clLime, clBlue}, {2, 0, 1});
  TBitmap* b = frame->RenderedBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->PixelFormat(), pf8bit);
  EXPECT_EQ(b->ScanLine(0)[0], 2);
  EXPECT_EQ(b->GetPixelColor(0, 0), clBlue);
  EXPECT_EQ(b->GetPixelColor(2, 0), clLime);
  // The pointer refers to the frame's cached bitmap, so do not rely on it after the table or the
  // pixels change.
  EXPECT_EQ(frame->RenderedBitmap(), b) << "rendered once";
  TBitmap copy;
  copy.Assign(frame);
  EXPECT_EQ(copy.GetPixelColor(1, 0), clRed);
  // A table change drops the cached bitmap.
  frame->ColorMap().AppendColor(clWhite);
  EXPECT_FALSE(frame->BitmapExists());
}

TEST(GifFrame, MaskOnlyWhereTheTransparentIndexIsUsed) {
  TestImage image;
  image.DrawOptions = gpoTransparent;
  TGIFSubImage* frame = AddFrame(image, 0, 0, 2, 1, {clRed, clBlue, clLime}, {0, 1});
  MakeTransparent(frame, 2);
  // The frame is marked transparent, but its pixels are 0 and 1. No mask is made and painting is
  // expected to be opaque.
  EXPECT_FALSE(frame->EnsureMask()) << "index 2 is never used";
  TBitmap canvas(2, 1, pf24bit);
  canvas.Canvas().Brush().Color = clWhite;
  canvas.Canvas().FillRect({0, 0, 2, 1});
  frame->PaintFrame(canvas.Canvas(), {0, 0, 2, 1}, true, false);
  EXPECT_EQ(canvas.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(canvas.GetPixelColor(1, 0), clBlue);

  frame->Pixels()[1] = 2;
  // Writing through the raw pointer gives the frame no sign of a change, so the cached bitmap and
  // mask have to be dropped by hand before the new index can count.
  frame->DropBitmap();
  frame->DropMask();
  EXPECT_TRUE(frame->EnsureMask());
  // The first rectangle paints at natural size, the second doubles it. The column Right - 1 is 1
  // or 3, which falls in the second, transparent source pixel both times.
  for (const TRect dest : {TRect{0, 0, 2, 1}, TRect{0, 0, 4, 2}}) {
    TBitmap c(4, 2, pf24bit);
    c.Canvas().Brush().Color = clWhite;
    c.Canvas().FillRect({0, 0, 4, 2});
    frame->PaintStretched(c.Canvas(), dest, true, false);
    EXPECT_EQ(c.GetPixelColor(0, 0), clRed);
    EXPECT_EQ(c.GetPixelColor(dest.Right - 1, 0), clWhite) << "transparent pixel keeps the destination";
  }
}

TEST(GifFrame, DitheredRenderingUsesTheCubeAndFillsTransparentRows) {
  struct Case {
    TColor transparent;
    Byte fill;
  };
  for (const Case& c : {Case{clWhite, 216}, Case{clBlack, 1}, Case{RGB(128, 128, 128), 108}}) {
    TestImage image;
    image.DrawOptions = gpoDither;  // dither without asking the screen
    TGIFSubImage* frame = AddFrame(image, 0, 0, 3, 1, {RGB(255, 0, 0), c.transparent}, {0, 1, 0});
    MakeTransparent(frame, 1);
    TBitmap* b = frame->RenderedBitmap();
    ASSERT_NE(b, nullptr);
    // The cube has six levels per channel with blue running fastest, so full red is 5 * 36 + 0 * 6
    // + 0 = 180, and white is 5 * 36 + 5 * 6 + 5 = 215.
    EXPECT_EQ(b->ScanLine(0)[0], 180) << "red in the 216-colour cube";
    EXPECT_EQ(b->ScanLine(0)[1], c.fill);
    EXPECT_EQ(b->GetPalette()->entries[215], (TPaletteEntry{255, 255, 255, 0}));
    // Rendering has produced the mask along with the bitmap; nothing here asked for it separately.
    ASSERT_NE(frame->Mask(), nullptr);
  }
}

TEST(GifFrame, TilesRepeatEveryLogicalScreen) {
  TestImage image;
  image.Header().SetWidth(20);
  image.Header().SetHeight(20);
  TGIFSubImage* frame = AddFrame(image, 2, 3, 10, 10, {clRed}, {});
  TBitmap target(50, 50, pf24bit);
  target.Canvas().Brush().Color = clWhite;
  target.Canvas().FillRect({0, 0, 50, 50});
  frame->PaintFrame(target.Canvas(), {0, 0, 50, 50}, false, true);
  // Tiles advance by the 20 x 20 screen, not by the 10 x 10 frame: from (2, 3) they start at x 2,
  // 22, 42 and y 3, 23, 43. The offsets 7 and 6 reach pixel (49, 49) in the last tile, which the
  // target's edge cuts off.
  for (int x : {2, 22, 42})
    for (int y : {3, 23, 43}) {
      EXPECT_EQ(target.GetPixelColor(x, y), clRed) << x << "," << y;
      EXPECT_EQ(target.GetPixelColor(x + 7, y + 6), clRed);
      EXPECT_EQ(target.GetPixelColor(x - 1, y), clWhite);
    }
  // The first tile covers x 2 to 11, so 12 lies in the gap before the next one.
  EXPECT_EQ(target.GetPixelColor(12, 3), clWhite);
  // Destination rectangle of a frame scaled with the screen.
  EXPECT_EQ(frame->FrameDestRect({0, 0, 40, 40}), (TRect{4, 6, 24, 26}));

  // A logical screen of size 0 does not stop the tiles from advancing.
  image.Header().SetWidth(0);
  image.Header().SetHeight(0);
  // There is no value to compare: a step of 0 would loop forever, so returning is the check.
  frame->PaintFrame(target.Canvas(), {0, 0, 50, 50}, false, true);
}

TEST(GifFrame, AbortDuringRenderingLeavesNoBitmap) {
  TestImage image;
  image.DrawOptions = 0;
  TGIFSubImage* frame = AddFrame(image, 0, 0, 2, 40, {clRed}, {});
  std::vector<std::pair<int, int>> stages;
  image.OnProgress = [&](TObject*, TProgressStage stage, Byte percent, bool, const TRect&,
                         const std::string& m) {
    EXPECT_EQ(m, "Rendering...");
    stages.push_back({stage, percent});
    // Lets the report at 0 pass and stops at the next one, when rendering is under way. EAbort
    // must not reach the caller, who gets a null bitmap instead.
    if (stage == psRunning && percent > 0) throw EAbort("stop");
  };
  EXPECT_EQ(frame->RenderedBitmap(), nullptr);
  EXPECT_FALSE(frame->BitmapExists());
  // With 40 rows, 80 percent is row 32, and no report comes for the rows between. The ending stage
  // is still sent after the abort, so a progress display can close.
  EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{
                        {psStarting, 0}, {psRunning, 0}, {psRunning, 80}, {psEnding, 0}}));
}

TEST(GifFrame, DefaultOptionsDitherOnlyOnPalettedScreens) {
  for (bool paletted : {false, true}) {
    // This setting is global and outlives the image, so it is put back to false after the loop for
    // the tests that follow.
    SetGIFScreenIsPaletted(paletted);
    TestImage image;  // default draw options: dither, decided by the screen
    TGIFSubImage* frame = AddFrame(image, 0, 0, 2, 1, {RGB(10, 20, 30), RGB(200, 100, 0)}, {1, 0});
    TBitmap* b = frame->RenderedBitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PixelFormat(), pf8bit);
    if (paletted) {
      // Entry 1 is one step of blue, 255 / 5 = 51, which belongs to the cube and not to the
      // frame's own two colours.
      EXPECT_EQ(b->GetPalette()->entries[1], (TPaletteEntry{0, 0, 51, 0})) << "the 216-colour cube";
      EXPECT_EQ(frame->FramePalette()->entries.size(), 216u);
    } else {
      EXPECT_EQ(b->ScanLine(0)[0], 1);
      EXPECT_EQ(b->GetPixelColor(0, 0), RGB(200, 100, 0));
      EXPECT_EQ(b->GetPixelColor(1, 0), RGB(10, 20, 30));
    }
  }
  SetGIFScreenIsPaletted(false);
}

TEST(GifFrame, FramesWithoutALocalTableRenderWithTheGlobalOne) {
  TestImage image;
  image.DrawOptions = 0;
  image.GlobalColorMap().AppendColor(clNavy);
  image.GlobalColorMap().AppendColor(clYellow);
  TGIFSubImage* frame = AddFrame(image, 0, 0, 2, 1, {}, {1, 0});
  EXPECT_EQ(frame->RenderedBitmap()->GetPixelColor(0, 0), clYellow);
  EXPECT_EQ(frame->RenderedBitmap()->GetPixelColor(1, 0), clNavy);
  HPALETTE before = image.GetPalette();
  ASSERT_NE(before, nullptr);
  image.GlobalColorMap().AppendColor(clWhite);
  // The first call saw two colours. A palette kept from then would still have two entries, so
  // appending a colour must invalidate it.
  EXPECT_EQ(image.GetPalette()->entries.size(), 3u) << "a changed table makes a new palette";
}
