/*
 * Checks the rounding, truncation and scaled-integer helpers against tables of expected results,
 * and checks that NaN and out-of-range input throws.
 */
#include "platform/core/Pascal.h"

#include <gtest/gtest.h>

TEST(Pascal, RoundTiesToEvenAndTruncTowardZero) {
  struct Case {
    Extended x;
    Int64 round, trunc;
  };
  const Case cases[] = {{0.5L, 0, 0},    {1.5L, 2, 1},       {2.5L, 2, 2},    {-0.5L, 0, 0},
                        {-1.5L, -2, -1}, {254.5L, 254, 254}, {-2.7L, -3, -2}, {2.7L, 3, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << static_cast<double>(c.x);
    EXPECT_EQ(Trunc(c.x), c.trunc) << static_cast<double>(c.x);
  }
  EXPECT_THROW(Trunc(1e30L), EInvalidOp);
  EXPECT_THROW(Round(std::numeric_limits<Extended>::quiet_NaN()), EInvalidOp);
  // 3000000000 would fit Int64 but is past the Integer limit of 2147483647.
  EXPECT_THROW(TruncInt(3e9L), ERangeError);
}

TEST(Pascal, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    Integer a, b, c, r;
  };
  // 1*3/-2 = -1.5 gives -2; a zero divisor and the oversized 2000000000*2 = 4000000000 both give
  // -1.
  const Case cases[] = {{5, 1, 2, 3},  {-5, 1, 2, -3}, {7, 96, 2540, 0},      {100, 96, 72, 133},
                        {3, 1, 0, -1}, {1, 3, -2, -2}, {2000000000, 2, 1, -1}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}
