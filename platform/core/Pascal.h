#pragma once
// Integer types and real-number rules of the original code: every real expression is evaluated in
// Extended (80-bit long double on x86-64); a value is narrowed to double only where it is stored in a
// double. Trunc truncates toward zero, Round rounds half to even, MulDiv rounds halves away from zero.

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/Exceptions.h"

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using DWORD = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using Extended = long double;
using Single = float;
using TDateTime = double;  // days since 1899-12-30

// Delphi raises EInvalidOp when a real does not fit Int64; here too, never UB.
inline bool RealFitsInt64(Extended x) {
  return !std::isnan(x) && x > -9223372036854775808.0L - 1.0L && x < 9223372036854775808.0L;
}

inline Int64 Trunc(Extended x) {
  if (!RealFitsInt64(x)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<Int64>(x);
}

// Ties to even, as the FPU's default rounding mode does.
inline Int64 Round(Extended x) {
  if (!RealFitsInt64(x)) throw EInvalidOp("Invalid floating point operation");
  Extended r = std::rintl(x);  // default rounding mode: to nearest, ties to even
  if (!RealFitsInt64(r)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<Int64>(r);
}

inline Extended Frac(Extended x) { return x - std::truncl(x); }
inline Extended Int(Extended x) { return std::truncl(x); }

// Trunc / Round narrowed to 32 bits with a range check (ERangeError instead of silent wrap).
inline Integer TruncInt(Extended x) {
  Int64 v = Trunc(x);
  if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
    throw ERangeError("Range check error");
  return static_cast<Integer>(v);
}
inline Integer RoundInt(Extended x) {
  Int64 v = Round(x);
  if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
    throw ERangeError("Range check error");
  return static_cast<Integer>(v);
}

// a * b / c with a 64-bit intermediate, halves away from zero, -1 for c = 0 or a result beyond 32 bits.
inline Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) return -1;
  Int64 p = static_cast<Int64>(a) * static_cast<Int64>(b);
  bool neg = (p < 0) != (c < 0);
  UInt64 ap = p < 0 ? static_cast<UInt64>(-(p + 1)) + 1 : static_cast<UInt64>(p);
  UInt64 ac = c < 0 ? static_cast<UInt64>(-static_cast<Int64>(c)) : static_cast<UInt64>(c);
  UInt64 q = (ap + ac / 2) / ac;
  if (q > static_cast<UInt64>(std::numeric_limits<Integer>::max()) + (neg ? 1u : 0u)) return -1;
  return neg ? static_cast<Integer>(-static_cast<Int64>(q)) : static_cast<Integer>(q);
}

// Delphi's div and mod on integers are C++'s / and % (truncating); spelled out where it helps reading.
template <typename T>
constexpr T Div(T a, T b) {
  return a / b;
}

// Overflow-checked size arithmetic for sizes taken from file data.
inline bool CheckedMul(UInt64 a, UInt64 b, UInt64& out) { return !__builtin_mul_overflow(a, b, &out); }
inline bool CheckedAdd(UInt64 a, UInt64 b, UInt64& out) { return !__builtin_add_overflow(a, b, &out); }
