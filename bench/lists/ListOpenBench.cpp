// Opening the file list and the chooser strip through the Release viewer as the user meets it, over a
// 6000 x 4000 PNG against over a 600 x 400 one (the same noisy gradient). Each run is a fresh viewer on
// a private X server (e.g. scripts/with-xvfb): once its window has settled, the menu item is clicked
// through the viewer's test hook, then the times until the list's window is viewable ("window") and until
// its title carries the previewed picture ("preview": the list sets it as the preview is drawn) are
// read from X; the chooser sets its title before its middle panel arrives, so its "preview" is the first
// time the picture's colours show down the window's middle. Big and small runs alternate. Aim: big <=
// 1.5 x small.
//
//   bench_list_open <Zelkor executable> [runs]

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/ProcessWindow.h"
// After it: Xlib's macros.
#include <X11/Xutil.h>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WritePicture(const std::string& path, int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  std::mt19937 noise(3);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    const int red = 255 * (h - 1 - y) / std::max(1, h - 1), blue = 255 - red;
    for (int x = 0; x < w; ++x) {
      const unsigned n = noise();
      row[3 * x] = static_cast<uchar>(std::clamp(red + static_cast<int>(n & 15) - 8, 0, 255));
      row[3 * x + 1] = static_cast<uchar>((n >> 4) & 15);
      row[3 * x + 2] = static_cast<uchar>(std::clamp(blue + static_cast<int>((n >> 8) & 15) - 8, 0, 255));
    }
  }
  img.save(QString::fromStdString(path));
}

std::string Title(Display* d, Window w) {
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

bool HasWindowTitled(Display* d, pid_t pid, const std::vector<std::string>& starts) {
  return zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid),
                                  [&](Window w, const XWindowAttributes&) {
                                    const std::string t = Title(d, w);
                                    for (const std::string& s : starts)
                                      if (t.rfind(s, 0) == 0) return true;
                                    return false;
                                  }) != 0;
}

// The picture shows somewhere down the middle column of the window: the gradient's middle is about
// half red and half blue with little green; panels and buttons are grey.
bool MiddleShowsPicture(Display* d, pid_t pid, const std::vector<std::string>& starts) {
  const Window w =
      zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid), [&](Window x, const XWindowAttributes&) {
        const std::string t = Title(d, x);
        for (const std::string& s : starts)
          if (t.rfind(s, 0) == 0) return true;
        return false;
      });
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(d, w, &a) || a.width < 2 || a.height < 2) return false;
  XImage* img = XGetImage(d, w, a.width / 2, 0, 1, static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return false;
  bool found = false;
  for (int y = 0; y < a.height && !found; ++y) {
    const unsigned long p = XGetPixel(img, 0, y);
    const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
              b = static_cast<int>(p & 0xFF);
    found = r > 70 && r < 190 && b > 70 && b < 190 && g < 40;
  }
  XDestroyImage(img);
  return found;
}

struct Times {
  double window = -1, preview = -1;
};

struct Item {
  const char* name;
  const char* id;
  std::vector<std::string> window, preview;
  bool byPixels;  // the title comes before the picture: the picture is looked for on the screen
};

Times RunOnce(Display* d, const std::string& viewer, const std::string& home, const std::string& picture,
              const Item& item) {
  zkbench::FreshViewerHome(home);
  const std::string click = home + "/click.txt";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    zkbench::UseViewerHome(home);
    ::setenv("ZK_TEST_CLICK_FILE", click.c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");  // this process draws its pictures offscreen; the viewer shows on X
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execl(viewer.c_str(), viewer.c_str(), picture.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Times t;
  auto stop = [&] {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  };
  // Settled: the viewer's window is up and its processor time stood still for 0.4 s.
  const auto start = Clock::now();
  long last = -1;
  auto change = start;
  for (;;) {
    usleep(20000);
    const auto now = Clock::now();
    if (now - start > std::chrono::seconds(30)) return stop(), t;
    const long ticks = zkbench::CpuTicks(pid);
    if (ticks > last + 1) {
      last = ticks;
      change = now;
      continue;
    }
    if (now - change >= std::chrono::milliseconds(400) &&
        zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid)))
      break;
  }
  std::ofstream(click) << item.id;
  const auto t0 = Clock::now();
  ::kill(pid, SIGUSR1);
  while (Clock::now() - t0 < std::chrono::seconds(30) && t.preview < 0) {
    usleep(5000);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (t.window < 0 && HasWindowTitled(d, pid, item.window)) t.window = s;
    if (t.window >= 0 &&
        (item.byPixels ? MiddleShowsPicture(d, pid, item.preview) : HasWindowTitled(d, pid, item.preview)))
      t.preview = s;
  }
  stop();
  return t;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <Zelkor executable> [runs]\n", argv[0]);
    return 2;
  }
  const std::string viewer = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  int qtArgc = 1;
  QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qtArgc, argv);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X server\n");
    return 1;
  }
  const std::string dir = zkbench::PrivateViewerHome("listopen");
  if (dir.empty()) return 1;
  fs::create_directories(dir + "/big");
  fs::create_directories(dir + "/small");
  const std::string big = dir + "/big/big.png", small = dir + "/small/small.png";
  WritePicture(big, 6000, 4000);
  WritePicture(small, 600, 400);

  const Item items[] = {
      {"file list", "N20", {"画像リスト - ", "画像ファイルリスト - "}, {"画像ファイルリスト - "}, false},
      {"chooser", "N19", {"読込中", "画像選択["}, {"画像選択["}, true},
  };
  zkbench::PrintMachine("Qt " QT_VERSION_STR);
  std::printf("open over a 6000 x 4000 PNG / over a 600 x 400 PNG, median of %d runs each, alternating\n",
              runs);
  std::printf("aim: big <= 1.5 x small\n");
  for (const Item& item : items) {
    std::vector<double> bw, bp, sw, sp;
    for (int r = 0; r < runs; ++r) {
      const Times b = RunOnce(d, viewer, dir + "/home", big, item);
      const Times s = RunOnce(d, viewer, dir + "/home", small, item);
      if (b.window >= 0) bw.push_back(b.window);
      if (b.preview >= 0) bp.push_back(b.preview);
      if (s.window >= 0) sw.push_back(s.window);
      if (s.preview >= 0) sp.push_back(s.preview);
    }
    const double w1 = Median(bw), w0 = Median(sw), p1 = Median(bp), p0 = Median(sp);
    std::printf("  %-9s window  big %.3f s  small %.3f s  ratio %.2f %s\n", item.name, w1, w0, w1 / w0,
                w1 <= 1.5 * w0 ? "met" : "FAILS");
    std::printf("  %-9s preview big %.3f s  small %.3f s  ratio %.2f %s\n", item.name, p1, p0, p1 / p0,
                p1 <= 1.5 * p0 ? "met" : "FAILS");
  }
  XCloseDisplay(d);
  fs::remove_all(dir);
  return 0;
}
