// Hostile-shaped GIFs of about 1-4 MB: long chains of comment extensions, NETSCAPE application blocks,
// 1 x 1 frames and one-byte sub-blocks. Ours loads each through TGIFImage::LoadFromFile (the viewer's
// path: a buffered file stream, frames, extensions, progress) and frees it; giflib opens the same file
// with DGifOpenFileName and keeps everything with DGifSlurp, then closes it. One thread each. Prints the
// ratios ours / giflib; the aim is at most 2.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/gif/GiflibPeer.h"
#include "bench/support/BenchSupport.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"

namespace {

using Bytes = std::vector<Byte>;

void Put(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(static_cast<Byte>(v));
}

Bytes Header() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put(b, {1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  return b;
}

// A 1 x 1 frame of index 1: code size 2, codes clear, 1, end in one sub-block.
void TinyFrame(Bytes& b) { Put(b, {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0}); }

struct Chain {
  const char* name;
  std::string path;
  size_t size;
};

std::vector<Chain>& Chains() {
  static std::vector<Chain> chains = [] {
    char folder[] = "/tmp/zk-gifchain-XXXXXX";
    if (!mkdtemp(folder)) std::perror("mkdtemp");
    std::vector<Chain> out;
    auto write = [&](const char* name, const Bytes& b) {
      const std::string path = std::string(folder) + "/" + name + ".gif";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
      out.push_back({name, path, b.size()});
    };
    Bytes b = Header();
    for (int i = 0; i < 200000; ++i) Put(b, {'!', 0xFE, 1, 'x', 0});
    TinyFrame(b);
    b.push_back(';');
    write("Comments", b);
    b = Header();
    for (int i = 0; i < 100000; ++i)
      Put(b, {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    TinyFrame(b);
    b.push_back(';');
    write("AppBlocks", b);
    b = Header();
    for (int i = 0; i < 100000; ++i) TinyFrame(b);
    b.push_back(';');
    write("TinyFrames", b);
    b = Header();
    Put(b, {'!', 0xFE});
    for (int i = 0; i < 2000000; ++i) Put(b, {1, 'c'});
    b.push_back(0);
    TinyFrame(b);
    b.push_back(';');
    write("SubBlocks", b);
    return out;
  }();
  return chains;
}

void LoadOurs(benchmark::State& state, const Chain& c) {
  for (auto _ : state) {
    TGIFImage image;
    image.LoadFromFile(c.path);
    if (image.Frames().GetItemCount() < 1) state.SkipWithError("no frame");
  }
}

#ifdef ZK_PEER_GIFLIB
void LoadGiflib(benchmark::State& state, const Chain& c) {
  for (auto _ : state) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(c.path.c_str(), &err);
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) state.SkipWithError("giflib");
    if (gif) DGifCloseFile(gif, &err);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  zkbench::PrintMachine();
  zkbench::PrintGiflibVersion();
  InitializeGIFUnit();
  for (const Chain& c : Chains()) {
    std::printf("%s: %zu bytes\n", c.name, c.size);
    zkbench::RegisterTimed(std::string("Load") + c.name + "/Zelkor",
                           [&c](benchmark::State& s) { LoadOurs(s, c); });
#ifdef ZK_PEER_GIFLIB
    zkbench::RegisterTimed(std::string("Load") + c.name + "/giflib",
                           [&c](benchmark::State& s) { LoadGiflib(s, c); });
#endif
  }
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("giflib", "the same file, read from disk (page cache); aim: at most 2");
  zkbench::PrintRatiosToOurs(reporter);
  for (const Chain& c : Chains()) {
    std::remove(c.path.c_str());
    const std::string folder = c.path.substr(0, c.path.rfind('/'));
    rmdir(folder.c_str());
  }
  return 0;
}
