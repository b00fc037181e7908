// Peak memory of refusing hostile files, each through the readers the viewer's open path uses for its
// type (PNG: the image service with the own PNG reader registered; GIF: the GIF image; BMP: the big
// bitmap, then the plain and the strict bitmap readers). For every file the process's high-water mark
// is reset, the file opened, and VmHWM above the VmRSS before it printed. Aim: at most 64 MB each.
// Memory only: nothing here is timed.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "bench/support/BenchSupport.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/graphics/ImageService.h"
#include "viewer/Units.h"

namespace {

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(int64_t v) { return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>((v >> 16) & 0xFFFF)); }

// A chunk with a CRC that need not match: the claims are refused before any CRC is checked.
std::string Chunk(const std::string& type, const std::string& data, uint32_t claimed) {
  return Be32(claimed) + type + data + Be32(0);
}

std::string Png(uint32_t w, uint32_t h, const std::string& after) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         Chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00\x00", 5), 13) + after;
}

std::string Gif(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," + Le16(0) +
         Le16(0) + Le16(w) + Le16(h) + std::string("\x00\x02\x00;", 4);
}

std::string Bmp(int w, int h) {
  return "BM" + Le32(58) + Le32(0) + Le32(54) + Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(24) + Le32(0) +
         Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(4, '\0');
}

bool OpenBmp(const std::string& path) {
  try {
    TBigBitmap big;
    big.LoadFromFile(path);
    return true;
  } catch (const Exception&) {
  }
  try {
    TBitmap plain;
    plain.LoadFromFile(path);
    return true;
  } catch (const Exception&) {
  }
  try {
    TBitmapEx strict;
    strict.LoadFromFile(path);
    return true;
  } catch (const Exception&) {
  }
  return false;
}

bool OpenGif(const std::string& path) {
  try {
    TGIFImage gif;
    gif.LoadFromFile(path);
    return !gif.Empty();
  } catch (const Exception&) {
    return false;
  }
}

bool OpenPng(const std::string& path) {
  TBitmap out;
  return LoadImageAs24Bit(path, out);
}

}  // namespace

int main() {
  InitializeViewerUnits();
  char tmpl[] = "/tmp/zk-bench-limits-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  struct Case {
    const char* name;
    std::string bytes;
    std::function<bool(const std::string&)> open;
  };
  std::string text = Png(8, 8, Chunk("iTXt", std::string(400, 'x'), 1u << 30));
  const Case cases[] = {
      {"png, iTXt claiming 1 GiB", text, OpenPng},
      {"png header only, 20000 x 20000", Png(20000, 20000, Chunk("IEND", "", 0)), OpenPng},
      {"png header only, 16000 x 16000", Png(16000, 16000, Chunk("IEND", "", 0)), OpenPng},
      {"gif header only, 20000 x 20000", Gif(20000, 20000), OpenGif},
      {"gif header only, 16000 x 16000", Gif(16000, 16000), OpenGif},
      {"bmp header only, 20000 x 20000", Bmp(20000, 20000), OpenBmp},
      {"bmp header only, 16000 x 16000", Bmp(16000, 16000), OpenBmp},
  };
  zkbench::PrintMachine();
  std::printf("peak memory of each refusal above the process's size before it; aim: at most 64 MB\n");
  for (const Case& c : cases) {
    const std::string path = dir + "/hostile";
    std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    ::malloc_trim(0);
    zkbench::ResetPeak();
    const long before = zkbench::StatusKb("VmRSS:");
    const bool opened = c.open(path);
    const long peak = zkbench::StatusKb("VmHWM:");
    std::printf("  %-34s %5zu bytes  %-8s peak +%.1f MB\n", c.name, c.bytes.size(), opened ? "OPENED" : "refused",
                (peak - before) / 1024.0);
    std::remove(path.c_str());
  }
  ::rmdir(tmpl);
  return 0;
}
