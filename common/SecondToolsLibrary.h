#pragma once
// The contract with the second tools library (ZelkorTL4.so beside the program): its exports and codes,
// the keys and files it exchanges with the viewer, and the texts shown when it is missing.

#include <string>

#include "platform/core/Pascal.h"

namespace tl4 {
inline constexpr const char* kLibraryFile = "ZelkorTL4.so";

// Every export takes one NUL-terminated text, ProgramFolder + "Zelkor", and returns 0 on success.
using TExport = Integer (*)(const char* programPath);

struct TExportInfo {
  Integer Code;
  const char* Name;
};
inline constexpr TExportInfo kIconLoad{19, "IconLoad"};
inline constexpr TExportInfo kGifAnimeSave{20, "GifAnimeSave"};
inline constexpr TExportInfo kIconInformation{21, "IconInformation"};
inline constexpr TExportInfo kFolderSetUpIcon{22, "FolderSetUpIcon"};
inline constexpr TExportInfo kPngLoad{23, "PngLoad"};  // never issued
inline constexpr TExportInfo kExports[] = {kIconLoad, kGifAnimeSave, kIconInformation, kFolderSetUpIcon,
                                           kPngLoad};
// Codes 19..23 load this library; every other tool code loads ZelkorTL3.so.
constexpr bool UsesSecondLibrary(Integer code) { return code >= 19 && code <= 23; }

// Keys of section "Zelkor" of the settings file.
inline constexpr const char* kKeyFileName = "DllFileName";
inline constexpr const char* kKeyInstance = "ZelkorNo";
inline constexpr const char* kKeyIconIndex = "IconIndex";

// The icon description in <work>Icon/<N>/.
inline constexpr const char* kIconIni = "icon.ini";
inline constexpr const char* kInfoSection = "Info";
inline constexpr const char* kKeyIconCount = "IconCount";
inline constexpr const char* kIconSectionStem = "Icon";  // + i
inline constexpr const char* kKeyBpp = "Bpp";
inline constexpr const char* kKeyWidth = "Width";
inline constexpr const char* kKeyHeight = "Height";
inline constexpr const char* kKeyIsPng = "IsPNG";
inline std::string IconSection(Integer i) { return kIconSectionStem + std::to_string(i); }
inline std::string IconBitmapName(Integer i) { return "Icon" + std::to_string(i) + ".bmp"; }
// Icon sizes the viewer prefers, in order.
inline constexpr Integer kIconSizes[] = {256, 128, 64, 48, 32, 24, 16};

// Texts of the failures (the file name is the real one).
inline constexpr const char* kMissingText =
    "ZelkorTL4.soがありません。\rZelkorPXをインストールし直して下さい。";
inline constexpr const char* kLoadFailedText = "ZelkorTL4.soのロードに失敗しました";
inline constexpr const char* kNoExportText = "ZelkorTL4.soが呼び出せません";
}  // namespace tl4
