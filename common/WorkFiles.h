#pragma once
// Names of the product, the settings file, the work files and the pseudo file names, used everywhere
// instead of literals. N is the instance number of the owning viewer.

#include <string>

#include "platform/core/Pascal.h"

namespace zk {
inline constexpr const char* kTitle = "Zelkor Panomorph";
// The class of every window of the program (WM_CLASS), whatever the title: the desktop entry's
// StartupWMClass names it.
inline constexpr const char* kWindowClass = "Zelkor";
inline constexpr const char* kProgramFile = "Zelkor";
inline constexpr const char* kToolsLibraryFile = "ZelkorTL3.so";
inline constexpr const char* kPrintManagerFile = "ZelkorPM";
inline constexpr const char* kStartupMutexName = "MyAppTempZelkorPanomorphMutex";
inline constexpr const char* kSettingsFileName = "Zelkor.ini";
inline constexpr const char* kSection = "Zelkor";

// Files in the work folder.
inline constexpr const char* kWindowListFile = "ZelkorList.dat";
inline constexpr const char* kToolImageStem = "ZelkorTemp";       // + N + ".bmp" / ".ini" / ".jpg"
inline constexpr const char* kWorkColourStem = "ZelkorRectTemp";  // + N + ".ini"
inline constexpr const char* kDeleteCgFile = "DeleteCgFile.bmp";
inline constexpr const char* kDuplicateImageFile = "ZelkorClipTemp.bmp";
inline constexpr const char* kClipboardTextFile = "ZelkorTempClipText.txt";
inline constexpr const char* kPromptTextFile = "ZelkorTemp.txt";
inline constexpr const char* kSlideShowFile = "ZelkorTempSlideShow.txt";
inline constexpr const char* kSlideShowTypeFile = "ZelkorTempSlideShowType.txt";
inline constexpr const char* kSlideShowHistoryNumberFile = "SlideShowHistoryNumber.txt";
inline constexpr const char* kSlideShowHistoryJoinNameFile = "SlideShowHistoryJoinName.txt";
inline constexpr const char* kReadFileStem = "readfile";  // + extension
inline constexpr const char* kClipSizeStem = "Size_";     // + N + ".bin"
inline constexpr const char* kClipCrcStem = "CRC32_";     // + N + ".bin"
inline constexpr const char* kPrintClipboardFile = "クリップボード.bmp";
inline constexpr const char* kArrangeListFile = "AllFilesSortList.txt";
inline constexpr const char* kSavedFilesListFile = "AllSaveFileList.txt";
inline constexpr const char* kCopyListFile = "AllFilesClipCopyList.txt";
inline constexpr const char* kCopyFile = "AllFilesClipCopy.txt";
inline constexpr const char* kPmdSampleFile = "Sample.bmp";  // in the cache folder
inline constexpr const char* kPmdIniFile = "PmdIni.ini";     // in the cache folder
inline constexpr const char* kWallpaperFile = "ZelkorWallPaper.bmp";
inline constexpr const char* kPmdTempPrefix = "ZelkorPmdTemp";         // command-line edit data
inline constexpr const char* kHandOverPictureStem = "ZelkorHandOver";  // + N + ".bmp" in Clipboard/

// Sub-folders of the work folder.
inline constexpr const char* kClipboardFolder = "Clipboard/";
inline constexpr const char* kIconFolder = "Icon/";
inline constexpr const char* kGifFolder = "Gif/";
inline constexpr const char* kTempFolder = "Temp/";
inline constexpr const char* kCacheFolder = "Cache/";
inline constexpr const char* kIconCacheSubfolder = "Folder/";

// Pseudo file names in CurrentName, and the prefix of range image files in the temp folder.
inline constexpr const char* kClipboardName = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ";
inline constexpr const char* kPmdEditName = "ZelkorPM 編集データ";
inline constexpr const char* kMultiFolderName = "複数フォルダ";
inline constexpr const char* kRangePrefix = "範囲指定";

// <work>ZelkorTemp<N>.bmp, .ini, .jpg; <work>ZelkorRectTemp<N>.ini
std::string ToolImageFile(const std::string& workFolder, Integer n);
std::string ToolResultFile(const std::string& workFolder, Integer n);
std::string ToolJpegFile(const std::string& workFolder, Integer n);
std::string WorkColourFile(const std::string& workFolder, Integer n);
// <work>Clipboard/<N>/, <work>Icon/<N>/, <work>Icon/<N>/Folder/
std::string ClipboardHandOverFolder(const std::string& workFolder, Integer n);
std::string IconFolder(const std::string& workFolder, Integer n);
std::string IconCacheFolder(const std::string& workFolder, Integer n);
// <work>Clipboard/ZelkorHandOver<N>.bmp: the clipboard picture as last handed over, linked into each
// hand-over folder while the picture stays the same
std::string ClipboardHandOverPicture(const std::string& workFolder, Integer n);
// <work>Size_<N>.bin, <work>CRC32_<N>.bin
std::string ClipSizeFile(const std::string& workFolder, Integer n);
std::string ClipCrcFile(const std::string& workFolder, Integer n);
// <work>readfile<EXT>
std::string ReadCopyFile(const std::string& workFolder, const std::string& upperExt);
}  // namespace zk
