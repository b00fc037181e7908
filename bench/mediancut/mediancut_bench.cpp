// Median-cut quantising of a 24-megapixel photo to 256 colours, against ImageMagick's "-colors 256"
// without dithering and pngquant without dithering, timed in the same run. The peers are separate
// processes, so their times include reading and writing their files; ImageMagick's plain read and write
// of the same files is timed too and taken off for the adjusted ratio. Peers run single-threaded, as we do.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QtGlobal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "imaging/MedianCut/MedianCut.h"

// Draws a synthetic landscape into memory once, saves it as PPM and PNG in a temporary folder, and
// hands the bitmap to MedianCutQuantize in this process and the files to the peer programs in
// child processes. The picture and files must exist before the benchmarks run. The reporter keeps
// the measured times, from which main prints speed ratios beside a PSNR for each result, so that
// speed can be weighed against quality. The peers' output files are read back for that PSNR, so
// the folder is deleted last.
extern char** environ;

namespace {

// The ridge and the lake scale with this size, but the sun's centre and the noise cells are in
// fixed pixels, so a much smaller picture would lose the sun and look coarser.
constexpr int kWidth = 6000, kHeight = 4000;
// Set once in main before any benchmark runs; the timed code and Psnr both read it, so it must
// stay unchanged.
std::unique_ptr<TBitmap> g_photo;
std::string g_dir;

// Smooth value noise in 0..1 with the given cell size.
double Noise(int x, int y, int cell, std::uint32_t seed) {
  // The cell index picks the four corner values and the remainder gives the position between them:
  // x = 500 with cell 400 is cell 1, a quarter of the way across.
  const int cx = x / cell, cy = y / cell;
  const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
  auto v = [&](int i, int j) { return (zkbench::PixelHash(cx + i, cy + j, seed) & 0xFFFF) / 65535.0; };
  // Smoothstep weights have zero slope at both ends, so neighbouring cells meet without visible
  // creases; 0.25 becomes 0.15625 and 0.5 stays 0.5.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return (v(0, 0) * (1 - sx) + v(1, 0) * sx) * (1 - sy) + (v(0, 1) * (1 - sx) + v(1, 1) * sx) * sy;
}

// Adding 0.5 before the cast rounds to nearest. Values just under 255 reach at most 255.5, which
// still truncates to 255, so the cast cannot overflow a byte.
Byte Clamp(double v) { return static_cast<Byte>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// A landscape: graded sky with a sun and clouds, textured hills, a lake, and sensor noise.
std::unique_ptr<TBitmap> MakePhoto() {
  auto bmp = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
  for (int y = 0; y < kHeight; ++y) {
    Byte* p = bmp->ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      double r, g, b;
      // The two sines move the skyline between 42 % and 58 % of the height, rows 1680 to 2320, so
      // the lake, which starts below row 3000, never meets the sky.
      const double ridge = kHeight * (0.5 + 0.05 * std::sin(x / 700.0) + 0.03 * std::sin(x / 211.0 + 1));
      if (y < ridge) {
        const double t = double(y) / ridge;
        r = 70 + 130 * t, g = 120 + 100 * t, b = 200 + 40 * t;
        const double dx = x - 4500, dy = y - 800, d = std::sqrt(dx * dx + dy * dy);
        // Full glow inside a radius of 300 pixels, then exponential decay: at distance 700 the
        // factor is exp(-1), about 0.37. It starts at 1 on the rim, so the disc has no hard edge.
        const double glow = d < 300 ? 1 : std::exp(-(d - 300) / 400);
        r += (255 - r) * glow, g += (245 - g) * glow, b += (215 - b) * glow * 0.8;
        // Noise below 0.55 leaves clear sky; 0.75 gives 0.5, halfway to the cloud colour. The peak
        // is 1.125, a slight overshoot that Clamp absorbs.
        const double cloud = std::max(0.0, Noise(x, y, 400, 1) * 0.7 + Noise(x, y, 90, 2) * 0.3 - 0.55) * 2.5;
        r += (235 - r) * cloud, g += (235 - g) * cloud, b += (240 - b) * cloud;
      } else if (x < kWidth * 0.4 && y > kHeight * 0.75) {
        const double w = Noise(x, y, 30, 3);
        r = 30 + 40 * w, g = 60 + 50 * w, b = 110 + 60 * w;
      } else {
        const double n = Noise(x, y, 500, 4) * 0.5 + Noise(x, y, 60, 5) * 0.35 + Noise(x, y, 7, 6) * 0.15;
        const double dry = Noise(x, y, 900, 7);
        r = 50 + 90 * n * dry + 40 * (1 - n), g = 80 + 90 * n, b = 30 + 40 * n;
        // Hills are darkest at the ridge, at 0.6, and approach full brightness at the bottom row.
        const double shade = 0.6 + 0.4 * (y - ridge) / (kHeight - ridge);
        r *= shade, g *= shade, b *= shade;
      }
      // One grain value serves all three channels, so it shifts brightness rather than hue. It
      // also breaks up the smooth gradients, giving the quantisers many distinct colours to
      // reduce.
      const int grain = int(zkbench::PixelHash(x, y, 9) % 9) - 4;
      p[0] = Clamp(b + grain), p[1] = Clamp(g + grain), p[2] = Clamp(r + grain);
    }
  }
  return bmp;
}

// Binary PPM wants packed RGB rows with no padding, while the bitmap holds BGR, so each row is
// reordered in a buffer of exactly three bytes per pixel.
void WritePpm(const TBitmap& bmp, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << bmp.GetWidth() << " " << bmp.GetHeight() << "\n255\n";
  std::vector<char> row(3 * size_t(bmp.GetWidth()));
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    const Byte* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.GetWidth(); ++x)
      row[3 * x] = p[3 * x + 2], row[3 * x + 1] = p[3 * x + 1], row[3 * x + 2] = p[3 * x];
    f.write(row.data(), std::streamsize(row.size()));
  }
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  // The <= lets the loop end by itself: the last entry sets end to the string's size, and start
  // then becomes one more than that.
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a peer with an argument vector (never a shell); false when it could not run or failed.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the spawn call; the list must end in a
  // null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded, so a peer's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A peer killed by a signal counts as failed, as does a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first line a peer prints for its version option; empty when it cannot run.
