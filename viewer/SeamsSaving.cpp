// Defaults of the seams that saving and the clipboard call (see Seams.h).
#include "common/Folders.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageService.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/Seams.h"
#include "viewer/Unit1/Loading.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace seam {
bool CallToolsLibrary(TForm1&, Integer code) {
  TViewerState& v = Viewer();
  if (code != 10 && code != 11 && code != 12 && code != 15) return false;
  const std::string resultFile = zk::ToolResultFile(Folders().WorkFolder, v.InstanceNumber);
  const std::string target = TIniFile(resultFile).ReadString(tl3::kResultSection, tl3::kKeyJpgFileName, "");
  DeleteFile(resultFile);
  if (target.empty()) return false;
  const TBitmap* image = nullptr;
  TBitmap rows;
  switch (code) {
    case 11:
      image = v.ScreenshotBitmap.get();
      break;
    case 12:
      image = v.VisiblePartBitmap.get();
      break;
    case 15:
      image = v.RangeBitmap.get();
      break;
    default:
      switch (CurrentHolder(v)) {
        case ihkJpeg:
          image = &v.JpegHolder->Bitmap();
          break;
        case ihkBigBitmap:
          rows.SetPixelFormat(pf24bit);
          rows.SetSize(v.BigImage->Width(), v.BigImage->Height());
          for (Integer y = 0; y < rows.Height(); ++y)
            std::memcpy(rows.ScanLine(y), v.BigImage->GetScanline(y), size_t(rows.Width()) * 3);
          image = &rows;
          break;
        default:
          image = v.WorkBitmap.get();
          break;
      }
  }
  if (!image || image->Empty()) return false;
  if (image->PixelFormat() == pf24bit)
    return SaveBitmapAsJpegFile(*image, target, ReadSetting("JpegQuality"));
  TBitmap copy;
  copy.Assign(const_cast<TBitmap*>(image));
  copy.SetPixelFormat(pf24bit);
  return SaveBitmapAsJpegFile(copy, target, ReadSetting("JpegQuality"));
}

bool RangeSelected(TForm1&) { return false; }
TRect RangeRectInImage(TForm1&) { return {}; }
TRect RangeShapeRect(TForm1&) { return {}; }
void CopyGifAnimationToClipboard(TForm1&) {}

bool OpenKeepingZoom(TForm1& form, const std::string& path) {
  TViewerState& v = Viewer();
  Integer oldW = 0, oldH = 0;
  CurrentImageSize(v, oldW, oldH);
  const Integer oldZoom = v.ZoomPercent;
  if (!form.OpenImage(path)) return false;
  Integer w = 0, h = 0;
  CurrentImageSize(v, w, h);
  if (w == oldW && h == oldH) v.RestoreZoomOnce = oldZoom;
  return true;
}
}  // namespace seam
