// The slideshow history files as the file list window and the chooser strip read them, then every page
// they can name composed. Byte 0 picks the window (bit 0) and byte 1 the page size; the rest is split
// at NUL bytes into the join-name, layout, frame-number and image-path files, in that order. A part
// that is not there leaves its file out.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "tools/Frame.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"

namespace {
// Settings and work files go to a private folder; cell texts need fonts, and fonts an application
// object, which lives to the end of the process as Qt's teardown would run after statics it uses.
void EnsureSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static char base[] = "/tmp/zk-fuzz-lists-XXXXXX";
  if (!mkdtemp(base)) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  });
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    setenv(var, (std::string(base) + "/" + var).c_str(), 1);
  static int argc = 1;
  static char name[] = "fuzz_lists";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  InitializeLibraryUnits();
}

void WriteOrRemove(const std::string& file, const std::string_view* part) {
  if (part) {
    if (!WriteFileAtomic(file, std::string(*part))) std::abort();
  } else {
    DeleteFile(file);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  EnsureSetUp();
  const bool chooser = data[0] & 1;
  // Small pages keep each input fast; the cells still come out zero-sized, narrow or wide.
  const Integer width = data[1] & 0x3f, height = (data[1] >> 6) * 16 + 1;

  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string_view parts[4];
  int count = 0;
  while (count < 4) {
    const size_t nul = rest.find('\0');
    parts[count++] = rest.substr(0, nul);
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }

  ResetLibraryState();
  InitAppDataPaths();
  const std::string& work = Library().Paths.WorkFolder;
  if (work.empty() || !ForceDirectories(work)) std::abort();
  const char* files[4] = {zk::kSlideShowHistoryJoinNameFile, zk::kSlideShowTypeFile,
                          zk::kSlideShowHistoryNumberFile, zk::kSlideShowFile};
  for (int i = 0; i < 4; ++i) WriteOrRemove(work + files[i], i < count ? &parts[i] : nullptr);

  TListState& s = Library().Lists;
  s.SlideHistory = true;
  Library().FormReady = true;
  if (chooser) {
    s.Owner = TListOwner::Chooser;
    s.PageWidth = width;
    s.PageHeight = height;
    BuildChooserList("");
    for (Integer e = -1; e <= s.PathList.Count() && e < 8; ++e) ComposeChooserPage(e);
  } else {
    WriteIniInteger(zk::kSection, "DllSlideShowHistoryW", width);
    WriteIniInteger(zk::kSection, "DllSlideShowHistoryH", height);
    BuildFileList("");
    // Every frame number the history names, and one it does not.
    for (Integer i = 0; i < s.FrameList.Count() && i < 8; ++i)
      ComposeSlidePage(StrToIntDef(s.FrameList[i], -1));
    ComposeSlidePage(-1);
  }
  ResetLibraryState();
  return 0;
}
