#include "platform/core/Types.h"

#include <atomic>

namespace {
// Default system colours (index -> 0x00BBGGRR); the UI layer may replace them from the theme.
TColor SystemColorValue(int index) {
  switch (index) {
    case 5:
      return clWhite;  // window
    case 8:
      return clBlack;  // window text
    case 13:
      return RGB(0, 120, 215);  // highlight
    case 14:
      return clWhite;  // highlight text
    case 15:
      return RGB(240, 240, 240);  // button face
    case 16:
      return RGB(160, 160, 160);  // button shadow
    case 18:
      return clBlack;  // button text
    case 20:
      return clWhite;  // button highlight
    default:
      return RGB(240, 240, 240);
  }
}
}  // namespace

TColor ColorToRGB(TColor c) {
  if (c < 0) return SystemColorValue(static_cast<DWORD>(c) & 0xFF);
  return c;
}
