#pragma once
// The rules of saving and of the clipboard that need no window: generated names, the file-name checks,
// the filter index of the save dialog, the caption after a save, CRC-32 and the change detection files.

#include <string>
#include <vector>

#include "platform/core/Pascal.h"

class TBitmap;

// The name NewFileNameMode gives at that time (inc3/inc5 with their counters for modes 9 and 10).
std::string GeneratedFileName(Integer mode, TDateTime now, const std::string& inc3, Integer count3,
                              const std::string& inc5, Integer count5);
// The counter after a save: one more, back to 1 above limit.
Integer NextNameCounter(Integer count, Integer limit);

// None of \ / : * ? " < > | occurs.
bool IsValidFileNameText(const std::string& text);
// Each of those replaced by "_".
std::string ReplaceInvalidFileNameChars(const std::string& text);
// No character 0..31 or 127.
bool HasNoControlChars(const std::string& text);

// ".BMP", ".JPG", ".JPEG", ".JPE", ".PNG", ".GIF" (upper-cased extensions the viewer saves).
bool IsSaveExtension(const std::string& upperExt);
// 2 ".jpg", 3 ".png", 4 ".gif", otherwise ".bmp".
std::string SaveFilterIndexToExt(Integer index);
// ".BMP" 1, ".JPG"/".JPEG"/".JPE" 2, ".PNG" 3, ".GIF" 4, anything else 0.
Integer SaveFilterIndexOfExt(const std::string& upperExt);

// A generated name with the clipboard text added: its lines (trimmed, each followed by a blank, when
// joined) or its first line, trimmed, appended with ext. Error is set instead when it cannot be used.
struct TClipTextName {
  std::string Name;
  std::string Error;
};
TClipTextName NameWithClipboardText(const std::string& base, const std::vector<std::string>& lines,
                                    const std::string& ext, bool joinLines, bool replaceInvalid);

// The caption after a save: file name part + "  " + width + "x" + height, with "：" + zoom + "%" when the
// zoom is not 100.
std::string SavedImageCaption(const std::string& fileName, Integer width, Integer height, Integer zoom);

// CRC-32 of IEEE 802.3 (zlib's); 0 for a length of 0 or less.
DWORD Crc32(const void* buffer, Int64 length);
// A "/" appended unless the path is empty or already ends with "/" or "\".
std::string IncludeTrailingSlash(const std::string& path);

struct TClipboardChange {
  bool Changed = false, SizeChanged = false;
  Integer Width = 0, Height = 0;
};
// Compares a 24-bit bitmap with the size file <folder>Size_<n>.bin and the checksum file
// <folder>CRC32_<n>.bin and rewrites both. The checksum is that of the pixels as 32-bit top-down rows
// (blue, green, red, 0).
TClipboardChange DetectBitmapChange(const std::string& folder, Integer n, const TBitmap& bitmap24);
