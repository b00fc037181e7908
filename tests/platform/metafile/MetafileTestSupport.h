#pragma once
// Loading and drawing helpers for the metafile tests.

#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Metafile.h"
#include "tests/platform/metafile/MetafileWriter.h"

namespace mftest {

inline constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0,
                        kGray = 0x808080;

inline void Load(TMetafile& mf, const Bytes& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  mf.LoadFromStream(s);
}

// A w x h bitmap filled with `bg` and the metafile drawn into `dest`.
inline std::unique_ptr<TBitmap> Render(const Bytes& bytes, int w, int h, TRect dest, TColor bg = kWhite,
                                       TPixelFormat pf = pf24bit) {
  TMetafile mf;
  Load(mf, bytes);
  auto b = std::make_unique<TBitmap>(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, bg);
  mf.Draw(b->Canvas(), dest);
  return b;
}

// Drawn at its own size.
inline std::unique_ptr<TBitmap> Render(const Bytes& bytes, int w, int h, TColor bg = kWhite) {
  return Render(bytes, w, h, TRect{0, 0, w, h}, bg);
}

inline int Count(const TBitmap& b, TRect r, TColor c) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += b.GetPixelColor(x, y) == c;
  return n;
}

// Expected colours at points, as a table.
struct PixelCase {
  int x, y;
  TColor color;
};

}  // namespace mftest
