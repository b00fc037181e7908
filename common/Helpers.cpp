/*
 * Holds small routines for colours, file times, paths and error boxes, several of them thin layers
 * over the platform's functions. DeleteFilesToRecycleBin gathers what could not be moved into one
 * text, so the user sees a single box from ShowErrorMessage instead of one per file.
 */
#include "common/Helpers.h"

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/StringList.h"
#include "platform/shell/Trash.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

Integer ClampToByte(double value) {
  if (value >= 255.0) return 255;
  if (value <= 0.0) return 0;
  return static_cast<Integer>(Round(value));
}

TColor ReadBackgroundColor() {
  auto channel = [](const char* key) {
    Integer v = ReadIniInteger(zk::kSection, key, 192);
    // Clamped before the cast, which would otherwise wrap: 300 would become 44 instead of 255.
    return static_cast<Byte>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  Byte r = channel("BackGroundColorR");
  Byte g = channel("BackGroundColorG");
  Byte b = channel("BackGroundColorB");
  return RGB(r, g, b);
}

TColor SwapRedBlue(TColor color) {
  DWORD c = static_cast<DWORD>(ColorToRGB(color));
  // 0x00112233 becomes 0x00332211: green and the top byte stay in place.
  return static_cast<TColor>((c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF));
}

std::string ExtractExtensionW(const std::string& fileName) { return ExtractFileExt(fileName); }

TDateTime FileTimeToLocalDateTime(UInt64 fileTime) {
  // 100 ns ticks from 1601-01-01 to 1970-01-01.
  constexpr UInt64 kEpochTicks = 116444736000000000ull;
  // Keeps the nanoseconds below within Int64. The limit is 90000000000000000 ticks before 1970, so
  // a file time of 0, which lies 116444736000000000 ticks before it, gives 0.0.
  if (fileTime < kEpochTicks && kEpochTicks - fileTime > 9000000000000000000ull / 100) return 0.0;
  Int64 ns;
  if (fileTime >= kEpochTicks) {
    UInt64 d = fileTime - kEpochTicks;
    // The same guard for later dates: d * 100 must not exceed INT64_MAX.
    if (d > static_cast<UInt64>(INT64_MAX) / 100) return 0.0;
    ns = static_cast<Int64>(d) * 100;
  } else {
    ns = -static_cast<Int64>(kEpochTicks - fileTime) * 100;
  }
  return UnixNsToLocalDateTime(ns);
}

bool CopyFileLongPath(const std::string& source, const std::string& dest) {
  return CopyRegularFile(source, dest);
}

bool FileExistsLongPath(const std::string& path) { return PathEntryExists(path); }

std::string ExpandLongPathName(const std::string& path) { return path.empty() ? path : ExpandFileName(path); }

void ShowErrorMessage(const std::string& text) {
  Application()->BringToFront();
  MessageBox(text, zk::kTitle, MB_OK | MB_ICONERROR);
}

void DeleteFilesToRecycleBin(const TStringList& paths, bool showProgress) {
  if (paths.Count() == 0) return;
  auto failed = MoveFilesToTrash(paths.Items());
  if (failed.empty()) return;
  std::string text = "ごみ箱に移動できませんでした。";
  for (const auto& f : failed) text += "\r" + f;
  ShowErrorMessage(text);
}
