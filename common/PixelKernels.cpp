/*
 * Computes colour adjustments for bytes and single pixels. The table builders work out the result
 * for all 256 byte values once, so that a pixel loop only has to look it up. Grey and AdjustHsv
 * need all three channels together and therefore take one pixel per call.
 */
#include "common/PixelKernels.h"

#include <algorithm>
#include <cmath>

#include "common/Helpers.h"
#include "imaging/HSVLibrary/HSVLibrary.h"
#include "platform/graphics/Gdi.h"

namespace kernel {
namespace {
// The products of each weight and byte value, made once on first use, so Grey only adds three
// entries. The weights sum to 1.000001, so white gives 255.000255 and still rounds to 255.
struct GreyWeights {
  Extended r[256], g[256], b[256];
  GreyWeights() {
    for (int c = 0; c < 256; ++c) {
      r[c] = 0.298912L * c;
      g[c] = 0.586611L * c;
      b[c] = 0.114478L * c;
    }
  }
};
const GreyWeights& Weights() {
  static const GreyWeights w;
  return w;
}
}  // namespace

Byte Grey(Byte r, Byte g, Byte b) {
  const GreyWeights& w = Weights();
  return static_cast<Byte>(Round(w.r[r] + w.g[g] + w.b[b]));
}

void BrightnessContrastTable(double brightness, double contrast, TByteTable& out) {
  for (int c = 0; c < 256; ++c) {
    // Contrast spreads values around 127.5, then brightness scales the result. With both at 0.1,
    // 200 becomes 207.25, then 227.975, stored as 228.
    const Extended t = (c - 127.5L) * contrast + c;
    out[c] = static_cast<Byte>(ClampToByte(static_cast<double>(t + t * brightness)));
  }
}

void GammaTable(double factor, TByteTable& out) {
  for (int c = 0; c < 256; ++c) {
    // d is the rounded distance from c up to its square-root curve, and factor says how much of it
    // to add. For c = 64 it is 64, so a factor of 0.5 gives 96.
    const Extended d =
        ClampToByte(static_cast<double>(255.0L * std::sqrt(static_cast<Extended>(c) / 255.0L) - c));
    out[c] = static_cast<Byte>(ClampToByte(static_cast<double>(c + factor * d)));
  }
}

void OffsetTable(Integer offset, TByteTable& out) {
  for (int c = 0; c < 256; ++c) out[c] = static_cast<Byte>(ClampToByte(static_cast<double>(c) + offset));
}

void HsvToBytes(double h, double s, double v, Byte& r, Byte& g, Byte& b) {
  double R = 0, G = 0, B = 0;
  HSVtoRGB(h, s, v, R, G, B);
  r = static_cast<Byte>(Round(R * 255.0L));
  g = static_cast<Byte>(Round(G * 255.0L));
  b = static_cast<Byte>(Round(B * 255.0L));
}

void AdjustHsv(double h, double s, double v, double shift, double ds, double dv, Integer lo, Integer hi,
               Byte& r, Byte& g, Byte& b) {
  bool selected = true;
  // A NaN hue marks a colour without hue: it skips the range test, shift and saturation change,
  // and only its value moves.
  if (!IsNaN(h)) {
    selected = lo <= h && h <= hi;
    if (selected) {
      h = h + shift;
      // One correction is enough while the shift stays within a full turn: 350 + 20 gives 10.
      if (h < 0) h = h + 360;
      if (h > 360) h = h - 360;
      s = std::clamp(s + ds, 0.0, 1.0);
    }
  }
  if (selected) v = std::clamp(v + dv, 0.0, 1.0);
  if (s == 0) h = NaN;
  HsvToBytes(h, s, v, r, g, b);
}

void RasterOperationTable(DWORD rop, Byte source, TByteTable& out) {
  const unsigned code = (rop >> 16) & 0xFF;
  // The pattern is taken as all ones, so only the upper four bits of the code affect the stored
  // byte. SRCAND with source 0xF0 turns destination 0x3C into 0x30.
  const unsigned p = 0xFF, s = source;
  for (unsigned d = 0; d < 256; ++d) {
    unsigned result = 0;
    // Bit i of the code is the result for pattern, source and destination bits (i >> 2, i >> 1, i) & 1.
    for (unsigned i = 0; i < 8; ++i)
      if (code & (1u << i)) result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    out[d] = static_cast<Byte>(result);
  }
}

DWORD RasterOperationByName(const std::string& name) {
  static const struct {
    const char* name;
    DWORD code;
  } table[] = {{"SrcPaint", SRCPAINT},   {"SrcAnd", SRCAND},         {"SrcInvert", SRCINVERT},
               {"SrcErase", SRCERASE},   {"MergePaint", MERGEPAINT}, {"MergeCopy", MERGECOPY},
               {"DstInvert", DSTINVERT}, {"Blackness", BLACKNESS},   {"Whiteness", WHITENESS}};
  for (const auto& e : table)
    if (name == e.name) return e.code;
  // A name not in the table, including one in different case, means a plain copy.
  return SRCCOPY;
}
}  // namespace kernel
