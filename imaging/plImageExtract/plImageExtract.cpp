#include "imaging/plImageExtract/plImageExtract.h"

#include <QImage>
#include <algorithm>
#include <memory>

#include "imaging/BigBitmap/BitmapEx.h"
#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/shell/Thumbnails.h"

namespace {

// BMP through our own reader, which knows every header kind, RLE and bit fields.
bool DecodeBmp(const std::string& path, TBitmap& out) {
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  TBitmapEx bmp;
  bmp.LoadFromStream(stream);
  if (bmp.GetEmpty()) return false;
  out.Assign(&bmp);
  return true;
}

bool LooksLikeBmp(const std::string& path) {
  char magic[2] = {};
  try {
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    return stream.Read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
  } catch (const Exception&) {
    return false;
  }
}

bool DecodeFile(const std::string& path, TBitmap& out) {
  if (!IsRegularFile(path)) return false;
  try {
    if (LooksLikeBmp(path)) return DecodeBmp(path, out);
  } catch (const Exception&) {
    return false;
  }
  return LoadImageForThumbnail(path, out);
}

// Shrinks (never enlarges) a pf24bit bitmap to fit width x height, keeping its aspect ratio.
void ShrinkToFit(TBitmap& bmp, Integer width, Integer height) {
  const Int64 w = bmp.GetWidth(), h = bmp.GetHeight();
  if (w <= width && h <= height) return;
  Int64 nw, nh;
  if (w * height >= h * width) {  // width is the tighter bound
    nw = width;
    nh = std::max<Int64>(1, (h * width + w / 2) / w);
  } else {
    nh = height;
    nw = std::max<Int64>(1, (w * height + h / 2) / h);
  }
  const QImage scaled = bmp.ToQImage().scaled(static_cast<int>(nw), static_cast<int>(nh),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  bmp.AssignQImage(scaled.convertToFormat(QImage::Format_RGB888));
}

}  // namespace

bool ExtractShellThumbnail(const std::string& FileName, TBitmap* Bitmap, Integer Width, Integer Height,
                           Cardinal Flags) {
  if (!Bitmap || FileName.empty() || Width <= 0 || Height <= 0) return false;
  try {
    const std::string path = ExpandFileName(FileName);
    if (!FileExists(path) && !DirectoryExists(path)) return false;

    TBitmap thumb;
    const bool found =
        LoadCachedThumbnail(path, tcsXLarge, thumb) || LoadCachedThumbnail(path, tcsXXLarge, thumb) ||
        DecodeFile(path, thumb) || LoadCachedThumbnail(path, tcsLarge, thumb) ||
        LoadCachedThumbnail(path, tcsNormal, thumb) || LoadFileTypeIcon(path, Width, Height, thumb);
    if (!found || thumb.GetEmpty()) return false;
    if (thumb.PixelFormat() != pf24bit) thumb.SetPixelFormat(pf24bit);
    ShrinkToFit(thumb, Width, Height);

    // Drawn onto a bitmap of the target's format and palette, so the target keeps both; the target is
    // replaced only once everything has succeeded.
    TBitmap result;
    result.SetPixelFormat(Bitmap->PixelFormat());
    if (!Bitmap->ColorTable().empty()) result.SetColorTable(Bitmap->ColorTable());
    result.SetSize(thumb.GetWidth(), thumb.GetHeight());
    result.Canvas().Draw(0, 0, &thumb);
    Bitmap->Assign(&result);
    return true;
  } catch (...) {
    return false;
  }
}
