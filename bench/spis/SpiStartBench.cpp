// A viewer's start up to its first paint, in one process on the offscreen platform: the form created
// (settings, work folders, the plug-in manager's search and load, the claims), a 640 x 480 BMP opened
// and rendered, the window shown and painted, then destroyed again. The rows differ only in the Susie
// plug-in folder the registry names: 20 copies of a test import plug-in, or an empty folder. Both rows
// start the same way, so the ratio is the plug-ins' share of a start (aim 1.1 or below).

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/core/RegistryStore.h"
#include "platform/ui/Application.h"
#include "viewer/Units.h"
#include "viewer/form/Unit1.h"

namespace {
std::string g_root, g_image;

void UseFolder(const std::string& folder) {
  TRegistry reg;
  reg.OpenKey("\\Software\\Holmvard\\Susie\\Plug-in", true);
  reg.WriteString("Path", folder);
}

void Start(benchmark::State& state, const std::string& folder, int expected) {
  UseFolder(folder);
  for (auto _ : state) {
    auto form = std::make_unique<TForm1>(std::vector<std::string>{g_image});
    form->SpawnViewer = [](const std::vector<std::string>&) { return 0; };
    form->SleepMs = [](DWORD) {};
    Form1 = form.get();
    Application()->MainForm = form.get();
    form->FormCreate();
    form->Show();
    QCoreApplication::processEvents();
    const int loaded = form->SPIs1() ? form->SPIs1()->GetCount() : -1;
    form->FormDestroy();
    Application()->MainForm = nullptr;
    Form1 = nullptr;
    form.reset();
    if (loaded != expected) {
      state.SkipWithError("plug-ins not loaded as expected");
      return;
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (!fs::exists(ZK_SPI_FILE)) {
    std::fprintf(stderr, "%s is missing: configure with -DZK_TESTS=ON and build spi_A\n", ZK_SPI_FILE);
    return 1;
  }
  char tmpl[] = "/tmp/zk-bench-spis-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_root = tmpl;
  for (const char* d : {"/config", "/cache", "/data", "/runtime", "/none", "/plugins"})
    fs::create_directories(g_root + d);
  fs::permissions(g_root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", g_root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (g_root + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int i = 0; i < 20; ++i)
    fs::copy_file(ZK_SPI_FILE, g_root + "/plugins/p" + std::to_string(100 + i) + ".spi");
  g_image = g_root + "/photo.bmp";
  zkbench::PhotoBitmap(640, 480, zkbench::PhotoOrder::AcrossDownTexture)->SaveToFile(g_image);

  InitializeViewerUnits();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  Application()->Initialize(qtArgc, qtArgv);
  SetViewerCountSource([] { return 1; });
  zkbench::PrintMachine("Qt " + std::string(qVersion()) + ", offscreen platform");

  zkbench::RegisterTimed("start/Zelkor", [](benchmark::State& s) { Start(s, g_root + "/plugins", 20); });
  zkbench::RegisterTimed("start/no plug-ins", [](benchmark::State& s) { Start(s, g_root + "/none", 0); });
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("the same start without plug-ins", "aim 1.1 or below");
  zkbench::PrintRatio(reporter, "20 plug-ins / none", "start/Zelkor", "start/no plug-ins");
  fs::remove_all(g_root);
  return 0;
}
