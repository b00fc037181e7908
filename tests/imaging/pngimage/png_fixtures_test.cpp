// The committed regression files and the outcome each must give.
#include <gtest/gtest.h>

#include <functional>

#include "tests/imaging/pngimage/PngTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace pngtest;

namespace {

// EXPECT_THROW also accepts classes derived from E. The returned function makes its own object, so
// cases do not share state.
template <class E>
std::function<void(const std::string&)> Raises() {
  return [](const std::string& bytes) {
    TPNGObject png;
    EXPECT_THROW(Load(png, bytes), E);
  };
}

// check runs only when Load did not throw. An exception is not caught here: it would end the whole
// test, not just this case.
std::function<void(const std::string&)> Loads(std::function<void(TPNGObject&)> check) {
  return [check](const std::string& bytes) {
    TPNGObject png;
    Load(png, bytes);
    check(png);
  };
}

// Finds text chunk number n, counted from 0 over text chunks alone: n goes down only when the cast
// succeeds. zTXt chunks count as well. The result is null when there are too few.
TChunktEXt* Text(TPNGObject& png, int n) {
  for (Integer i = 0; i < png.Chunks().Count(); ++i)
    if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(i)); t && n-- == 0) return t;
  return nullptr;
}

}  // namespace

TEST(PngFixtures, EachFileGivesItsOutcome) {
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"zero_width.png", Raises<EPngInvalidIHDR>()},
      {"colour_type_5.png", Raises<EPngInvalidIHDR>()},
      {"huge_chunk_length.png", Raises<EPngInvalidCRC>()},
      {"chrm_beyond_file.png", Raises<EPngUnexpectedEnd>()},
      {"too_large_to_hold.png", Raises<EPNGImageTooLarge>()},
      {"preset_dictionary.png", Raises<EPNGZLIBError>()},
      {"stream_end_with_input_left.png", Raises<EPNGZLIBError>()},
      {"ztxt_without_nul.png", Loads([](TPNGObject& png) {
         // A failed ASSERT returns only from this lambda, so the files after it are still checked.
         ASSERT_NE(Text(png, 0), nullptr);
         EXPECT_EQ(Text(png, 0)->Keyword, "keywordonly");
         EXPECT_EQ(Text(png, 0)->Text, "");
       })},
      {"ztxt_bomb.png", Loads([](TPNGObject& png) {
         ASSERT_NE(Text(png, 0), nullptr);
         EXPECT_EQ(Text(png, 0)->Keyword, "prompt");
         EXPECT_EQ(Text(png, 0)->Text, "");
       })},
      {"gama_high_bit.png", Loads([](TPNGObject& png) { EXPECT_EQ(png.GammaMap[1], 255); })},
      {"grey16_key_colour.png", Loads([](TPNGObject& png) {
         // Pixels of 16-bit grey are shown by their high byte, so the key colour is reported as an
         // 8-bit grey as well.
         EXPECT_EQ(png.GetTransparencyKind(), ptkSingleColor);
         EXPECT_EQ(png.GetTransparentColor(), RGB(0x12, 0x12, 0x12));
       })},
      {"palette_partial_single_entry.png",
       Loads([](TPNGObject& png) { EXPECT_EQ(png.GetTransparencyKind(), ptkAlpha); })},
      {"text_chunks.png", Loads([](TPNGObject& png) {
         ASSERT_NE(Text(png, 1), nullptr);
         EXPECT_EQ(Text(png, 0)->Text, "a cat, Steps: 20");
         EXPECT_EQ(Text(png, 1)->Keyword, "prompt");
         EXPECT_EQ(Text(png, 1)->Text, "{\"1\": {\"inputs\": {}}}");
         EXPECT_EQ(Text(png, 2), nullptr);  // iTXt stays a raw chunk
         EXPECT_EQ(png.Chunks().Count(), 6);
       })},
      {"grey2_adam7.png", Loads([](TPNGObject& png) {
         for (int y = 0; y < 3; ++y)
           for (int x = 0; x < 5; ++x) {
             // Column 4 of row 2 has the value 6 % 4 = 2, which shows as 170.
             const Byte v = static_cast<Byte>(85 * ((x + y) % 4));
             EXPECT_EQ(png.GetPixels(x, y), RGB(v, v, v)) << x << "," << y;
           }
       })},
      {"palette_alpha.png", Loads([](TPNGObject& png) { EXPECT_EQ(png.GetTransparencyKind(), ptkAlpha); })},
      {"rgba8_paeth.png", Loads([](TPNGObject& png) { EXPECT_EQ(png.Width(), 2); })},
  };
  // The name goes into the trace because the functions above report failures without knowing the
  // file.
  for (const auto& [name, check] : cases) {
    SCOPED_TRACE(name);
    check(zktest::ReadFile(zktest::FixturePath("png/" + name)));
  }
}
