// GrayScale and ColorReverse: one kernel over a whole BMP file, saved back under the same path.
#include "platform/graphics/Bitmap.h"
#include "tools/Effects.h"
#include "tools/ExportBodies.h"

namespace {
Integer ApplyToFile(const std::string& path, TEffectKind kind) {
  TBitmap bitmap;
  bitmap.LoadFromFile(path);
  bitmap.SetPixelFormat(pf24bit);
  ApplyEffect(bitmap, 0, 0, bitmap.GetWidth(), bitmap.GetHeight(), kind);
  bitmap.SaveToFile(path);
  return 0;
}
}  // namespace

Integer GrayScaleExport(const std::string& bmpFile) { return ApplyToFile(bmpFile, ekGrey); }
Integer ColorReverseExport(const std::string& bmpFile) { return ApplyToFile(bmpFile, ekNegative); }
