// Two parts. First, in this process: the peak memory of refusing hostile size claims, each through the
// readers the viewer's open path uses for its type (PNG: the image service with the own PNG reader
// registered; GIF: the GIF image; BMP: the big bitmap, then the plain and the strict bitmap readers); aim
// at most 64 MB each.
// Second, with a viewer executable as argument (on an X server, e.g. scripts/with-xvfb): every hostile
// file and setting and the valid 16384 x 16384 pictures through the Release viewer, a fresh process each,
// timed from spawn until its window is mapped and its processor time has stood still for 0.4 s, with its
// peak memory (VmHWM) then, above the peak of a normal start. Aims: at most 100 MB above that and 2 s for
// every hostile row; at most 1.25 x the picture's 24-bit size for the valid ones (1.4 x for GIF and MAG).
//
//   bench_limits [<Zelkor executable> [row-name-substring]]

// libgsf (through GIO) before any Qt header: Qt defines "signals" as a macro.
#ifdef ZK_BENCH_GSF
#include <gsf/gsf.h>
#endif
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <jpeglib.h>

#include "bench/support/BenchSupport.h"
#include "bench/support/ProcessWindow.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "platform/graphics/ImageService.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/Units.h"

namespace {

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(int64_t v) {
  return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>((v >> 16) & 0xFFFF));
}

// A chunk with a CRC that need not match: the claims are refused before any CRC is checked.
std::string Chunk(const std::string& type, const std::string& data, uint32_t claimed) {
  return Be32(claimed) + type + data + Be32(0);
}

std::string Png(uint32_t w, uint32_t h, const std::string& after) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         Chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00\x00", 5), 13) + after;
}

std::string Gif(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," +
         Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string("\x00\x02\x00;", 4);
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

// The viewer on one file in its private home, its output thrown away.
pid_t StartQuietViewer(const std::string& home, const std::string& viewer, const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    zkbench::UseViewerHome(home);
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execl(viewer.c_str(), viewer.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace

int RefusalRows() {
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
    std::printf("  %-34s %5zu bytes  %-8s peak +%.1f MB\n", c.name, c.bytes.size(),
                opened ? "OPENED" : "refused", (peak - before) / 1024.0);
    std::remove(path.c_str());
  }
  ::rmdir(tmpl);
  return 0;
}

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A w x h screen holding one 1 x 1 frame with its pixel.
std::string GifScreenWithOnePixel(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," +
         Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

// An RLE8 BMP of 1 x rows that ends at once.
std::string TallRle8(int64_t rows) {
  const int off = 14 + 40 + 8;
  return "BM" + Le32(off + 2) + Le32(0) + Le32(off) + Le32(40) + Le32(1) + Le32(rows) + Le16(1) + Le16(8) +
         Le32(1) + Le32(2) + Le32(2835) + Le32(2835) + Le32(2) + Le32(0) +
         std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8) + std::string("\x00\x01", 2);
}

// An icon of `count` directory entries that all point at one 4 x 4 24-bit image.
std::string IconOfManyEntries(int count) {
  std::string image = Le32(40) + Le32(4) + Le32(8) + Le16(1) + Le16(24) + std::string(24, '\0');
  image += std::string(4 * 12, '\x7F') + std::string(4 * 4, '\0');
  std::string f = Le16(0) + Le16(1) + Le16(count);
  const int64_t offset = 6 + 16 * int64_t{count};
  for (int i = 0; i < count; ++i)
    f += std::string(8, '\0') + Le32(static_cast<int64_t>(image.size())) + Le32(offset);
  return f + image;
}

// An 8-bit picture of w x h whose rows differ, as a BMP file (bottom-up, a grey table).
std::string PaletteBmp(int w, int h) {
  const int64_t stride = (w + 3) / 4 * 4, off = 14 + 40 + 1024;
  std::string b = "BM" + Le32(off + stride * h) + Le32(0) + Le32(off) + Le32(40) + Le32(w) + Le32(h) +
                  Le16(1) + Le16(8) + Le32(0) + Le32(stride * h) + Le32(2835) + Le32(2835) + Le32(256) +
                  Le32(0);
  for (int i = 0; i < 256; ++i)
    b += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(255 - i), 0};
  b.reserve(static_cast<size_t>(off + stride * h));
  std::string row(static_cast<size_t>(stride), '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<char>((x / 64 + y / 64 + y) & 0xFF);
    b += row;
  }
  return b;
}

// A GIF of w x h, 256 colours, its LZW codes all literals of 9 bits with a clear code before the table
// would widen them: large, but valid for every decoder and quick to write.
std::string LiteralGif(int w, int h) {
  std::string g = "GIF89a" + Le16(w) + Le16(h) + std::string("\xF7\x00\x00", 3);
  for (int i = 0; i < 256; ++i)
    g += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
  g += "," + Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string("\x00\x08", 2);
  std::string codes;
  codes.reserve(static_cast<size_t>(int64_t{w} * h * 9 / 8 + 1024));
  uint32_t acc = 0;
  int nbits = 0, sinceClear = 0;
  auto put = [&](uint32_t code) {
    acc |= code << nbits;
    nbits += 9;
    while (nbits >= 8) {
      codes.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      nbits -= 8;
    }
  };
  put(256);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (sinceClear == 254) {
        put(256);
        sinceClear = 0;
      }
      put(static_cast<uint32_t>((x / 64 + y / 64 + y) & 0xFF));
      ++sinceClear;
    }
  put(257);
  if (nbits) codes.push_back(static_cast<char>(acc & 0xFF));
  g.reserve(g.size() + codes.size() + codes.size() / 255 + 16);
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    g.push_back(static_cast<char>(n));
    g.append(codes, at, n);
  }
  return g + std::string("\x00;", 2);
}

