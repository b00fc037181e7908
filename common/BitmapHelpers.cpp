/*
 * Paints filled rectangles into a caller's bitmap and loads image files into it. The icon loader
 * draws through the bitmap's canvas and turns exceptions into a false result, while the other
 * loader leaves the reading to the image service.
 */
#include "common/BitmapHelpers.h"

#include <sys/stat.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/ImageService.h"

void FillRectWithColor(TBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                       TColor color) {
  if (!bitmap) return;
  TCanvas& c = bitmap->Canvas();
  c.Pen().Color = color;
  c.Brush().Color = color;
  // Giving a clear brush a colour makes it solid, as the class library's brush does.
  if (c.Brush().Style == bsClear) c.Brush().Style = bsSolid;
  c.Rectangle(left, top, right + 1, bottom + 1);
}

bool LoadIconAsBitmap(const std::string& fileName, TBitmap* bitmap, TColor background) {
  struct stat st {};
  // These checks come before the bitmap is touched, so a missing file leaves it as it was. A
  // failure after SetSize can leave it resized or already filled.
  if (fileName.empty() || !bitmap || ::stat(fileName.c_str(), &st) != 0) return false;
  try {
    TIcon icon;
    icon.LoadFromFile(fileName);
    bitmap->SetSize(icon.Width(), icon.Height());
    TCanvas& c = bitmap->Canvas();
    c.Brush().Style = bsSolid;
    c.Brush().Color = background;
    c.FillRect({0, 0, icon.Width(), icon.Height()});
    c.Draw(0, 0, &icon);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool LoadBitmapWithGdiplusHandle(const std::string& fileName, TBitmap* bitmap, TColor background) {
  if (!bitmap) return false;
  return LoadImageOverBackground(fileName, static_cast<DWORD>(ColorToRGB(background)) & 0xFFFFFF, *bitmap);
}
