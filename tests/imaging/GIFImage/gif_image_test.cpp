// TGIFImage: saving and loading whole streams, version choice, assignment, screen size, palette and
// registration.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/graphics/Picture.h"
#include "tests/imaging/GIFImage/GifClassTestUtil.h"

using namespace gifclass;

// Takes one 8-bit bitmap through assign, save and reload. The 200 colours need 8 bits, so the
// table is written with 256 entries. The reload is compared by colour at each pixel, and both
// images share one warning list that must stay empty.
TEST(GifImage, EightBitBitmapSavesExactBytesAndReloads) {
  auto bitmap = Bitmap8(20, 10, 200);
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](TObject*, Byte, const std::string& m) { warnings.push_back(m); };
  gif.Assign(bitmap.get());
  ASSERT_EQ(gif.Frames().GetItemCount(), 1);
  EXPECT_EQ(gif.Width(), 20);
  EXPECT_EQ(gif.Height(), 10);

  const Bytes out = SaveBytes(gif);
  // "GIF87a", a 20 x 10 screen without a global table (resolution and size from the frame's 8 bits),
  // then the frame at (0, 0) with its local table of 256 entries.
  const Bytes head = {'G', 'I', 'F', '8', '7', 'a', 20, 0, 10, 0, 0x77, 0,
                      0,   ',', 0,   0,   0,   0,   20, 0, 10, 0, 0x87};
  ASSERT_GT(out.size(), head.size() + 768 + 2);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 23), head);
  // Entries 200 to 255 are black padding. For the used ones the cast keeps the low byte: entry 40
  // has red 40 * 7 = 280, stored as 24, then green 215 and blue 40.
  for (int i = 0; i < 256; ++i) {
    const Byte* e = out.data() + 23 + 3 * i;
    const Bytes want = i < 200
                           ? Bytes{static_cast<Byte>(i * 7), static_cast<Byte>(255 - i), static_cast<Byte>(i)}
                           : Bytes{0, 0, 0};
    ASSERT_EQ(Bytes(e, e + 3), want) << "entry " << i;
  }
  EXPECT_EQ(out[23 + 768], 8) << "LZW code size";
  EXPECT_EQ(out.back(), ';');

  TGIFImage back;
  back.OnGIFWarning = gif.OnGIFWarning;
  LoadBytes(back, out);
  ASSERT_EQ(back.Frames().GetItemCount(), 1);
  TGIFSubImage* f = back.Frames().GetFrame(0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(f->ColorMap().ColorAt(f->PixelAt(x, y)), bitmap->GetPixelColor(x, y)) << x << "," << y;
  EXPECT_TRUE(warnings.empty());
}

// Each case changes an otherwise plain two-frame animation and reads the three version characters
// at offset 3 of the saved bytes. Features of the frames raise the version to 89a, while an aspect
// byte in the header alone leaves 87a. The reload then checks that the chosen version still gives
// a readable stream.
TEST(GifImage, VersionComesFromTheFrames) {
  struct Case {
    const char* name;
    std::function<void(TGIFImage&)> change;
    const char* version;
  };
  const std::vector<Case> cases = {
      {"plain frames", [](TGIFImage&) {}, "87a"},
      {"aspect byte in the header only", [](TGIFImage& g) { g.Header().SetAspectRatio(49); }, "87a"},
      {"sorted local table",
       [](TGIFImage& g) {
         // The sorted table belongs to the second frame, so a version taken from the first frame
         // alone would be wrong here.
         TGIFSubImage* f = g.Frames().GetFrame(1);
         f->ColorMap().AppendColor(clRed);
         f->ColorMap().AppendColor(clBlue);
         f->ColorMap().SetSorted(true);
       },
       "89a"},
      {"graphic control extension",
       [](TGIFImage& g) {
         AddFrame(g, {0, 0, 1, 1, 0, 0, 5});
       },
       "89a"},
      {"comment on the last frame",
       [](TGIFImage& g) {
         TGIFSubImage* f = g.Frames().GetFrame(1);
         auto* c = new TGIFCommentExtension(f);
         c->Comment() = {"hi"};
         f->Extensions().AddItem(c);
       },
       "89a"},
  };
  for (const Case& c : cases) {
    auto gif = Animation(2, 2, {clBlack, clWhite}, {{0, 0, 2, 2, 0}, {0, 0, 1, 1, 1}});
    c.change(*gif);
    const Bytes out = SaveBytes(*gif);
    EXPECT_EQ(std::string(out.begin() + 3, out.begin() + 6), c.version) << c.name;
    TGIFImage back;
    LoadBytes(back, out);
    EXPECT_EQ(back.Frames().GetItemCount(), gif->Frames().GetItemCount()) << c.name;
  }
  // Without frames there is nothing to derive a version from, so saving raises an exception.
  TGIFImage empty;
  TMemoryStream s;
  EXPECT_EQ(ErrorOf([&] { empty.SaveToStream(s); }), "Unsupported GIF version");
}