// A 64 x 48 photo-like JPEG.
std::string SmallJpeg() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 3; ++x) b.ScanLine(y)[x] = static_cast<Byte>(x * 3 + y * 5);
  const std::vector<Byte> j = EncodeJpegBgr(b, 90);
  return std::string(j.begin(), j.end());
}

// A grey JPEG of one block whose frame header declares w x h, padded by a comment to `size` bytes.
std::string JpegClaiming(int w, int h, size_t size) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long n = 0;
  jpeg_mem_dest(&c, &out, &n);
  c.image_width = c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.optimize_coding = TRUE;
  c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  unsigned char grey[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  while (c.next_scanline < 8) {
    JSAMPROW row = grey;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string j(reinterpret_cast<char*>(out), n);
  std::free(out);
  const size_t sof = j.find("\xFF\xC0");
  j[sof + 5] = static_cast<char>(h >> 8);
  j[sof + 6] = static_cast<char>(h);
  j[sof + 7] = static_cast<char>(w >> 8);
  j[sof + 8] = static_cast<char>(w);
  if (j.size() + 4 <= size) {
    const size_t pad = size - j.size() - 4;
    j.insert(2, "\xFF\xFE" + std::string{static_cast<char>((pad + 2) >> 8), static_cast<char>(pad + 2)} +
                    std::string(pad, ' '));
  }
  return j;
}

// A 1 x 1 PNG with `count` zTXt "parameters" texts, each inflating to just over the 16 MiB cap.
std::string PngOfOverCapTexts(int count) {
  auto crcChunk = [](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
  };
  auto deflate = [](const std::string& raw) {
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 9);
    out.resize(n);
    return out;
  };
  const std::string text = crcChunk(
      "zTXt", std::string("parameters\0\0", 12) + deflate(std::string((size_t{16} << 20) + 4096, 'a')));
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                    crcChunk("IHDR", Be32(1) + Be32(1) + std::string("\x08\x02\x00\x00\x00", 5));
  for (int i = 0; i < count; ++i) png += text;
  return png + crcChunk("IDAT", deflate(std::string("\0\x10\x20\x30", 4))) + crcChunk("IEND", "");
}

