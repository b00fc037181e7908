#pragma once
// The tool commands: which export of which tools library each code calls, and what its result sets.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

struct TPixelOpParams;

enum TToolCommand : Integer {
  tcLightContrast = 1,
  tcColorBalance = 2,
  tcHsvChange = 3,
  tcGammaRevise = 4,
  tcRastaOperation = 5,
  tcGrayScale = 6,
  tcColorReverse = 7,
  tcGridPrint = 8,
  tcCgFileList = 9,
  tcJpgSave = 10,
  tcJpgSaveScreenshot = 11,
  tcJpgSaveVisible = 12,
  tcFileChange = 13,
  tcFileChangeEX = 14,
  tcJpgSaveRange = 15,
  tcOption = 16,
  tcRangeColor = 17,
  tcIconLoad = 19,
  tcGifAnimeSave = 20,
  tcIconInformation = 21,
  tcFolderSetUpIcon = 22,
  tcPngLoad = 23,
  tcSdProperty = 24,
  tcDeleteCgFile = 25,
};

// The export a code calls (nullptr for codes without one: 0, 18, above 25).
const char* ToolExportName(Integer code);
// Codes 19..23 call the second library.
bool UsesSecondLibrary(Integer code);
// Codes whose image goes to the tool image file and whose result file is read afterwards.
bool ExchangesToolImage(Integer code);
// The list and chooser codes 9, 13 and 14.
bool IsListCode(Integer code);

// The tool result file's values.
struct TToolResult {
  Integer ScrollBar1 = 0, ScrollBar2 = 0, ScrollBar3 = 0;
  std::string ComboBox1;
};
// The operation parameters a result sets for codes 1..5; other codes leave p as it is.
void SetOperationParams(Integer code, const TToolResult& r, TPixelOpParams& p);
// The pixel operation a result is applied with on the working bitmap (codes 1..4), and the
// TransformWithProgress kind for the JPEG holder and the big image (codes 1..5, 8); -1 for none.
Integer PixelOperationOfCode(Integer code);
Integer TransformKindOfCode(Integer code);

// The fill rectangle of the range frame at a zoom, clipped to the image: left = Trunc(left / z), top
// likewise, right = left + Trunc(width / z) - 2, bottom likewise (inclusive). False when nothing of it
// lies on the image.
bool FillRectangle(Integer shapeLeft, Integer shapeTop, Integer shapeWidth, Integer shapeHeight, Integer zoom,
                   Integer imageWidth, Integer imageHeight, TRect& out);
