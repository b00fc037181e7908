/*
 * Checks the conversion between RGB and HSV on doubles, with colour parts from 0 to 1 and hue in
 * degrees. A grey has no hue, which RGBtoHSV reports as NaN and HSVtoRGB demands when saturation
 * is 0, so the NaN constant and IsNaN are tested first. Fixed tables cover each direction, then
 * refusals, and a grid of byte colours passes through both functions.
 */
#include "imaging/HSVLibrary/HSVLibrary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// NaN compares unequal to itself, so tests for the exact constant compare bit patterns.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
double FromBits(std::uint64_t b) { return std::bit_cast<double>(b); }

TEST(IEEE754, NaNHasAllExponentAndFractionBitsSet) {
  EXPECT_EQ(Bits(NaN), 0x7FFFFFFFFFFFFFFFull);
  struct Case {
    std::uint64_t bits;
    bool nan;
  };
  // A NaN has all exponent bits set and at least one fraction bit; the sign does not count. A zero
  // fraction means infinity, which must not be taken for NaN.
  const Case cases[] = {{0x7FFFFFFFFFFFFFFFull, true},
                        {0x7FF8000000000000ull, true},
                        {0x7FF0000000000001ull, true},
                        {0xFFF8000000000000ull, true},
                        {0x7FF0000000000000ull, false},
                        {0xFFF0000000000000ull, false},
                        {0x0000000000000000ull, false},
                        {0x8000000000000000ull, false},
                        {0x0000000000000001ull, false},
                        {0x7FEFFFFFFFFFFFFFull, false},
                        {Bits(1.0), false},
                        {Bits(-360.0), false}};
  for (const auto& c : cases) EXPECT_EQ(IsNaN(FromBits(c.bits)), c.nan) << std::hex << c.bits;
}

TEST(HSVLibrary, RGBtoHSVTable) {
  struct Case {
    double r, g, b, h, s, v;
  };  // h < 0 marks an undefined hue
  const Case cases[] = {
      {0, 0, 0, -1, 0, 0},        {1, 1, 1, -1, 0, 1},      {0.5, 0.5, 0.5, -1, 0, 0.5},
      {1, 0, 0, 0, 1, 1},         {0, 1, 0, 120, 1, 1},     {0, 0, 1, 240, 1, 1},
      {1, 1, 0, 60, 1, 1},        {0, 1, 1, 180, 1, 1},     {1, 0, 1, 300, 1, 1},  // -60 + 360
      {0.5, 0.25, 0, 30, 1, 0.5}, {1, 0.5, 0.5, 0, 0.5, 1},
  };
  for (const auto& c : cases) {
    // The -7 start values lie outside every expected result, so an output left unwritten fails the
    // comparison.
    double h = -7, s = -7, v = -7;
    RGBtoHSV(c.r, c.g, c.b, h, s, v);
    if (c.h < 0)
      EXPECT_EQ(Bits(h), Bits(NaN)) << c.r << "," << c.g << "," << c.b;
    else
      EXPECT_DOUBLE_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
    EXPECT_DOUBLE_EQ(s, c.s);
    EXPECT_DOUBLE_EQ(v, c.v);
  }
}

TEST(HSVLibrary, HSVtoRGBTable) {
  struct Case {
    double h, s, v, r, g, b;
  };
  // Hue 330 lies halfway through sector 5: red is full, green is 0 and blue is 1 - 0.5 = 0.5. Hue
  // 360 is accepted and equals 0.
  const Case cases[] = {
      {NaN, 0, 0, 0, 0, 0},        {NaN, 0, 1, 1, 1, 1},     {NaN, 0, 0.5, 0.5, 0.5, 0.5},
      {0, 1, 1, 1, 0, 0},          {360, 1, 1, 1, 0, 0},     {120, 1, 1, 0, 1, 0},
      {240, 1, 1, 0, 0, 1},        {300, 1, 1, 1, 0, 1},     {60, 1, 1, 1, 1, 0},
      {30, 1, 1, 1, 0.5, 0},       {180, 0.5, 1, 0.5, 1, 1}, {330, 1, 1, 1, 0, 0.5},
      {210, 1, 0.5, 0, 0.25, 0.5},
  };
  for (const auto& c : cases) {
    double r = -7, g = -7, b = -7;
    HSVtoRGB(c.h, c.s, c.v, r, g, b);
    EXPECT_DOUBLE_EQ(r, c.r) << c.h << "," << c.s << "," << c.v;
    EXPECT_DOUBLE_EQ(g, c.g) << c.h << "," << c.s << "," << c.v;
    EXPECT_DOUBLE_EQ(b, c.b) << c.h << "," << c.s << "," << c.v;
  }
}

TEST(HSVLibrary, HSVtoRGBLeavesOutputsAloneOnRefusal) {
  double r = -7, g = -8, b = -9;
  HSVtoRGB(400, 1, 1, r, g, b);  // sector 6 does not exist
  HSVtoRGB(720, 0.5, 0.5, r, g, b);
  EXPECT_EQ(r, -7);
  EXPECT_EQ(g, -8);
  EXPECT_EQ(b, -9);

  // Zero saturation requires a NaN hue; 0 counts as a value too. The outputs keep their values
  // when the error is thrown.
  for (double h : {5.0, 0.0, 360.0, std::numeric_limits<double>::infinity()}) {
    try {
      HSVtoRGB(h, 0, 0.5, r, g, b);
      ADD_FAILURE() << "no error for hue " << h;
    } catch (const EColorError& e) {
      EXPECT_STREQ(e.what(), "HSVtoRGB:  S = 0 and H has a value");
    }
  }
  EXPECT_EQ(r, -7);
  EXPECT_EQ(g, -8);
  EXPECT_EQ(b, -9);

  // A saturated colour without a hue is a caller's error; it must not come back as garbage.
  EXPECT_THROW(HSVtoRGB(NaN, 0.5, 0.5, r, g, b), EInvalidOp);
  EXPECT_EQ(r, -7);
}

TEST(HSVLibrary, RoundTripOfEveryByteLevelColourOnAGrid) {
  // The steps 15, 17 and 51 all divide 255, so each channel reaches both ends. Red and green share
  // only 0 and 255, so black and white are the only greys here.
  for (int ri = 0; ri <= 255; ri += 15)
    for (int gi = 0; gi <= 255; gi += 17)
      for (int bi = 0; bi <= 255; bi += 51) {
        double h, s, v, r = -1, g = -1, b = -1;
        RGBtoHSV(ri / 255.0, gi / 255.0, bi / 255.0, h, s, v);
        ASSERT_TRUE(IsNaN(h) == (ri == gi && gi == bi));
        if (!IsNaN(h)) {
          ASSERT_TRUE(h >= 0 && h < 360) << h;
        }
        HSVtoRGB(h, s, v, r, g, b);
        ASSERT_NEAR(r * 255, ri, 1e-9);
        ASSERT_NEAR(g * 255, gi, 1e-9);
        ASSERT_NEAR(b * 255, bi, 1e-9);
      }
}

}  // namespace