// An EMF of side x side pixels at 96 ppi: a red ellipse and a blue diagonal over the whole picture.
std::string EmfOfSide(int side) {
  const int64_t frame = (int64_t{side} * 2540 + 48) / 96;
  std::string records;
  auto rec = [&](int type, std::initializer_list<int64_t> params) {
    records += Le32(type) + Le32(8 + 4 * static_cast<int64_t>(params.size()));
    for (int64_t p : params) records += Le32(p);
  };
  rec(39, {1, 0, 0x0000FF, 0});  // a red solid brush
  rec(37, {1});                  // selected
  rec(42, {0, 0, side, side});   // the ellipse
  rec(27, {0, 0});               // move to
  rec(54, {side, side});         // line to
  rec(14, {0, 16, 20});          // end of file
  std::string head = Le32(1) + Le32(108) + Le32(0) + Le32(0) + Le32(side - 1) + Le32(side - 1) + Le32(0) +
                     Le32(0) + Le32(frame) + Le32(frame) + Le32(0x464D4520) + Le32(0x10000);
  head += Le32(108 + static_cast<int64_t>(records.size())) + Le32(7) + Le16(2) + Le16(0) + Le32(0) + Le32(0) +
          Le32(0) + Le32(1920) + Le32(1080) + Le32(508) + Le32(286) + std::string(12, '\0') + Le32(508000) +
          Le32(285750);
  return head + records;
}

// A plain WMF whose window extent is side x side: a red ellipse over the whole picture.
std::string WmfOfSide(int side) {
  std::string records;
  auto rec = [&](int function, std::initializer_list<int> params) {
    records += Le32(3 + static_cast<int64_t>(params.size())) + Le16(function);
    for (int p : params) records += Le16(p);
  };
  rec(0x020B, {0, 0});                  // window origin
  rec(0x020C, {side, side});            // window extent
  rec(0x02FC, {0, 0x00FF, 0x0000, 0});  // a red solid brush
  rec(0x012D, {0});                     // selected
  rec(0x0418, {side, side, 0, 0});      // the ellipse
  rec(0x0000, {});                      // end of file
  const int64_t words = 9 + static_cast<int64_t>(records.size()) / 2;
  return Le16(1) + Le16(9) + Le16(0x300) + Le32(words) + Le16(1) + Le32(7) + Le16(0) + records;
}