// Loads two damaged copies of a two-frame stream. After a failure the stream must stand where the
// load began, and frames read before the fault stay in the image. The progress handler still gets
// its ending call, at 0 percent, so a caller that opened a display on psStarting can close it.
TEST(GifImage, FailedLoadRestoresTheStreamAndKeepsWhatWasRead) {
  auto gif = Animation(3, 3, {clBlack, clWhite}, {{0, 0, 3, 3, 1}, {0, 0, 3, 3, 0}});
  const Bytes good = SaveBytes(*gif);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
    int frames;
  };
  Bytes bad = good;
  bad[0] = 'X';
  // Cut inside the second frame's descriptor: the first frame stays.
  const Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size()) - 12);
  for (const Case& c : {Case{"bad signature", bad, "Invalid GIF signature", 0},
                        Case{"cut short", cut, "Premature end of data", 1}}) {
    Bytes data = {9, 9, 9};  // the stream does not start at 0
    data.insert(data.end(), c.bytes.begin(), c.bytes.end());
    TReadOnlyMemoryStream s(data.data(), static_cast<Int64>(data.size()));
    // Loading begins at the current position, and 3 is also the value to go back to. If the GIF
    // began at 0, a load that simply rewound the stream would pass unnoticed.
    s.SetPosition(3);
    TGIFImage image;
    std::vector<std::pair<int, int>> stages;
    image.OnProgress = [&](TObject*, TProgressStage st, Byte pct, bool, const TRect&, const std::string& m) {
      if (m == "Loading..." && st != psRunning) stages.push_back({st, pct});
    };
    EXPECT_EQ(ErrorOf([&] { image.LoadFromStream(s); }), c.error) << c.name;
    EXPECT_EQ(s.Position(), 3) << c.name;
    EXPECT_EQ(image.Frames().GetItemCount(), c.frames) << c.name;
    EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{psStarting, 0}, {psEnding, 0}})) << c.name;
  }
}

