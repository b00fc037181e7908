#pragma once
// The colour arithmetic that the viewer's pixel operations and the tools library's preview kernels share.
// Per-channel operations come as 256-entry tables built from the formula, so a whole image costs one
// lookup per byte and both deliverables give the same bytes.

#include <string>

#include "platform/core/Pascal.h"

namespace kernel {
using TByteTable = Byte[256];

// Round(0.298912 R + 0.586611 G + 0.114478 B); the weights add up to 1.000001, so white stays 255.
Byte Grey(Byte r, Byte g, Byte b);
// t = (c - 127.5) * contrast + c; ClampToByte(t + t * brightness).
void BrightnessContrastTable(double brightness, double contrast, TByteTable& out);
// d = ClampToByte(255 * sqrt(c / 255) - c); ClampToByte(c + factor * d).
void GammaTable(double factor, TByteTable& out);
// ClampToByte(c + offset).
void OffsetTable(Integer offset, TByteTable& out);

// Hue, saturation and value adjustment of one pixel given as h (degrees, NaN for none), s and v (0..1).
// A pixel with a hue outside lo..hi is left out; one inside turns by shift (wrapping at 0 and 360) and
// its saturation moves by ds; every pixel not left out moves its value by dv. Saturation 0 drops the
// hue. Returns the bytes as Round(255 * component).
void AdjustHsv(double h, double s, double v, double shift, double ds, double dv, Integer lo, Integer hi,
               Byte& r, Byte& g, Byte& b);
// The bytes of an HSV colour: Round(255 * component) of HSVtoRGB.
void HsvToBytes(double h, double s, double v, Byte& r, Byte& g, Byte& b);

// A ROP3 raster operation of a solid source colour and the white pattern on one destination channel:
// out[d] is the result for destination byte d when the source byte is `source`.
void RasterOperationTable(DWORD rop, Byte source, TByteTable& out);
// The raster operation of a name: "SrcPaint", "SrcAnd", "SrcInvert", "SrcErase", "MergePaint",
// "MergeCopy", "DstInvert", "Blackness", "Whiteness"; anything else SRCCOPY.
DWORD RasterOperationByName(const std::string& name);
}  // namespace kernel
