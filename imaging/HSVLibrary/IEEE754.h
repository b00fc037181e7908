#pragma once
// The NaN that stands for an undefined hue, and a test for NaN by its bits (a comparison with a NaN
// would raise under the original FPU settings, and the compiler may not fold it away either).

#include <bit>
#include <cstdint>

// Sign clear, every exponent and fraction bit set.
inline constexpr double NaN = std::bit_cast<double>(std::uint64_t{0x7FFFFFFFFFFFFFFFull});

// True when all 11 exponent bits are set and the fraction is not zero; infinities are not NaN.
constexpr bool IsNaN(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x000FFFFFFFFFFFFFull) != 0;
}