// Assign between images copies the frames and some of the settings, and this test fixes which
// ones. The handlers matter too: the source reports the copy, and the destination loses its own.
TEST(GifImage, AssignFromAnotherImageCopiesFramesAndDrawSettings) {
  auto src = Animation(4, 3, {clBlack, clWhite, clRed}, {{0, 0, 4, 3, 2, 2, 7}, {1, 1, 2, 1, 1, -1, 0, 1}});
  AddLoop(*src, 3);
  // A trailing frame of extensions only keeps its comment in the copy.
  auto* tail = new TGIFSubImage(src.get());
  src->Frames().AddItem(tail);
  auto* comment = new TGIFCommentExtension(tail);
  comment->Comment() = {"made here"};
  tail->Extensions().AddItem(comment);
  // A local table on the second frame makes the byte comparison below cover local tables as well
  // as the global one.
  src->Frames().GetFrame(1)->ColorMap().AppendColor(clGreen);
  src->Frames().GetFrame(1)->ColorMap().AppendColor(clBlue);

  src->ThreadPriority = tpLower;
  src->DrawBackgroundColor = clRed;
  src->DrawOptions = gpoLoop | gpoTile;
  src->ColorReduction = gcrGray256;
  src->DitherMode = gdmStucki;
  src->ReductionBits = 4;
  src->Compression = gcmRLE;
  src->AnimationSpeed = 50;
  src->OnFrameShown = [](TObject*) {};
  std::vector<std::pair<int, int>> srcStages;
  src->OnProgress = [&](TObject*, TProgressStage st, Byte pct, bool, const TRect&, const std::string& m) {
    if (m == "Copying...") srcStages.push_back({st, pct});
  };

  TGIFImage dest;
  int destProgress = 0;
  dest.OnProgress = [&](TObject*, TProgressStage, Byte, bool, const TRect&, const std::string&) {
    ++destProgress;
  };
  dest.OnGIFWarning = [](TObject*, Byte, const std::string&) {};
  dest.Assign(src.get());

  EXPECT_EQ(dest.ThreadPriority, tpLower);
  EXPECT_EQ(dest.DrawBackgroundColor, clRed);
  EXPECT_EQ(dest.DrawOptions, gpoLoop | gpoTile);
  EXPECT_EQ(dest.ColorReduction, gcrGray256);
  EXPECT_EQ(dest.DitherMode, gdmStucki);
  // Not copied.
  EXPECT_EQ(dest.ReductionBits, 8);
  // The source has 4 bits, RLE and speed 50, yet the destination reads 8, LZW and 100. A caller
  // that wants the same output settings on a copy has to set them itself.
  EXPECT_EQ(dest.Compression, gcmLZW);
  EXPECT_EQ(dest.AnimationSpeed, 100);
  EXPECT_FALSE(dest.OnFrameShown);
  // The source's progress handler heard the copy; this image has no handlers afterwards.
  EXPECT_EQ(destProgress, 0);
  // Both handlers were set before the call, so finding them empty means Assign cleared them. They
  // have to be set again afterwards if they are still wanted.
  EXPECT_FALSE(dest.OnProgress);
  EXPECT_FALSE(dest.OnGIFWarning);
  ASSERT_GE(srcStages.size(), 2u);
  EXPECT_EQ(srcStages.front(), (std::pair<int, int>{psStarting, 0}));
  EXPECT_EQ(srcStages.back(), (std::pair<int, int>{psEnding, 100}));

  // Compression does not travel with Assign, so the source must go back to LZW before the two
  // outputs can match byte for byte.
  src->Compression = gcmLZW;
  EXPECT_EQ(SaveBytes(dest), SaveBytes(*src));
  ASSERT_EQ(dest.Frames().GetItemCount(), 3);
  EXPECT_TRUE(dest.Frames().GetFrame(1)->Transparent());
  EXPECT_NE(dest.Frames().GetFrame(1)->ControlExtension(), nullptr);
}

// One image takes a bitmap, itself, an unsupported object and nil in turn, and then images are
// assigned to a bitmap. The steps up to nil build on the single frame that the first one leaves.
TEST(GifImage, AssignFromOtherSources) {
  TGIFImage gif;
  auto bitmap = Bitmap8(5, 4, 6);
  gif.Assign(bitmap.get());
  ASSERT_EQ(gif.Frames().GetItemCount(), 1);
  // An Assign that cleared the destination before reading the source would leave no frames here.
  gif.Assign(&gif);
  EXPECT_EQ(gif.Frames().GetItemCount(), 1) << "assigning itself changes nothing";

  TGIFHeader header(nullptr);
  EXPECT_EQ(ErrorOf([&] { gif.Assign(&header); }), "Cannot assign a TGIFHeader to a TGIFImage");

  gif.Assign(nullptr);
  EXPECT_TRUE(gif.Empty());
  EXPECT_EQ(gif.Width(), 0);

  // To a bitmap: the first frame over the logical screen.
  auto small = Animation(4, 3, {clBlack, clRed}, {{1, 1, 2, 1, 1}, {0, 0, 4, 3, 0}});
  TBitmap b;
  b.Assign(small.get());
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  // Rows are joined with a slash. The 2 by 1 frame at (1, 1) gives red at x = 1 and 2 of the
  // middle row. The second frame is black over the whole screen and would have hidden the red had
  // it been drawn.
  EXPECT_EQ(Picture(b, {{'k', clBlack}, {'r', clRed}}), "kkkk/krrk/kkkk");
  auto full = Animation(2, 1, {clBlack, clRed}, {{0, 0, 2, 1, 1}, {0, 0, 1, 1, 0}});
  b.Assign(full.get());
  EXPECT_EQ(b.PixelFormat(), pf8bit) << "a copy of the frame's own bitmap";
  EXPECT_EQ(Picture(b, {{'k', clBlack}, {'r', clRed}}), "rr");
}