// A 1 x 1 GIF whose frame follows a chain of `comments` comment extensions of one byte, or one comment of
// `subBlocks` one-byte sub-blocks.
std::string GifChain(int comments, int subBlocks) {
  std::string g = "GIF89a" + Le16(1) + Le16(1) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
  g.reserve(g.size() + size_t(comments) * 5 + size_t(subBlocks) * 2 + 64);
  for (int i = 0; i < comments; ++i) g += std::string("!\xFE\x01x\x00", 5);
  if (subBlocks > 0) {
    g += "!\xFE";
    for (int i = 0; i < subBlocks; ++i) g += std::string("\x01x", 2);
    g.push_back('\0');
  }
  return g + "," + Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

#ifdef ZK_BENCH_GSF
// A length-prefixed zlib stream as the print manager packs one.
std::string Pack(const std::string& bytes) {
  uLongf n = compressBound(bytes.size());
  std::string out(4 + n, '\0');
  const uint32_t len = static_cast<uint32_t>(bytes.size());
  std::memcpy(out.data(), &len, 4);
  compress2(reinterpret_cast<Bytef*>(out.data() + 4), &n, reinterpret_cast<const Bytef*>(bytes.data()),
            bytes.size(), 1);
  out.resize(4 + n);
  return out;
}

void WritePmd(const std::string& path, const std::string& packedPreview) {
  gsf_init();
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  for (const auto& [name, data] :
       {std::pair<std::string, std::string>{"Sample.bmp", packedPreview},
        std::pair<std::string, std::string>{"Save.ini", Pack("[Main]\r\nSaveVer=3\r\n")}}) {
    GsfOutput* out = gsf_outfile_new_child(root, name.c_str(), FALSE);
    gsf_output_write(out, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(out);
    g_object_unref(out);
  }
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  g_object_unref(sink);
}
#endif

long ProcKb(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

struct ViewerRun {
  double seconds = -1;  // -1: no settled window within the time allowed
  long peakKb = 0;
  bool exited = false;
};

// One viewer process on file with the settings text: spawn, wait for a mapped window and 0.4 s without
// processor time (60 s at most), then its peak; the process is killed afterwards.
ViewerRun RunViewer(Display* d, const std::string& viewer, const std::string& home, const std::string& file,
                    const std::string& settings) {
  zkbench::FreshViewerHome(home);
  WriteBytes(home + "/config/Zelkor/Zelkor.ini", settings);
  std::fflush(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = StartQuietViewer(home, viewer, file);
  ViewerRun r;
  long lastTicks = -1;
  auto lastChange = t0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
    usleep(20000);
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      r.exited = true;
      return r;
    }
    const long ticks = zkbench::CpuTicks(pid);
    const auto now = std::chrono::steady_clock::now();
    if (ticks > lastTicks + 1) {  // a tick or two is the idle timers' work
      lastTicks = ticks;
      lastChange = now;
      continue;
    }
    if (now - lastChange >= std::chrono::milliseconds(400) &&
        zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid))) {
      r.seconds = std::chrono::duration<double>(lastChange - t0).count();
      break;
    }
  }
  r.peakKb = ProcKb(pid, "VmHWM:");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return r;
}

