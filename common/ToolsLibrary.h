#pragma once
// The contract with the image tools library (ZelkorTL3.so beside the program): its exports, their
// results, the tool command codes of the viewer, the keys of the tool result file and the texts shown
// when the library is missing. Both the viewer and the library include this one header.

#include <string>

#include "platform/core/Pascal.h"

namespace tl3 {
inline constexpr const char* kLibraryFile = "ZelkorTL3.so";

// Every export but TestTL takes one NUL-terminated UTF-8 text and returns a 32-bit result.
using TExport = Integer (*)(const char* argument);
using TTestExport = Integer (*)(Integer, Integer);

// The JPEG dialog's export on a picture the viewer lends for the length of the call, in place of the
// tool image file (the argument still names that file, beside which the tool result file lies).
// Row(Context, y) gives row y (0 = top) of Width pixels of 24 bits (B, G, R); the library may call it
// from any thread until the export returns. Plain data: each module has its own copies of the classes.
struct TToolPixels {
  Integer Width;
  Integer Height;
  const Byte* (*Row)(void* context, Integer y);
  void* Context;
};
using TPixelsExport = Integer (*)(const char* argument, const TToolPixels* pixels);
inline constexpr const char* kJpgSavePixels = "JpgSavePixels";

// Export names, as the viewer looks them up.
inline constexpr const char* kTestTL = "TestTL";
inline constexpr const char* kLightContrast = "LightContrast";
inline constexpr const char* kColorBalance = "ColorBalance";
inline constexpr const char* kHsvChange = "HsvChange";
inline constexpr const char* kGammaRevise = "GammaRevise";
inline constexpr const char* kRastaOperation = "RastaOperation";
inline constexpr const char* kGrayScale = "GrayScale";
inline constexpr const char* kColorReverse = "ColorReverse";
inline constexpr const char* kGridPrint = "GridPrint";
inline constexpr const char* kCgFileList = "CgFileList";
inline constexpr const char* kJpgSave = "JpgSave";
inline constexpr const char* kFileChange = "FileChange";
inline constexpr const char* kFileChangeEX = "FileChangeEX";
inline constexpr const char* kOption = "Option";
inline constexpr const char* kRangeColor = "RangeColor";
inline constexpr const char* kSdProperty = "SdProperty";
inline constexpr const char* kDeleteCgFile = "DeleteCgFile";

// Results: 0 OK, 1 cancel or failure; the list windows return an index or -1.
inline constexpr Integer kResultOk = 0;
inline constexpr Integer kResultCancel = 1;
inline constexpr Integer kResultNoEntry = -1;

// The tool result file: section and keys.
inline constexpr const char* kResultSection = "ZelkorTL";
inline constexpr const char* kKeyScrollBar1 = "ScrollBar1";
inline constexpr const char* kKeyScrollBar2 = "ScrollBar2";
inline constexpr const char* kKeyScrollBar3 = "ScrollBar3";
inline constexpr const char* kKeyComboBox1 = "ComboBox1";
inline constexpr const char* kKeyJpgFileName = "JpgFileName";
// The work colour file: section "Zelkor".
inline constexpr const char* kKeyWorkR = "FillRectColorWorkR";
inline constexpr const char* kKeyWorkG = "FillRectColorWorkG";
inline constexpr const char* kKeyWorkB = "FillRectColorWorkB";

// The error box of an unreadable tool image file.
inline constexpr const char* kUnreadableImageText = "この画像サイズは処理できません。";

// Texts of the failures (the file name is the real one).
inline constexpr const char* kMissingText =
    "ZelkorTL3.soがありません。\rZelkorPXをインストールし直して下さい。";
inline constexpr const char* kLoadFailedText = "ZelkorTL3.soのロードに失敗しました";
inline constexpr const char* kNoExportText = "ZelkorTL3.soが呼び出せません";
}  // namespace tl3
