/*
 * Makes a thumbnail by trying several sources in turn, stopping at the first that yields one, and
 * fits it into the caller's box. A file to be decoded is recognised by its leading bytes, not its
 * extension; what is neither BMP nor a JPEG that decodes goes to LoadImageForThumbnail. The
 * picture then becomes 24-bit, is shrunk, and is drawn into a bitmap of the caller's format.
 * ThumbnailFitSize serves both the shrinking and the choice of JPEG scale, which keeps the two in
 * agreement.
 */
#include "imaging/plImageExtract/plImageExtract.h"

#include <QImage>
#include <algorithm>
#include <memory>

#include "imaging/BigBitmap/BitmapEx.h"
#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/JpegImage.h"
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

// A file that is too short or cannot be opened counts as not BMP, which leaves the decision to the
// later steps.
bool LooksLikeBmp(const std::string& path) {
  char magic[2] = {};
  try {
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    return stream.Read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
  } catch (const Exception&) {
    return false;
  }
}

bool LooksLikeJpeg(const std::string& path) {
  unsigned char magic[3] = {};
  try {
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    // The JPEG start-of-image marker, then the first byte of the marker after it.
    return stream.Read(magic, 3) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
  } catch (const Exception&) {
    return false;
  }
}

// A JPEG decoded by libjpeg at the smallest scale that still covers the thumbnail.
bool DecodeJpegScaled(const std::string& path, TBitmap& out, Integer width, Integer height) {
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  // The scale depends on the image's own size, so it is chosen after loading and set before the
  // bitmap is asked for.
  const Integer d = ThumbnailJpegDenominator(jpeg.Width(), jpeg.Height(), width, height);
  jpeg.SetScale(d == 8 ? jsEighth : d == 4 ? jsQuarter : d == 2 ? jsHalf : jsFullSize);
  TBitmap& decoded = jpeg.Bitmap();
  if (decoded.Empty()) return false;
  out.Exchange(decoded);
  return true;
}

bool DecodeFile(const std::string& path, TBitmap& out, Integer width, Integer height) {
  // Directories get past the caller's existence test and stop here, so they go on to the remaining
  // cache entries and the icon.
  if (!IsRegularFile(path)) return false;
  try {
    // The BMP answer is final: a damaged BMP is not offered to the general loader. A JPEG that
    // decodes to nothing does fall through to it, but one that raises an exception does not.
    if (LooksLikeBmp(path)) return DecodeBmp(path, out);
    if (LooksLikeJpeg(path) && DecodeJpegScaled(path, out, width, height)) return true;
  } catch (const Exception&) {
    return false;
  }
  return LoadImageForThumbnail(path, out);
}

// Shrinks (never enlarges) a pf24bit bitmap to fit width x height, keeping its aspect ratio.
void ShrinkToFit(TBitmap& bmp, Integer width, Integer height) {
  const Int64 w = bmp.GetWidth(), h = bmp.GetHeight();
  if (w <= width && h <= height) return;
  Integer nw = 0, nh = 0;
  ThumbnailFitSize(static_cast<Integer>(w), static_cast<Integer>(h), width, height, nw, nh);
  // The aspect ratio is already in nw and nh, so Qt is told to hit that size exactly.
  const QImage scaled = bmp.ToQImage().scaled(static_cast<int>(nw), static_cast<int>(nh),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  bmp.AssignQImage(scaled.convertToFormat(QImage::Format_RGB888));
}

}  // namespace

void ThumbnailFitSize(Integer width, Integer height, Integer boxWidth, Integer boxHeight, Integer& fitWidth,
                      Integer& fitHeight) {
  const Int64 w = width, h = height;
  fitWidth = width;
  fitHeight = height;
  if (w <= 0 || h <= 0 || (w <= boxWidth && h <= boxHeight)) return;
  // Compares w / h with boxWidth / boxHeight by cross-multiplying in 64 bits. For 4000 x 3000 in
  // 256 x 256 the width decides: it becomes 256 and the height (768000 + 2000) / 4000 = 192.
  if (w * boxHeight >= h * boxWidth) {  // width is the tighter bound
    fitWidth = boxWidth;
    // Half the divisor is added to round to nearest. The floor of 1 keeps thin images alive: 5000
    // x 1 in 100 x 100 would otherwise get height 0.
    fitHeight = static_cast<Integer>(std::max<Int64>(1, (h * boxWidth + w / 2) / w));
  } else {
    fitHeight = boxHeight;
    fitWidth = static_cast<Integer>(std::max<Int64>(1, (w * boxHeight + h / 2) / h));
  }
}

Integer ThumbnailJpegDenominator(Integer width, Integer height, Integer boxWidth, Integer boxHeight) {
  Integer fw = 0, fh = 0;
  ThumbnailFitSize(width, height, boxWidth, boxHeight, fw, fh);
  // Tries the strongest reduction first. A 1000 x 750 image in a 256 x 256 box needs 256 x 192: an
  // eighth gives 125 x 94 and a quarter 250 x 188, both too small, so the answer is 2.
  for (Integer d : {8, 4, 2}) {
    // libjpeg's scaled size rounds up.
    if ((Int64{width} + d - 1) / d >= fw && (Int64{height} + d - 1) / d >= fh) return d;
  }
  return 1;
}

bool ExtractShellThumbnail(const std::string& FileName, TBitmap* Bitmap, Integer Width, Integer Height,
                           Cardinal Flags) {
  if (!Bitmap || FileName.empty() || Width <= 0 || Height <= 0) return false;
  try {
    const std::string path = ExpandFileName(FileName);
    if (!FileExists(path) && !DirectoryExists(path)) return false;

    TBitmap thumb;
    const bool found =
        LoadCachedThumbnail(path, tcsXLarge, thumb) || LoadCachedThumbnail(path, tcsXXLarge, thumb) ||
        DecodeFile(path, thumb, Width, Height) || LoadCachedThumbnail(path, tcsLarge, thumb) ||
        LoadCachedThumbnail(path, tcsNormal, thumb) || LoadFileTypeIcon(path, Width, Height, thumb);
    if (!found || thumb.GetEmpty()) return false;
    // ShrinkToFit expects 24-bit pixels, so the conversion comes first.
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