// The frame ends at x = 1 + 3 = 4 and y = 2 + 2 = 4, so 3 is too small in both directions and 4 is
// the tightest size allowed. A refused width leaves the old one in place. The copy saves to the
// same bytes and still does not equal the original.
TEST(GifImage, ScreenSizeChecksFramesAndIdentityIsTheObject) {
  auto gif = Animation(6, 5, {clBlack, clWhite}, {{1, 2, 3, 2, 0}});
  EXPECT_EQ(ErrorOf([&] { gif->SetWidth(3); }), "Image width too small for contained frames");
  EXPECT_EQ(ErrorOf([&] { gif->SetHeight(3); }), "Image height too small for contained frames");
  gif->SetWidth(4);
  gif->SetHeight(4);
  EXPECT_EQ(gif->Width(), 4);
  EXPECT_EQ(gif->Height(), 4);
  // GIF stores its sizes in 16 bits, so 65535 is the limit.
  EXPECT_EQ(ErrorOf([&] { gif->SetWidth(70000); }), "Invalid image dimensions");
  EXPECT_EQ(gif->Width(), 4);

  TGIFImage copy;
  copy.Assign(gif.get());
  EXPECT_EQ(SaveBytes(copy), SaveBytes(*gif));
  EXPECT_FALSE(copy.Equals(gif.get()));
  EXPECT_TRUE(gif->Equals(gif.get()));
}

// The answer comes from a reloaded image, so the flag has to survive the file too. In the third
// case the transparent index is 0, which must not be taken for having none, and it sits in the
// second frame, so looking at the first alone would fail.
TEST(GifImage, HasTransparentFrame) {
  struct Case {
    const char* name;
    std::vector<FrameSpec> frames;
    bool transparent;
  };
  for (const Case& c :
       {Case{"no control extensions", {{0, 0, 2, 2, 0}, {0, 0, 2, 2, 1}}, false},
        Case{"control extensions without the flag", {{0, 0, 2, 2, 0, 1, 5}, {0, 0, 2, 2, 1, 2}}, false},
        Case{"second frame transparent", {{0, 0, 2, 2, 0, 1}, {0, 0, 2, 2, 1, 1, 0, 0}}, true}}) {
    auto gif = Animation(2, 2, {clBlack, clWhite}, c.frames);
    TGIFImage back;
    LoadBytes(back, SaveBytes(*gif));
    EXPECT_EQ(back.HasTransparentFrame(), c.transparent) << c.name;
  }
}

