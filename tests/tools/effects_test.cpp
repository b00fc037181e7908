// The preview kernels over the work buffers, the raster-operation preview and the buffer bounds.
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"
#include "tools/Effects.h"
#include "tools/LibraryState.h"

namespace {
// The order here is red, green, blue, while the bitmap rows hold blue first; At and Put do the
// swap. The defaulted comparison is what EXPECT_EQ uses.
struct Rgb {
  Byte r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// GoogleTest finds this by argument lookup when a check fails. The unary plus turns each Byte into
// an int, so 65 prints as a number and not as the letter A.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << +c.r << "," << +c.g << "," << +c.b << ")"; }

// Assumes three bytes per pixel, so pixel x starts at byte x * 3. Nothing is checked: x and y must
// lie inside the bitmap.
Rgb At(const TBitmap& b, Integer x, Integer y) {
  const Byte* p = b.ScanLine(y) + x * 3;
  return {p[2], p[1], p[0]};
}
void Put(TBitmap& b, Integer x, Integer y, Rgb c) {
  Byte* p = b.ScanLine(y) + x * 3;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// The effect parameters and the work buffers are shared by the whole library, so they are reset
// before and after each test. Otherwise one test's stored pixels could be the next one's starting
// point.
struct EffectsTest : ::testing::Test {
  void SetUp() override { ResetLibraryState(); }
  void TearDown() override {
    ReleaseWorkBuffers();
    ResetLibraryState();
  }
};
}  // namespace

TEST_F(EffectsTest, KernelsGiveTheWorkedValues) {
  // p1 to p3 go to EffectP1 to EffectP3 and n1 to n3 to EffectN1 to EffectN3. The grey rows agree
  // with the usual luma weights: 0.299 * 255 = 76.2 gives 76 and 0.587 * 255 = 149.7 gives 150.
  // Gamma 1 acts as a square root: 255 * sqrt(64 / 255) = 127.7 gives 128.
  struct Case {
    const char* what;
    Integer kind;
    double p1, p2, p3;
    Integer n1, n2, n3;
    Rgb in, out;
  } cases[] = {
      {"grey of white", ekGrey, 0, 0, 0, 0, 0, 0, {255, 255, 255}, {255, 255, 255}},
      {"grey of red", ekGrey, 0, 0, 0, 0, 0, 0, {255, 0, 0}, {76, 76, 76}},
      {"grey of green", ekGrey, 0, 0, 0, 0, 0, 0, {0, 255, 0}, {150, 150, 150}},
      {"grey of blue", ekGrey, 0, 0, 0, 0, 0, 0, {0, 0, 255}, {29, 29, 29}},
      {"negative", ekNegative, 0, 0, 0, 0, 0, 0, {10, 200, 30}, {245, 55, 225}},
      {"brightness/contrast 0", ekBrightnessContrast, 0, 0, 0, 0, 0, 0, {13, 200, 255}, {13, 200, 255}},
      // 200 -> 272.5 clamps; 100 -> 72.5 and 3 -> -24.5 round and clamp
      {"contrast 1", ekBrightnessContrast, 0, 1, 0, 0, 0, 0, {200, 100, 3}, {255, 72, 0}},
      // 101 * 1.5 = 151.5 and 3 * 1.5 = 4.5 tie to even
      {"brightness 0.5", ekBrightnessContrast, 0.5, 0, 0, 0, 0, 0, {101, 3, 0}, {152, 4, 0}},
      {"gamma 1", ekGamma, 1, 0, 0, 0, 0, 0, {64, 255, 0}, {128, 255, 0}},
      {"gamma -1", ekGamma, -1, 0, 0, 0, 0, 0, {64, 255, 0}, {0, 255, 0}},
      {"gamma 0", ekGamma, 0, 0, 0, 0, 0, 0, {64, 17, 200}, {64, 17, 200}},
      {"colour balance clamps", ekColorBalance, 0, 0, 0, 10, -10, 0, {250, 5, 77}, {255, 0, 77}},
      {"restore", ekRestoreRgb, 0, 0, 0, 0, 0, 0, {1, 2, 3}, {1, 2, 3}},
      {"restore hsv", ekRestoreHsv, 0, 0, 0, 0, 0, 0, {200, 100, 50}, {200, 100, 50}},
      {"hue 300 + 180", ekHsvAdjust, 180, 0, 0, 0, 360, 0, {255, 0, 255}, {0, 255, 0}},
      {"hue 180 + 180 lands on 360", ekHsvAdjust, 180, 0, 0, 0, 360, 0, {0, 255, 255}, {255, 0, 0}},
      // no hue: only the value moves (0.502 + 0.2) * 255 = 179.01
      {"grey keeps its grey", ekHsvAdjust, 180, 0.5, 0.2, 0, 360, 0, {128, 128, 128}, {179, 179, 179}},
      {"hue outside the range stays", ekHsvAdjust, 90, -1, -1, 0, 100, 0, {255, 0, 255}, {255, 0, 255}},
      {"saturation to 0 drops the hue", ekHsvAdjust, 0, -1, 0, 0, 360, 0, {255, 0, 0}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    // The state is shared, so without a reset a row would begin with what the row before left in
    // it.
    ResetLibraryState();
    TBitmap b(1, 1);
    Put(b, 0, 0, c.in);
    // Some kernels start from the RGB buffer and others from the HSV one. Both are filled from the
    // input pixel, so one loop serves all the kinds.
    StoreRgbWorkBuffer(b);
    StoreHsvWorkBuffer(b);
    TLibraryState& st = Library();
    st.EffectP1 = c.p1;
    st.EffectP2 = c.p2;
    st.EffectP3 = c.p3;
    st.EffectN1 = c.n1;
    st.EffectN2 = c.n2;
    st.EffectN3 = c.n3;
    ApplyEffect(b, 0, 0, 1, 1, c.kind);
    EXPECT_EQ(At(b, 0, 0), c.out) << c.what;
  }
}

TEST_F(EffectsTest, KernelsStartFromTheStoredPixelsAndStayInsideThem) {
  TBitmap b(3, 3);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) Put(b, x, y, {100, 100, 100});
  StoreRgbWorkBuffer(b);
  // Red rises from 100 to 150. If the second call below worked on the bitmap instead of the stored
  // pixels, it would reach 200.
  Library().EffectN1 = 50;
  ApplyEffect(b, 0, 0, 3, 3, ekColorBalance);
  ApplyEffect(b, 0, 0, 3, 3, ekColorBalance);  // from the stored pixels again: no accumulation
  EXPECT_EQ(At(b, 2, 2), (Rgb{150, 100, 100}));
  // The rectangle is cut at the bitmap; x at the width changes nothing.
  Library().EffectN1 = -100;
  ApplyEffect(b, 3, 0, 5, 5, ekColorBalance);
  EXPECT_EQ(At(b, 2, 0), (Rgb{150, 100, 100}));
  // Column 2 from row 1 down is inside both the rectangle and the bitmap. Its red becomes 100 -
  // 100 = 0, counted from the stored 100; counted from the 150 on screen it would be 50. The pixel
  // at (1, 1) lies left of the rectangle and keeps 150.
  ApplyEffect(b, 2, 1, 50, 50, ekColorBalance);
  EXPECT_EQ(At(b, 2, 1), (Rgb{0, 100, 100}));
  EXPECT_EQ(At(b, 1, 1), (Rgb{150, 100, 100}));

  // A bitmap larger than what was stored: the part beyond is left as it is.
  TBitmap small(1, 1);
  Put(small, 0, 0, {10, 10, 10});
  // Storing a smaller picture also shrinks the area the kernels may use. The old 100s of the other
  // pixels no longer count as stored.
  StoreRgbWorkBuffer(small);
  // With no shift the kernel simply puts back the stored pixel, so (0, 0) becomes 10 and its
  // neighbours keep 150.
  Library().EffectN1 = 0;
  ApplyEffect(b, 0, 0, 3, 3, ekColorBalance);
  EXPECT_EQ(At(b, 0, 0), (Rgb{10, 10, 10}));
  EXPECT_EQ(At(b, 1, 0), (Rgb{150, 100, 100}));
  EXPECT_EQ(At(b, 0, 1), (Rgb{150, 100, 100}));
}

TEST_F(EffectsTest, PreviewsWiderThanTheBuffersLeaveTheRestAlone) {
  // One column more than the buffers hold: column kWorkBufferSide - 1 is the last that fits and
  // kWorkBufferSide the first that does not. Both get the same colour, so any difference comes
  // from that limit.
  TBitmap wide(kWorkBufferSide + 1, 2);
  Put(wide, kWorkBufferSide - 1, 1, {10, 20, 30});
  Put(wide, kWorkBufferSide, 1, {10, 20, 30});
  StoreRgbWorkBuffer(wide);
  StoreHsvWorkBuffer(wide);
  // Green goes from 20 to 25 in the last column that fits and stays 20 in the one beyond.
  Library().EffectN2 = 5;
  ApplyEffect(wide, 0, 0, wide.GetWidth(), 2, ekColorBalance);
  EXPECT_EQ(At(wide, kWorkBufferSide - 1, 1), (Rgb{10, 25, 30}));
  EXPECT_EQ(At(wide, kWorkBufferSide, 1), (Rgb{10, 20, 30}));
  // 360 is the upper end of the hue range, and the full value shift would brighten the outer pixel
  // visibly if the HSV kernel reached it.
  Library().EffectN2 = 360;
  Library().EffectP3 = 1;
  ApplyEffect(wide, 0, 0, wide.GetWidth(), 2, ekHsvAdjust);
  EXPECT_EQ(At(wide, kWorkBufferSide, 1), (Rgb{10, 20, 30}));
  // Nothing stored at all (a fresh call): the buffer kernels do nothing.
  ReleaseWorkBuffers();
  ResetLibraryState();
  // Written after the buffers were released, so a restore from leftover pixels would overwrite it.
  Put(wide, 0, 0, {1, 2, 3});
  ApplyEffect(wide, 0, 0, 10, 2, ekRestoreRgb);
  EXPECT_EQ(At(wide, 0, 0), (Rgb{1, 2, 3}));
}

TEST_F(EffectsTest, RasterOperationPreviewRestoresThenCombines) {
  TBitmap b(2, 1);
  Put(b, 0, 0, {10, 20, 30});
  Put(b, 1, 0, {200, 100, 0});
  // Holds the same picture as b. The preview takes its starting pixels from here, which is why the
  // order of the operations in the table does not matter.
  Library().HelperBitmap = std::make_unique<TBitmap>(2, 1);
  Put(*Library().HelperBitmap, 0, 0, {10, 20, 30});
  Put(*Library().HelperBitmap, 1, 0, {200, 100, 0});
  Library().EffectN1 = Library().EffectN2 = Library().EffectN3 = 255;
  // The colour is 255 in all channels, so SRCINVERT gives 10 xor 255 = 245 and SRCAND gives 10 and
  // 255 = 10. SRCAND follows BLACKNESS on purpose: without restoring first it would combine with 0
  // and give 0.
  struct Case {
    DWORD rop;
    Rgb first;
  } cases[] = {{BLACKNESS, {0, 0, 0}},       {SRCAND, {10, 20, 30}},       {SRCINVERT, {245, 235, 225}},
               {WHITENESS, {255, 255, 255}}, {MERGECOPY, {255, 255, 255}}, {SRCERASE, {245, 235, 225}}};
  for (const Case& c : cases) {
    PreviewRasterOperation(b, 0, 0, 2, 1, c.rop);
    EXPECT_EQ(At(b, 0, 0), c.first) << std::hex << c.rop;
  }
  // Only the rectangle is touched.
  PreviewRasterOperation(b, 1, 0, 1, 1, BLACKNESS);
  // The first pixel still holds the result of the last table row, SRCERASE, because the rectangle
  // covers just the second one.
  EXPECT_EQ(At(b, 0, 0), (Rgb{245, 235, 225}));
  EXPECT_EQ(At(b, 1, 0), (Rgb{0, 0, 0}));
}