std::string FirstLine(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Standard error goes into the same pipe, so a version printed there is caught too.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or the read loop below would never see the end of the
  // pipe. This also ends the loop at once when the spawn failed.
  close(fds[1]);
  std::string text;
  char buf[4096];
  // The pipe is drained before waiting; a child blocked on a full pipe would otherwise never exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  if (rc != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return text.substr(0, text.find('\n'));
}

void TimePeer(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Run(args)) {
      state.SkipWithError("peer failed");
      break;
    }
    // The rows using this function are registered with UseManualTime, so this wall-clock time from
    // spawn to exit is what gets reported.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_MedianCutQuantize(benchmark::State& state) {
  for (auto _ : state) {
    // The result is freed within each iteration, so its release is part of the measured time.
    std::unique_ptr<TBitmap> out(MedianCutQuantize(g_photo.get(), 8));
    benchmark::DoNotOptimize(out->ScanLine(0));
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Peak signal-to-noise ratio of an image of the photo's size against the photo (RGB32 pixels).
double Psnr(const QImage& img) {
  // An output file that could not be loaded gives an image of width 0 and so ends here with 0 dB.
  if (img.width() != kWidth || img.height() != kHeight) return 0;
  const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < kHeight; ++y) {
    const Byte* p = g_photo->ScanLine(y);
    const QRgb* q = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const double dr = p[2] - qRed(q[x]), dg = p[1] - qGreen(q[x]), db = p[0] - qBlue(q[x]);
      sum += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = sum / (3.0 * kWidth * kHeight);
  // Identical pictures would divide by zero, so 99 stands in for infinity. A mean squared error of
  // 65.025 gives 10 * log10(1000) = 30 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/zk-mediancut-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  g_photo = MakePhoto();
  const std::string ppm = g_dir + "/photo.ppm", png = g_dir + "/photo.png";
  WritePpm(*g_photo, ppm);
  // Quality 100 makes Qt write the PNG uncompressed, which keeps decompression from weighing on
  // pngquant's time.
  g_photo->ToQImage().convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(png), "PNG", 100);
  // Children inherit these limits through environ, so they must be set before the first peer
  // starts.
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  setenv("OMP_NUM_THREADS", "1", 1);

  benchmark::RegisterBenchmark("MedianCutQuantize/24Mpx", BM_MedianCutQuantize)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  const bool haveMagick = OnPath("convert"), havePngquant = OnPath("pngquant");
  const std::string imOut = g_dir + "/im.ppm", pqOut = g_dir + "/pq.png";
  if (haveMagick) {
    benchmark::RegisterBenchmark("ImageMagick/colors256_nodither", TimePeer,
                                 std::vector<std::string>{"convert", ppm, "+dither", "-colors", "256", imOut})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImageMagick/read_write_only", TimePeer,
                                 std::vector<std::string>{"convert", ppm, g_dir + "/copy.ppm"})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  if (havePngquant)
    benchmark::RegisterBenchmark(
        "pngquant/256_nofs", TimePeer,
        std::vector<std::string>{"pngquant", "--force", "--nofs", "--output", pqOut, "256", png})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

  benchmark::AddCustomContext("compiler", __VERSION__);
  benchmark::AddCustomContext("Qt", qVersion());
  if (haveMagick) benchmark::AddCustomContext("ImageMagick", FirstLine({"convert", "-version"}));
  if (havePngquant) benchmark::AddCustomContext("pngquant", FirstLine({"pngquant", "--version"}));

  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double ours = reporter.Seconds("MedianCutQuantize/24Mpx");
  std::printf("\n24-megapixel photo to 256 colours, no dithering, one thread\n");
  if (ours > 0) {
    // The timed results were discarded, so the picture is quantised once more, untimed, to measure
    // its quality.
    std::unique_ptr<TBitmap> out(MedianCutQuantize(g_photo.get(), 8));
    std::printf("  ours                  %8.1f ms   PSNR %.2f dB\n", ours * 1e3, Psnr(out->ToQImage()));
  }
  if (!haveMagick) std::printf("  ImageMagick           not installed (apt-get install imagemagick)\n");
  const double im = reporter.Seconds("ImageMagick/colors256_nodither"),
               imIo = reporter.Seconds("ImageMagick/read_write_only");
  if (ours > 0 && im > 0) {
    std::printf("  ImageMagick -colors   %8.1f ms   PSNR %.2f dB   peer/ours %.1fx", im * 1e3,
                Psnr(QImage(QString::fromStdString(imOut))), im / ours);
    // With 900 ms in all, 300 ms for plain read and write and 200 ms for ours, the line shows 4.5x
    // and then 3.0x. The check avoids a zero or negative ratio when noise makes the plain copy the
    // slower one.
    if (imIo > 0 && im > imIo) std::printf("   without its file I/O %.1fx", (im - imIo) / ours);
    std::printf("\n");
  }
  if (!havePngquant) std::printf("  pngquant              not installed (apt-get install pngquant)\n");
  const double pq = reporter.Seconds("pngquant/256_nofs");
  if (ours > 0 && pq > 0)
    std::printf("  pngquant --nofs       %8.1f ms   PSNR %.2f dB   peer/ours %.1fx (with its PNG I/O)\n",
                pq * 1e3, Psnr(QImage(QString::fromStdString(pqOut))), pq / ours);
  // With an error code, a failed clean-up does not throw after the results are printed.
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
