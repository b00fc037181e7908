// Two paths of the list windows as the user meets them, each beside its peer in one run:
// - FileList10k: the file list window over a folder of 10,000 JPEG files: the list built in name order
//   and again in time order (enumeration and sort each time), the list box filled, and the first entry
//   previewed. Peer: QDir::entryList of the same folder with the same twelve name patterns, once sorted
//   by name and once by time. Both single-threaded, in this process.
// - ChooserStep: one step of the chooser strip: one new side panel loaded from a 24-megapixel JPEG that
//   has no cached thumbnail, fitted and scaled to the panel. Peer: djpeg -scale 1/8 of the same file to
//   /dev/null, a process per file as the issue names it (its start is part of its time).
// Prints ours / peer (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/SPIs/SPIs.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "tools/Frame.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListState.h"
#include "tools/ListWindows.h"
#include "tools/UnitFC.h"
#include "tools/UnitFL.h"

namespace {
namespace fs = std::filesystem;
std::string gDir;
constexpr int kFiles = 10000, kBigFiles = 100;

std::string ListFolder() { return gDir + "/list/"; }
std::string BigFolder() { return gDir + "/big/"; }

void MakeFolders() {
  fs::create_directories(ListFolder());
  fs::create_directories(BigFolder());
  auto small = zkbench::PhotoBitmap(160, 120, zkbench::PhotoOrder::AcrossDownTexture);
  TJPEGImage j;
  j.Assign(small.get());
  const std::string first = ListFolder() + "img_00000.jpg";
  j.SaveToFile(first);
  for (int i = 1; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%05d.jpg", i);
    fs::copy_file(first, ListFolder() + name);
  }
  auto big = zkbench::PhotoBitmap(6000, 4000, zkbench::PhotoOrder::AcrossDownTexture);
  TJPEGImage b;
  b.Assign(big.get());
  const std::string firstBig = BigFolder() + "big_000.jpg";
  b.SaveToFile(firstBig);
  // Links: one file's bytes under 100 names, so every name is a file without a cached thumbnail.
  for (int i = 1; i < kBigFiles; ++i)
    fs::create_hard_link(firstBig, BigFolder() + "big_" + std::to_string(100 + i) + ".jpg");
}

void BeginCall() {
  ResetLibraryState();
  InitializeLibraryUnits();
}

void EndCall() {
  Library().Lists.Plugins.reset();
  FinalizeLibraryUnits();
  ResetLibraryState();
}

void FileListOurs(benchmark::State& state) {
  const std::string first = ListFolder() + "img_00000.jpg";
  WriteIniString(zk::kSection, "DllFileName", first);
  for (auto _ : state) {
    BeginCall();
    TListCall call = BeginListCall("/usr/bin/true", false);
    {
      TFormFL form(call);
      form.SetBounds(0, 0, 700, 540);
      form.Layout();
      CreateListPluginManager();
      DetectPluginFormats();
      WriteIniInteger(zk::kSection, "FileSortType", 0);
      form.FillFileListBox(first);
      WriteIniInteger(zk::kSection, "FileSortType", 1);
      form.FillFileListBox(first);
      form.ShowFileListPreview(form.SelectedEntry());
      benchmark::DoNotOptimize(form.ListBox1.Count());
    }
    EndCall();
  }
}

void FileListPeer(benchmark::State& state) {
  const QStringList patterns = {"*.bmp", "*.mag", "*.gif", "*.jpg", "*.jpeg", "*.jpe",
                                "*.png", "*.ico", "*.wmf", "*.emf", "*.pmd",  "*.jfif"};
  for (auto _ : state) {
    QDir dir(QString::fromStdString(ListFolder()));
    const QStringList byName = dir.entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QStringList byTime = dir.entryList(patterns, QDir::Files, QDir::Time | QDir::Reversed);
    benchmark::DoNotOptimize(byName.size() + byTime.size());
  }
}

void ChooserOurs(benchmark::State& state) {
  BeginCall();
  WriteIniString(zk::kSection, "DllFileName", BigFolder() + "big_000.jpg");
  TListCall call = BeginListCall("/usr/bin/true", true);
  {
    TFormFC form(call);
    form.SetBounds(15, 664, 1890, 361);
    CreateListPluginManager();
    DetectPluginFormats();
    // No list: no cache slot, so every step decodes.
    form.Build();
    int k = 0;
    for (auto _ : state) {
      const std::string path =
          BigFolder() + (k == 0 ? "big_000.jpg" : "big_" + std::to_string(100 + k) + ".jpg");
      k = (k + 1) % kBigFiles;
      form.LoadChooserPanel(4, path);
      benchmark::DoNotOptimize(form.Images[3]->Picture().Width());
    }
  }
  EndCall();
}

void ChooserPeer(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) {
    const std::string path =
        BigFolder() + (k == 0 ? "big_000.jpg" : "big_" + std::to_string(100 + k) + ".jpg");
    k = (k + 1) % kBigFiles;
    if (!zkbench::RunDjpeg(state, {"-scale", "1/8", "-outfile", "/dev/null", path})) return;
  }
}
}  // namespace

int main(int argc, char** argv) {
  gDir = zkbench::PrivateViewerHome("listbench");
  if (gDir.empty()) return 1;
  fs::create_directories(gDir + "/config/Zelkor/PX");
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  InitAppDataPaths();
  MakeFolders();

  zkbench::RegisterTimed("FileList10k/Zelkor", FileListOurs);
  zkbench::RegisterTimed("FileList10k/QDir", FileListPeer);
  zkbench::RegisterTimed("ChooserStep/Zelkor", ChooserOurs);
  zkbench::RegisterTimed("ChooserStep/djpeg-scale-1-8", ChooserPeer);
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintMachine("Qt " QT_VERSION_STR);
  zkbench::PrintRatioTitle("QDir::entryList + sort (file list) / djpeg -scale 1/8 (chooser step)",
                           "aims: file list <= 2, chooser step <= 2");
  zkbench::PrintRatiosToOurs(reporter);
  fs::remove_all(gDir);
  return 0;
}
