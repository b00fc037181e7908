/*
 * Builds the names of work files and folders by plain concatenation, without touching the disk. No
 * separator is put after the work folder, so it must already end in a slash: "/w/" and 2 give
 * "/w/ZelkorTemp2.bmp".
 */
#include "common/WorkFiles.h"

namespace zk {
namespace {
std::string N(Integer n) { return std::to_string(n); }
}  // namespace

std::string ToolImageFile(const std::string& w, Integer n) { return w + kToolImageStem + N(n) + ".bmp"; }
std::string ToolResultFile(const std::string& w, Integer n) { return w + kToolImageStem + N(n) + ".ini"; }
std::string ToolJpegFile(const std::string& w, Integer n) { return w + kToolImageStem + N(n) + ".jpg"; }
std::string WorkColourFile(const std::string& w, Integer n) { return w + kWorkColourStem + N(n) + ".ini"; }
std::string ClipboardHandOverFolder(const std::string& w, Integer n) {
  return w + kClipboardFolder + N(n) + "/";
}
// Lies beside the numbered hand-over folders, not inside one: "/w/Clipboard/ZelkorHandOver2.bmp"
// next to "/w/Clipboard/2/".
std::string ClipboardHandOverPicture(const std::string& w, Integer n) {
  return w + kClipboardFolder + kHandOverPictureStem + N(n) + ".bmp";
}
std::string IconFolder(const std::string& w, Integer n) { return w + kIconFolder + N(n) + "/"; }
std::string IconCacheFolder(const std::string& w, Integer n) {
  return IconFolder(w, n) + kIconCacheSubfolder;
}
std::string ClipSizeFile(const std::string& w, Integer n) { return w + kClipSizeStem + N(n) + ".bin"; }
std::string ClipCrcFile(const std::string& w, Integer n) { return w + kClipCrcStem + N(n) + ".bin"; }
// The extension is appended as given, so its dot and upper case are up to the caller.
std::string ReadCopyFile(const std::string& w, const std::string& upperExt) {
  return w + kReadFileStem + upperExt;
}
}  // namespace zk