// Seconds from SIGTERM to the end of a viewer process started on file, the signal sent `delay` seconds
// after the spawn (while it loads); -1 when it had ended before the signal.
double SecondsToStop(const std::string& viewer, const std::string& home, const std::string& file,
                     double delay) {
  zkbench::FreshViewerHome(home);
  WriteBytes(home + "/config/Zelkor/Zelkor.ini", "[Zelkor]\r\n");
  std::fflush(nullptr);
  const pid_t pid = StartQuietViewer(home, viewer, file);
  usleep(static_cast<useconds_t>(delay * 1e6));
  if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
  kill(pid, SIGTERM);
  const auto t0 = std::chrono::steady_clock::now();
  while (waitpid(pid, nullptr, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    usleep(2000);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// SIGTERM during each long loop of a load: the slowest end over signals sent at several moments of it.
void StopRows(const std::string& viewer, const std::string& dir, const std::string& only) {
  struct Row {
    const char* name;
    std::function<std::string()> make;
    const char* ext;
  };
  std::vector<Row> rows = {
      {"BMP strips: RLE8 1 x 268,435,456", [] { return TallRle8(int64_t{1} << 28); }, ".bmp"},
      {"metafile playback: EMF 8164^2", [] { return EmfOfSide(8164); }, ".emf"},
      {"PNG text inflate: 25 zTXt over the cap", [] { return PngOfOverCapTexts(25); }, ".png"},
      {"GIF chain: 1 M comment extensions", [] { return GifChain(1 << 20, 0); }, ".gif"},
      {"GIF chain: 4 M sub-blocks", [] { return GifChain(0, 4 << 20); }, ".gif"},
#ifdef ZK_BENCH_GSF
      {"PMD inflate: a preview of 432 MB",
       [&] {
         const int side = 12000;
         const int64_t row = int64_t{side} * 3, bytes = row * side;
         std::string bmp = "BM" + Le32(54 + bytes) + Le32(0) + Le32(54) + Le32(40) + Le32(side) + Le32(side) +
                           Le16(1) + Le16(24) + Le32(0) + Le32(bytes) + Le32(2835) + Le32(2835) + Le32(0) +
                           Le32(0);
         bmp.resize(static_cast<size_t>(54 + bytes), '\0');
         WritePmd(dir + "/stop.pmd", Pack(bmp));
         return std::string();
       },
       ".pmd"},
#endif
  };
  std::printf(
      "SIGTERM during a load: seconds to the end of the process, slowest of signals sent 0.3 to 2.4 s "
      "after the spawn; aim at most 0.5 s\n");
  for (const Row& row : rows) {
    if (!only.empty() && std::string(row.name).find(only) == std::string::npos) continue;
    const std::string file = dir + "/stop" + row.ext;
    const std::string bytes = row.make();
    if (!bytes.empty()) WriteBytes(file, bytes);
    double worst = 0;
    int signalled = 0;
    for (double delay : {0.3, 0.6, 0.9, 1.2, 1.8, 2.4}) {
      const double t = SecondsToStop(viewer, dir + "/home", file, delay);
      if (t < 0) continue;
      ++signalled;
      worst = std::max(worst, t);
    }
    std::printf("  %-40s %5.2f s (%d signals) %s\n", row.name, worst, signalled,
                worst <= 0.5 ? "ok" : "FAILS");
    std::fflush(stdout);
    std::remove(file.c_str());
  }
}

int ViewerRows(const std::string& viewer, const std::string& only) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "bench_limits: no X display (run it under scripts/with-xvfb)\n");
    return 1;
  }
  char tmpl[] = "/tmp/zk-bench-limits-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, home = dir + "/home";
  const std::string plain = "[Zelkor]\r\n";
  constexpr int kSide = 16384;
  constexpr double kPictureMb = 3.0 * kSide * kSide / (1 << 20);
  struct Row {
    const char* name;
    std::function<std::string()> make;  // the file's bytes
    const char* ext;
    std::string settings;
    double validAim;   // 0: hostile row
    int side = kSide;  // of the valid row's square picture
  };
  std::string bigSettings = "[Zelkor]\r\n";
  for (int i = 0; bigSettings.size() < (size_t{60} << 20); ++i)
    bigSettings += "FillerKey" + std::to_string(i) + "=a value that fills the settings file\r\n";
  std::vector<Row> rows = {
      {"normal start, 2 x 2 BMP", [] { return PaletteBmp(2, 2); }, ".bmp", plain, 0},
      {"ICO, 65,535 entries", [] { return IconOfManyEntries(65535); }, ".ico", plain, 0},
      {"GIF screen 24000 x 24000, 1 x 1 frame", [] { return GifScreenWithOnePixel(24000, 24000); }, ".gif",
       plain, 0},
      {"GIF screen 36000 x 36000, 1 x 1 frame", [] { return GifScreenWithOnePixel(36000, 36000); }, ".gif",
       plain, 0},
      {"RLE8 BMP 1 x 268,435,456", [] { return TallRle8(int64_t{1} << 28); }, ".bmp", plain, 0},
#ifdef ZK_BENCH_GSF
      {"PMD stream inflating to 1 GB",
       [&] {
         WritePmd(dir + "/row.pmd", Pack(PaletteBmp(2, 2) + std::string((size_t{1} << 30) - 1200, '\0')));
         return std::string();
       },
       ".pmd", plain, 0},
#endif
      {"PNG 1 x 1, 25 zTXt of just over 16 MB", [] { return PngOfOverCapTexts(25); }, ".png", plain, 0},
      {"GIF 1 x 1 after 1 M comment extensions", [] { return GifChain(1 << 20, 0); }, ".gif", plain, 0},
      {"GIF 1 x 1 after a comment of 4 M sub-blocks", [] { return GifChain(0, 4 << 20); }, ".gif", plain, 0},
      {"BtnZoom=50000", [] { return PaletteBmp(2, 2); }, ".bmp", plain + "BtnZoom=50000\r\n", 0},
      {"BtnZoom=200000", [] { return PaletteBmp(2, 2); }, ".bmp", plain + "BtnZoom=200000\r\n", 0},
      {"60 MB settings file", [] { return PaletteBmp(2, 2); }, ".bmp", bigSettings, 0},
      {"64 x 48 JPEG, next a 299-byte 16384^2 one",
       [&] {
         WriteBytes(dir + "/row~next.jpg", JpegClaiming(kSide, kSide, 299));
         return SmallJpeg();
       },
       ".jpg", plain, 0},
      {"valid EMF 8164^2", [] { return EmfOfSide(8164); }, ".emf", plain, 1.4, 8164},
      {"valid WMF 8191^2", [] { return WmfOfSide(8191); }, ".wmf", plain, 1.4, 8191},
      {"valid 16384^2 GIF", [] { return LiteralGif(kSide, kSide); }, ".gif", plain, 1.4},
      {"valid 16384^2 8-bit BMP", [] { return PaletteBmp(kSide, kSide); }, ".bmp", plain, 1.25},
      {"valid 16384^2 MAG",
       [&] {
         const std::string bmp = PaletteBmp(kSide, kSide);
         TReadOnlyMemoryStream in(bmp.data(), static_cast<Int64>(bmp.size()));
         TBitmap b;
         b.LoadFromStream(in);
         TMAGImage mag;
         mag.Assign(&b);
         mag.SaveToFile(dir + "/row.mag");
         return std::string();
       },
       ".mag", plain, 1.4},
#ifdef ZK_BENCH_GSF
      {"valid 16384^2 PMD",
       [&] {
         WritePmd(dir + "/row.pmd", Pack(PaletteBmp(kSide, kSide)));
         return std::string();
       },
       ".pmd", plain, 1.25},
#endif
  };
  zkbench::PrintMachine();
  std::printf("viewer rows: seconds from spawn to a settled window, peak (VmHWM) above a normal start\n");
  std::printf(
      "aims: hostile rows at most 100 MB and 2 s; valid 16384^2 rows at most 1.25 x the picture's 24-bit "
      "size "
      "(%.0f MB; 1.4 x for GIF and MAG)\n",
      kPictureMb);
  long baseKb = 0;
  for (const Row& row : rows) {
    if (!only.empty() && std::string(row.name).find(only) == std::string::npos && baseKb) continue;
    const std::string file = dir + "/row" + row.ext;
    const std::string bytes = row.make();
    if (!bytes.empty()) WriteBytes(file, bytes);
    const ViewerRun r = RunViewer(d, viewer, home, file, row.settings);
    std::remove(file.c_str());
    std::remove((dir + "/row~next.jpg").c_str());
    if (!baseKb) {
      baseKb = r.peakKb;
      std::printf("  %-40s %6.2f s  peak %.1f MB (the baseline)\n", row.name, r.seconds, r.peakKb / 1024.0);
      continue;
    }
    const double above = (r.peakKb - baseKb) / 1024.0;
    if (r.exited)
      std::printf("  %-40s exited before it settled\n", row.name);
    else if (r.seconds < 0)
      std::printf("  %-40s  > 60 s   peak +%.1f MB  FAILS\n", row.name, above);
    else if (row.validAim > 0) {
      const double pictureMb = 3.0 * row.side * row.side / (1 << 20);
      std::printf("  %-40s %6.2f s  peak +%.1f MB = %.2f x picture (aim %.2f) %s\n", row.name, r.seconds,
                  above, above / pictureMb, row.validAim, above / pictureMb <= row.validAim ? "ok" : "FAILS");
    } else
      std::printf("  %-40s %6.2f s  peak +%.1f MB %s\n", row.name, r.seconds, above,
                  r.seconds <= 2 && above <= 100 ? "ok" : "FAILS");
    std::fflush(stdout);
  }
  StopRows(viewer, dir, only);
  std::system(("rm -rf '" + dir + "'").c_str());
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeViewerUnits();
  if (argc < 2) return RefusalRows();
  return ViewerRows(argv[1], argc > 2 ? argv[2] : "");
}
