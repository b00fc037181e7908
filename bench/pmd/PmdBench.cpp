// Opening a print-manager document whose preview stream is 20 MB (a 2600 x 2600 photo-like BMP,
// stored with zlib level 0 so the stream holds the full 20 MB), in one process, one thread:
//   stream/*    the compound file opened and the preview stream read into memory: ours (TStgManager)
//               against libgsf (what "gsf cat" does, without its process start and its copy to stdout);
//   document/*  the whole read: ours (ReadPmdDocument: both streams, inflate, BMP, layers) against libgsf
//               reading both streams, zlib inflating them and the same BMP reader loading the page.
//   stream/gsf cat  the "gsf cat" program writing the stream to /dev/null, timed as a whole process (its
//               start included, so it is shown for reference beside the like-for-like libgsf row).
// Prints each ratio ours / libgsf (below 1: ours is faster).

#include <fcntl.h>
#include <gsf/gsf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/PmdDocument.h"

extern char** environ;

namespace {
constexpr int kSide = 2600;
std::string g_file;

std::string Pack(const std::string& bytes, int level) {
  uLongf size = compressBound(bytes.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            bytes.size(), level);
  z.resize(size);
  const auto n = static_cast<uint32_t>(bytes.size());
  return std::string{char(n & 255), char(n >> 8 & 255), char(n >> 16 & 255), char(n >> 24)} + z;
}

void WriteDocument() {
  auto photo = zkbench::PhotoBitmap(kSide, kSide, zkbench::PhotoOrder::TextureDownAcross);
  TMemoryStream m;
  photo->SaveToStream(m);
  const std::string bmp(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  const std::string ini = "[Main]\r\nSaveVer=3\r\nExistence0001=1\r\nImgX0001=10\r\n";
  gsf_init();
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(g_file.c_str(), &err);
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  for (const auto& [name, data] : {std::pair<std::string, std::string>{"Sample.bmp", Pack(bmp, 0)},
                                   std::pair<std::string, std::string>{"Save.ini", Pack(ini, 6)}}) {
    GsfOutput* out = gsf_outfile_new_child(root, name.c_str(), FALSE);
    gsf_output_write(out, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(out);
    g_object_unref(out);
  }
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  g_object_unref(sink);
}

std::string GsfRead(GsfInfile* root, const char* name) {
  GsfInput* in = gsf_infile_child_by_name(root, name);
  std::string out(static_cast<size_t>(gsf_input_size(in)), '\0');
  gsf_input_read(in, out.size(), reinterpret_cast<guint8*>(out.data()));
  g_object_unref(in);
  return out;
}

GsfInfile* GsfOpen() {
  GError* err = nullptr;
  GsfInput* src = gsf_input_stdio_new(g_file.c_str(), &err);
  GsfInfile* root = gsf_infile_msole_new(src, &err);
  g_object_unref(src);
  return root;
}

void StreamOurs(benchmark::State& state) {
  for (auto _ : state) {
    TStgManager m;
    if (!m.OpenRoot(g_file)) {
      state.SkipWithError("open failed");
      return;
    }
    benchmark::DoNotOptimize(ReadStorageStream(m, "Sample.bmp").size());
  }
}

void StreamGsf(benchmark::State& state) {
  for (auto _ : state) {
    GsfInfile* root = GsfOpen();
    benchmark::DoNotOptimize(GsfRead(root, "Sample.bmp").size());
    g_object_unref(root);
  }
}

void StreamGsfCat(benchmark::State& state) {
  std::vector<std::string> args = {"gsf", "cat", g_file, "Sample.bmp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gsf", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("gsf not found (apt-get install libgsf-bin)");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gsf cat failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void DocumentOurs(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap page;
    TPmdLayers layers{};
    ReadPmdDocument(g_file, page, layers);
    benchmark::DoNotOptimize(page.ScanLine(0));
  }
}

void DocumentGsf(benchmark::State& state) {
  for (auto _ : state) {
    GsfInfile* root = GsfOpen();
    const std::string bmp = UnpackPmdStream(GsfRead(root, "Sample.bmp"));
    const TIniDocument ini(UnpackPmdStream(GsfRead(root, "Save.ini")));
    g_object_unref(root);
    TBitmap page;
    TReadOnlyMemoryStream s(bmp.data(), static_cast<Int64>(bmp.size()));
    page.LoadFromStream(s);
    benchmark::DoNotOptimize(page.ScanLine(0));
    benchmark::DoNotOptimize(ini.Get("Main", "SaveVer"));
  }
}
}  // namespace

int main(int argc, char** argv) {
  zkbench::KeepFreedPages();
  char tmpl[] = "/tmp/zk-bench-pmd-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_file = std::string(tmpl) + "/page.pmd";
  WriteDocument();
  zkbench::PrintMachine(std::string("libgsf ") + std::to_string(libgsf_major_version) + "." +
                        std::to_string(libgsf_minor_version) + "." + std::to_string(libgsf_micro_version));
  zkbench::RegisterTimed("stream/Zelkor", StreamOurs);
  zkbench::RegisterTimed("stream/libgsf", StreamGsf);
  zkbench::RegisterTimed("stream/gsf cat", StreamGsfCat);
  zkbench::RegisterTimed("document/Zelkor", DocumentOurs);
  zkbench::RegisterTimed("document/libgsf", DocumentGsf);
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("libgsf", "aim 1.5 or below");
  zkbench::PrintRatiosToOurs(reporter);
  std::remove(g_file.c_str());
  ::rmdir(tmpl);
  return 0;
}