// The image hands out its own table on an ordinary screen, and the 216-colour cube when the screen
// is paletted and the reduction settings are untouched. The entry flags differ as well:
// PC_NOCOLLAPSE for the first, 0 for the second.
TEST(GifImage, Palette) {
  auto gif = Animation(2, 1, {clBlack, clWhite, clRed}, {{0, 0, 2, 1, 2}});
  HPALETTE pal = gif->GetPalette();
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal->entries.size(), 3u);
  EXPECT_EQ(pal->entries[2], (TPaletteEntry{255, 0, 0, PC_NOCOLLAPSE}));

  SetGIFScreenIsPaletted(true);
  TGIFImage dithered;
  dithered.Assign(gif.get());
  pal = dithered.GetPalette();
  // The screen setting outlives the test, so it is put back before the next ASSERT, which could
  // leave the test early and pass it on to later ones.
  SetGIFScreenIsPaletted(false);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal->entries.size(), 216u) << "the 216-colour palette on an 8-bit screen with the defaults";
  EXPECT_EQ(pal->entries[1], (TPaletteEntry{0, 0, 51, 0}));

  // A frame without any colour table asks the image, which asks frame 0 again.
  auto bare = Animation(2, 1, {}, {{0, 0, 2, 1, 0}});
  EXPECT_EQ(ErrorOf([&] { bare->Frames().GetFrame(0)->RenderedBitmap(); }),
            "No global or local color table defined");
}

// The returned index runs from 0 to 2 as a bitmap, a frame of another image and a frame of this
// image are added. The refused header takes no index, which is why the foreign frame gets 1.
TEST(GifImage, AddFrame) {
  TGIFImage gif;
  auto bitmap = Bitmap8(3, 2, 4);
  EXPECT_EQ(gif.AddFrame(bitmap.get()), 0);
  TGIFHeader header(nullptr);
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(&header); }), "Object type not supported for operation");

  // A frame of another image is copied, never owned twice.
  auto other = Animation(5, 4, {clBlack, clWhite}, {{2, 1, 3, 3, 1}});
  TGIFSubImage* foreign = other->Frames().GetFrame(0);
  EXPECT_EQ(gif.AddFrame(foreign), 1);
  EXPECT_NE(gif.Frames().GetFrame(1), foreign);
  EXPECT_EQ(other->Frames().GetItemCount(), 1);
  // The frame starts at (2, 1) and is 3 by 3, so it ends at 5 and 4, beyond the 3 by 2 bitmap
  // added first.
  EXPECT_EQ(gif.Width(), 5) << "the screen grows to the copied frame";
  EXPECT_EQ(gif.Height(), 4);
  // And one already listed is copied too.
  EXPECT_EQ(gif.AddFrame(gif.Frames().GetFrame(0)), 2);
  EXPECT_NE(gif.Frames().GetFrame(2), gif.Frames().GetFrame(0));
  // The other image goes before the save, so a copy that still pointed into it would be caught.
  other.reset();
  EXPECT_EQ(SaveBytes(gif).back(), ';');
}

// The second call must not list the class again, which the count of one entry checks. The last
// part ties registration to loading: TPicture is given just a file name and has to create a
// TGIFImage for it.
TEST(GifImage, UnitRegistersTheClassAndClipboardFormat) {
  InitializeGIFUnit();
  InitializeGIFUnit();
  EXPECT_EQ(FindGraphicClassForExtension("gif").name, "TGIFImage");
  EXPECT_EQ(FindGraphicClassForClipboardFormat(GIFClipboardFormat()).name, "TGIFImage");
  EXPECT_EQ(GetClipboardFormatName(GIFClipboardFormat()), "GIF Image");
  int gifEntries = 0;
  for (const TFileFormatEntry& e : RegisteredFileFormats())
    if (e.graphicClass.name == "TGIFImage") {
      ++gifEntries;
      EXPECT_EQ(e.description, "GIF Image");
    }
  EXPECT_EQ(gifEntries, 1);

  const std::string path = ::testing::TempDir() + "/registered.gif";
  auto gif = Animation(3, 2, {clBlack, clWhite}, {{0, 0, 3, 2, 1}, {0, 0, 1, 1, 0}});
  gif->SaveToFile(path);
  TPicture picture;
  picture.LoadFromFile(path);
  auto* loaded = dynamic_cast<TGIFImage*>(picture.Graphic());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Frames().GetItemCount(), 2);
  std::remove(path.c_str());
}
