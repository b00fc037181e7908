/*
 * Turns a tool command code into the facts CallToolsLibrary and ApplyToolResult act on, and a
 * frame on the screen into image pixels. The code first selects an export and its library, then
 * decides which files are exchanged, and at the end which pixel operation or transform applies the
 * answer. Between those steps the values of the result file are scaled into a TPixelOpParams owned
 * by the caller, which has to happen before the result is applied. Nothing is stored here, so each
 * answer depends on the arguments alone.
 */
#include <algorithm>

#include "common/PixelKernels.h"
#include "common/SecondToolsLibrary.h"
#include "common/ToolsLibrary.h"
#include "viewer/commands/ToolsDispatcher.h"
#include "viewer/commands/Transforms.h"

// The four JPEG codes share one name. CallToolsLibrary calls the pixel export for them instead,
// but still needs a name here, because it gives up on nullptr before loading a library.
const char* ToolExportName(Integer code) {
  switch (code) {
    case tcLightContrast:
      return tl3::kLightContrast;
    case tcColorBalance:
      return tl3::kColorBalance;
    case tcHsvChange:
      return tl3::kHsvChange;
    case tcGammaRevise:
      return tl3::kGammaRevise;
    case tcRastaOperation:
      return tl3::kRastaOperation;
    case tcGrayScale:
      return tl3::kGrayScale;
    case tcColorReverse:
      return tl3::kColorReverse;
    case tcGridPrint:
      return tl3::kGridPrint;
    case tcCgFileList:
      return tl3::kCgFileList;
    case tcJpgSave:
    case tcJpgSaveScreenshot:
    case tcJpgSaveVisible:
    case tcJpgSaveRange:
      return tl3::kJpgSave;
    case tcFileChange:
      return tl3::kFileChange;
    case tcFileChangeEX:
      return tl3::kFileChangeEX;
    case tcOption:
      return tl3::kOption;
    case tcRangeColor:
      return tl3::kRangeColor;
    case tcIconLoad:
      return tl4::kIconLoad.Name;
    case tcGifAnimeSave:
      return tl4::kGifAnimeSave.Name;
    case tcIconInformation:
      return tl4::kIconInformation.Name;
    case tcFolderSetUpIcon:
      return tl4::kFolderSetUpIcon.Name;
    case tcPngLoad:
      return tl4::kPngLoad.Name;
    case tcSdProperty:
      return tl3::kSdProperty;
    case tcDeleteCgFile:
      return tl3::kDeleteCgFile;
    default:
      return nullptr;
  }
}

bool UsesSecondLibrary(Integer code) { return tl4::UsesSecondLibrary(code); }

// For the JPEG codes the caller lends the pixels in memory. True makes it delete both exchange
// files, and SetOperationParams then ignores the result read for them.
bool ExchangesToolImage(Integer code) {
  return (code >= tcLightContrast && code <= tcRastaOperation) || code == tcJpgSave ||
         code == tcJpgSaveScreenshot || code == tcJpgSaveVisible || code == tcJpgSaveRange;
}

bool IsListCode(Integer code) {
  return code == tcCgFileList || code == tcFileChange || code == tcFileChangeEX;
}

void SetOperationParams(Integer code, const TToolResult& r, TPixelOpParams& p) {
  switch (code) {
    case tcLightContrast:
      // Dividing by 100.0 keeps the fraction: a scroll bar at 150 gives 1.5.
      p.P1 = r.ScrollBar1 / 100.0;
      p.P2 = r.ScrollBar2 / 100.0;
      break;
    case tcColorBalance:
      p.I1 = r.ScrollBar1;
      p.I2 = r.ScrollBar2;
      p.I3 = r.ScrollBar3;
      break;
    case tcHsvChange:
      p.P1 = r.ScrollBar1;
      p.P2 = r.ScrollBar2 / 100.0;
      p.P3 = r.ScrollBar3 / 100.0;
      // Set on every HSV result, because the caller reuses p and a colour balance before it would
      // have left its offsets in I1 and I2.
      p.I1 = 0;
      p.I2 = 360;
      break;
    case tcGammaRevise:
      p.P1 = r.ScrollBar1 / 100.0;
      break;
    case tcRastaOperation:
      p.I1 = r.ScrollBar1;
      p.I2 = r.ScrollBar2;
      p.I3 = r.ScrollBar3;
      p.Rop = kernel::RasterOperationByName(r.ComboBox1);
      break;
    default:
      break;
  }
}

// Raster operation and grid get -1 because ApplyToolResult sends them to functions of their own.
Integer PixelOperationOfCode(Integer code) {
  switch (code) {
    case tcLightContrast:
      return poBrightnessContrast;
    case tcColorBalance:
      return poColorBalance;
    case tcHsvChange:
      return poHsv;
    case tcGammaRevise:
      return poGamma;
    default:
      return -1;
  }
}

Integer TransformKindOfCode(Integer code) {
  switch (code) {
    case tcLightContrast:
      return 7;
    case tcColorBalance:
      return 8;
    case tcHsvChange:
      return 9;
    case tcGammaRevise:
      return 10;
    case tcRastaOperation:
      return 11;
    case tcGridPrint:
      return 4;
    default:
      return -1;
  }
}

bool FillRectangle(Integer shapeLeft, Integer shapeTop, Integer shapeWidth, Integer shapeHeight, Integer zoom,
                   Integer imageWidth, Integer imageHeight, TRect& out) {
  if (zoom <= 0) return false;
  // At zoom 200 a frame at 100 with width 50 gives z = 2, left 50 and right 50 + 25 - 2 = 73.
  const Extended z = zoom / 100.0L;
  const Int64 left = Trunc(shapeLeft / z), top = Trunc(shapeTop / z);
  const Int64 right = left + Trunc(shapeWidth / z) - 2, bottom = top + Trunc(shapeHeight / z) - 2;
  // Clipping comes after right and bottom are derived, so a frame that starts outside the image
  // keeps its far edge: left -10 and width 30 at zoom 100 fill 0 to 18.
  const Int64 l = std::max<Int64>(left, 0), t = std::max<Int64>(top, 0);
  const Int64 r = std::min<Int64>(right, Int64{imageWidth} - 1),
              b = std::min<Int64>(bottom, Int64{imageHeight} - 1);
  if (l > r || t > b) return false;
  out = {static_cast<Integer>(l), static_cast<Integer>(t), static_cast<Integer>(r), static_cast<Integer>(b)};
  return true;
}
