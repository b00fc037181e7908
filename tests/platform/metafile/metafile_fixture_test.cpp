// The committed files: Inkscape exports (a real producer: paths, extended pens, world transforms, DIBs,
// escapes, a size field that counts the placeable header) and the record-group files of
// metafile_fixture_writer. Each is drawn at its own size over white and checked at a few points.
#include <gtest/gtest.h>

#include "tests/platform/metafile/MetafileTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace mftest;

namespace {

std::unique_ptr<TBitmap> DrawFile(const std::string& name, TMetafile& mf) {
  mf.LoadFromFile(zktest::FixturePath("metafile/" + name));
  auto b = std::make_unique<TBitmap>(mf.Width(), mf.Height(), pf24bit);
  b->Canvas().Brush().Color = clWhite;
  b->Canvas().FillRect({0, 0, mf.Width(), mf.Height()});
  b->Canvas().Draw(0, 0, &mf);
  return b;
}

}  // namespace

TEST(MetafileFixtures, FilesDrawAtTheirOwnSize) {
  constexpr TColor kYellow = 0x00FFFF;
  struct Case {
    const char* file;
    Integer width, height;
    std::vector<PixelCase> pixels;
  };
  const Case cases[] = {
      // Inkscape's frame is a little larger than the 96-pixel page.
      {"inkscape_shapes.emf",
       98,
       98,
       {{24, 24, kRed},
        {68, 24, kBlue},
        {14, 64, kGreen},
        {53, 70, kBlack},
        {70, 70, kWhite},
        {24, 72, kWhite}}},
      {"inkscape_shapes.wmf",
       96,
       96,
       {{24, 24, kRed},
        {68, 24, kBlue},
        {14, 64, kGreen},
        {53, 70, kBlack},
        {70, 70, kWhite},
        {24, 72, kWhite}}},
      {"inkscape_image.emf",
       98,
       98,
       {{12, 12, kRed},
        {32, 12, kGreen},
        {12, 32, kBlue},
        {32, 32, kWhite},
        {72, 24, kYellow},
        {57, 24, kBlue}}},
      {"inkscape_image.wmf",
       96,
       96,
       {{12, 12, kRed},
        {32, 12, kGreen},
        {12, 32, kBlue},
        {32, 32, kWhite},
        {72, 24, kYellow},
        {57, 24, kBlue}}},
      {"groups.emf",
       96,
       96,
       {{0, 0, kRed},      // hatch line
        {1, 0, kGreen},    // hatch background in OPAQUE mode
        {36, 12, kBlue},   // ellipse
        {66, 6, kBlue},    // pie
        {54, 18, kWhite},  // outside the pie's quarter
        {75, 3, kBlue},    // poly-polygon
        {84, 12, kWhite},  // its overlap under ALTERNATE
        {20, 28, kBlue},   // filled path
        {4, 44, kWhite},
        {30, 30, kBlue},  // clip region
        {42, 30, kWhite},
        {60, 36, kBlue},  // world-transformed rectangle
        {84, 36, kBlue},  // round rectangle
        {5, 78, kRed},    // DIB
        {20, 78, kGreen},
        {30, 90, kBlue},     // pattern copy
        {60, 84, kYellow},   // XOR of blue on white
        {75, 84, kBlue},     // dash
        {92, 84, kGreen}}},  // gap in OPAQUE mode
      {"groups.wmf",
       96,
       96,
       {{0, 0, kRed},
        {12, 12, kBlue},
        {36, 12, kBlue},
        {66, 6, kBlue},
        {88, 6, kBlue},
        {76, 20, kWhite},
        {36, 60, kGreen},
        {5, 78, kRed},
        {20, 90, kWhite},
        {36, 84, kBlue}}},
  };
  for (const auto& c : cases) {
    TMetafile mf;
    auto b = DrawFile(c.file, mf);
    EXPECT_EQ(mf.Width(), c.width) << c.file;
    EXPECT_EQ(mf.Height(), c.height) << c.file;
    for (const auto& p : c.pixels)
      EXPECT_EQ(b->GetPixelColor(p.x, p.y), p.color) << c.file << " at (" << p.x << ", " << p.y << ")";
  }
}

TEST(MetafileFixtures, TextLandsWhereItWasPlaced) {
  TMetafile mf;
  auto b = DrawFile("groups.emf", mf);
  EXPECT_GT(Count(*b, {0, 48, 48, 72}, kRed), 30);   // "Zk"
  EXPECT_GT(Count(*b, {48, 48, 72, 72}, kRed), 30);  // 日 from Shift-JIS bytes
  auto w = DrawFile("groups.wmf", mf);
  EXPECT_GT(Count(*w, {0, 48, 24, 72}, kRed), 30);
  auto ink = DrawFile("inkscape_image.emf", mf);  // Inkscape writes text as filled paths
  EXPECT_GT(Count(*ink, {8, 56, 48, 84}, kBlack), 50);
}
