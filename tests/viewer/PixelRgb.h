#pragma once
// One pixel of a 24-bit row as the tests compare it: red, green, blue (the row holds blue first).

#include <ostream>

#include "platform/core/Pascal.h"

namespace pixeltest {

struct Rgb {
  Byte r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << +c.r << "," << +c.g << "," << +c.b << ")";
}
inline Rgb At(const Byte* row, Integer x) { return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]}; }

}  // namespace pixeltest
