// Spawn to first painted image: a 24 MP JPEG, PNG (RGB and palette) and GIF (ours and ImageMagick's), shown
// fitted to the screen and at 100 %, by the viewer and by qimgv and feh where they are installed. Each run is
// a fresh process; the time runs from fork to the first poll (every 2 ms) that finds the picture's colour at
// the centre of the program's window, and the peak memory is the process's VmHWM at that moment. Prints the
// median of the runs per row and the ratios ours / peer.
//
// Usage (on an X server, e.g. scripts/with-xvfb): bench_open <path of the Zelkor executable> [runs]
// [formats, e.g. "gif" or "jpg,pal.png"; by default all of jpg, png, pal.png (a palette PNG), gif, im.gif
// (the GIF as ImageMagick writes it)]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bench/support/ProcessWindow.h"

namespace {
constexpr int kW = 6000, kH = 4000;  // 24 MP

// A green picture with noise in every channel, so the files compress like a photo rather than a flat
// colour; the probe knows it by its colour at any scale, and no viewer's background looks like it.
void FillPicture(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(kW, kH);
  std::mt19937 rng(7);
  for (int y = 0; y < kH; ++y) {
    Byte* p = b.ScanLine(y);
    for (int x = 0; x < kW; ++x, p += 3) {
      const unsigned r = rng();
      p[0] = static_cast<Byte>(70 + (r & 63));          // blue
      p[1] = static_cast<Byte>(150 + ((r >> 6) & 63));  // green
      p[2] = static_cast<Byte>(10 + ((r >> 12) & 63));  // red
    }
  }
}

bool LooksLikeThePicture(int r, int g, int b) { return g >= 120 && r <= 110 && b >= 40 && b <= 170; }

std::string Which(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

void WriteFiles(const std::string& dir) {
  TBitmap picture;
  FillPicture(picture);
  {
    const std::vector<Byte> jpeg = EncodeJpegBgr(picture, 90);
    std::ofstream(dir + "/big.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  {
    QImage img(kW, kH, QImage::Format_RGB888);
    for (int y = 0; y < kH; ++y) {
      const Byte* s = picture.ScanLine(y);
      uchar* d = img.scanLine(y);
      for (int x = 0; x < kW; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
      }
    }
    img.save(QString::fromStdString(dir + "/big.png"), "PNG");
  }
  {
    TGIFImage gif;
    gif.Assign(&picture);
    TFileStream out(dir + "/big.gif", fmCreate);
    gif.SaveToStream(out);
  }
  // A palette PNG and a GIF as ImageMagick writes them (from our 216-colour GIF, so no quantising).
  if (!Which("convert").empty()) {
    std::system(("convert " + dir + "/big.gif PNG8:" + dir + "/big.pal.png").c_str());
    std::system(("convert " + dir + "/big.gif " + dir + "/big.im.gif").c_str());
  } else {
    std::printf(
        "ImageMagick's convert is missing: no palette PNG and no ImageMagick GIF rows "
        "(apt-get install imagemagick)\n");
  }
}

// The picture's colour at the centre of the process's window, on the screen.
bool ShowsThePicture(Display* d, pid_t pid) {
  // Not the small helper windows some programs map first.
  const Window w = zkx11::FindProcessWindow(
      d, static_cast<unsigned long>(pid),
      [](Window, const XWindowAttributes& a) { return a.width > 50 && a.height > 50; });
  if (!w) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, a.root, a.width / 2, a.height / 2, &x, &y, &child);
  x = std::clamp(x, 0, DisplayWidth(d, DefaultScreen(d)) - 1);
  y = std::clamp(y, 0, DisplayHeight(d, DefaultScreen(d)) - 1);
  XImage* img = XGetImage(d, a.root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long p = XGetPixel(img, 0, 0);
  const bool shown =
      LooksLikeThePicture(static_cast<int>((p & img->red_mask) >> 16),
                          static_cast<int>((p & img->green_mask) >> 8), static_cast<int>(p & img->blue_mask));
  XDestroyImage(img);
  return shown;
}

long PeakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Run {
  double ms = -1;
  long peakKb = 0;
};

// One cold start: fork, exec, poll until the picture shows (30 s at most), then end the process.
Run TimeOne(Display* d, const std::vector<std::string>& argv, const std::function<void()>& prepare) {
  prepare();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);  // the child must not write out our buffered output
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execv(args[0], args.data());
    _exit(127);
  }
  Run r;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
    if (ShowsThePicture(d, pid)) {
      r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      r.peakKb = PeakKb(pid);
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return r;
    usleep(2000);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) usleep(10000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return r;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Whether a comma-separated list names the format exactly ("png" is not "pal.png").
bool Listed(const std::string& list, const std::string& name) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    if (list.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_open <Zelkor executable> [runs]\n");
    return 2;
  }
  const std::string zelkor = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string formats = argc > 3 ? argv[3] : "jpg,png,pal.png,gif,im.gif";
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  char tmpl[] = "/tmp/zk-open-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  WriteFiles(dir);
  // Each program gets its own settings; the viewer's hand-over to a viewer that shows the same picture
  // at 100 % is how it opens at 100 %.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  std::system(("mkdir -p " + dir + "/config/Zelkor " + dir + "/config/qimgv").c_str());
  unsetenv("QT_QPA_PLATFORM");

  const std::string qimgv = Which("qimgv"), feh = Which("feh");
  zkbench::PrintMachine("X server " + std::string(DisplayString(d)) + ", " + std::to_string(runs) +
                        " cold runs per row, median; files in the page cache");
  std::map<std::string, Run> rows;
  for (const char* ext : {"jpg", "png", "pal.png", "gif", "im.gif"}) {
    if (!Listed(formats, ext)) continue;
    const std::string file = dir + "/big." + ext;
    if (access(file.c_str(), R_OK) != 0) continue;
    for (bool fit : {true, false}) {
      const std::string task = std::string(ext) + (fit ? "/fit" : "/100%");
      struct Peer {
        std::string name;
        std::vector<std::string> argv;
        std::function<void()> prepare;
      };
      std::vector<Peer> peers;
      peers.push_back({"Zelkor", {zelkor, file}, [&] {
                         WriteText(dir + "/config/Zelkor/Zelkor.ini",
                                   fit ? "[Zelkor]\r\n"
                                       : "[Zelkor]\r\nCopyOpen=1\r\nCopyOpenLeft=-20\r\nCopyOpenTop=-20\r\n"
                                         "CopyOpenOldWidth=6000\r\nCopyOpenOldHeight=4000\r\n"
                                         "CopyOpenOldZoomMode=100\r\n");
                       }});
      if (!qimgv.empty())
        peers.push_back({"qimgv", {qimgv, file}, [&] {
                           // Its fit mode: 0 fits the window, 2 shows the original size.
                           WriteText(dir + "/config/qimgv/qimgv.conf",
                                     std::string("[General]\ndefaultFitMode=") + (fit ? "0" : "2") + "\n");
                         }});
      if (!feh.empty()) {
        std::vector<std::string> a = {feh};
        if (fit) a.push_back("--scale-down");
        a.push_back(file);
        peers.push_back({"feh", a, [] {}});
      }
      for (const Peer& p : peers) {
        std::vector<Run> got;
        for (int i = 0; i < runs; ++i) got.push_back(TimeOne(d, p.argv, p.prepare));
        std::sort(got.begin(), got.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
        const Run median = got[got.size() / 2];
        rows[task + "/" + p.name] = median;
        std::printf("%-10s %-7s %9.1f ms  peak %7ld KiB%s\n", task.c_str(), p.name.c_str(), median.ms,
                    median.peakKb, median.ms < 0 ? "  (never showed the picture)" : "");
        std::fflush(stdout);
      }
    }
  }
  std::printf("ratios, Zelkor / peer (below 1: Zelkor is faster or smaller)\n");
  for (const auto& [name, run] : rows) {
    const auto slash = name.rfind('/');
    const std::string task = name.substr(0, slash), who = name.substr(slash + 1);
    if (who == "Zelkor") continue;
    const auto ours = rows.find(task + "/Zelkor");
    if (ours == rows.end() || ours->second.ms < 0 || run.ms < 0) continue;
    std::printf("  %-10s vs %-6s time %.2f  peak memory %.2f\n", task.c_str(), who.c_str(),
                ours->second.ms / run.ms, static_cast<double>(ours->second.peakKb) / run.peakKb);
  }
  std::system(("rm -rf " + dir).c_str());
  XCloseDisplay(d);
  return 0;
}
