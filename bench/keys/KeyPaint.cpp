// Right pressed through XTest on a real X server, counted by what reaches the screen: the viewer against
// qimgv and feh where they are installed. Every picture of the folder is one of three colours in turn,
// so a poll of the window's centre (every 1 ms) tells the next picture from the one before it.
//
// Usage (on an X server, e.g. scripts/with-xvfb): bench_keypaint <Zelkor executable> <mode> [steps]
//   keys:   30 pictures of 4000 x 3000; a step is key-down to the next picture painted, taken 400 ms
//           after the last paint (a user looking at a picture); then Right held for 3 s at 30 repeats a
//           second: pictures painted while held, and peak memory.
//   folder: the same step in a folder of 10 and of 20,000 small pictures (400 x 300), and the viewer's
//           step in the 20,000 in time order.
//   first:  the first press after a start against the presses after it, over [steps] starts (4000 x
//           3000 pictures), each press taken once the program is idle.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "bench/support/ProcessWindow.h"

namespace {
using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Picture i is red, green or blue (i mod 3), with noise so that large files compress like a photo.
void WritePicture(const std::string& path, int index, int w, int h, bool noisy) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  std::mt19937 rng(static_cast<unsigned>(index));
  const int hot = 2 - index % 3;  // BGR order: red is byte 2
  for (int y = 0; y < h; ++y) {
    Byte* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const unsigned r = noisy ? rng() : 0;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<Byte>((c == hot ? 170 : 20) + ((r >> (6 * c)) & 63));
    }
  }
  const std::vector<Byte> jpeg = EncodeJpegBgr(b, 75);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
}

std::string PictureName(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/p%05d.jpg", i);
  return dir + name;
}

// The largest window of the process: not a small helper or a floating panel.
Window ProgramWindow(Display* d, pid_t pid) {
  Window best = 0;
  long bestArea = 40 * 40;
  zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid), [&](Window w, const XWindowAttributes& a) {
    if (static_cast<long>(a.width) * a.height > bestArea) {
      best = w;
      bestArea = static_cast<long>(a.width) * a.height;
    }
    return false;
  });
  return best;
}

// 0, 1, 2 for red, green, blue at the window's centre; -1 for anything else.
int ColourAtCentre(Display* d, Window w) {
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(d, w, &a)) return -1;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, a.root, a.width / 2, a.height / 2, &x, &y, &child);
  x = std::clamp(x, 0, DisplayWidth(d, DefaultScreen(d)) - 1);
  y = std::clamp(y, 0, DisplayHeight(d, DefaultScreen(d)) - 1);
  XImage* img = XGetImage(d, a.root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return -1;
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  const int r = static_cast<int>((p >> 16) & 255), g = static_cast<int>((p >> 8) & 255),
            b = static_cast<int>(p & 255);
  if (r > 140 && g < 110 && b < 110) return 0;
  if (g > 140 && r < 110 && b < 110) return 1;
  if (b > 140 && r < 110 && g < 110) return 2;
  return -1;
}

long PeakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void Key(Display* d, Window w, bool down) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Right), down ? True : False, CurrentTime);
  XSync(d, False);
}

struct Result {
  std::vector<double> steps;  // ms, key-down to the next picture painted
  int heldPainted = 0;        // pictures painted while Right was held
  long peakKb = 0;
  bool ok = false;
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Until the process has used no processor time for 200 ms (10 s at most): its work ahead is done.
void WaitUntilIdle(pid_t pid) {
  const auto start = Clock::now();
  long last = zkbench::CpuTicks(pid);
  auto still = Clock::now();
  while (MsSince(start) < 10000 && MsSince(still) < 200) {
    usleep(10000);
    const long now = zkbench::CpuTicks(pid);
    if (now != last) {
      last = now;
      still = Clock::now();
    }
  }
}

// Starts the program on the first picture, waits for it, takes the steps, then (hold > 0) holds Right.
// With idleFirst, each step waits until the program is idle as well.
Result Drive(Display* d, const std::vector<std::string>& argv, int steps, double holdSeconds,
             bool idleFirst = false) {
  Result res;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execv(args[0], args.data());
    _exit(127);
  }
  const auto start = Clock::now();
  Window w = 0;
  int shown = -1;
  while (MsSince(start) < 60000 && shown != 0) {
    if (!w) w = ProgramWindow(d, pid);
    shown = ColourAtCentre(d, w);
    usleep(2000);
  }
  if (shown == 0) {
    usleep(500000);  // let start-up work settle
    res.ok = true;
    for (int i = 0; i < steps && res.ok; ++i) {
      const int want = (shown + 1) % 3;
      if (idleFirst) WaitUntilIdle(pid);
      const auto t0 = Clock::now();
      Key(d, w, true);
      Key(d, w, false);
      while (ColourAtCentre(d, w) != want) {
        if (MsSince(t0) > 10000) {
          XWindowAttributes a{};
          XGetWindowAttributes(d, w, &a);
          std::fprintf(stderr, "step %d: window %lx %dx%d at %d,%d shows colour %d, not %d\n", i, w, a.width,
                       a.height, a.x, a.y, ColourAtCentre(d, w), want);
          res.ok = false;
          break;
        }
        usleep(1000);
      }
      if (!res.ok) break;
      res.steps.push_back(MsSince(t0));
      shown = want;
      usleep(400000);
    }
    if (res.ok && holdSeconds > 0) {
      // The first press, then repeats 30 a second as a keyboard's auto-repeat sends them.
      Key(d, w, true);
      auto t0 = Clock::now(), nextRepeat = t0 + std::chrono::milliseconds(500);
      while (MsSince(t0) < holdSeconds * 1000) {
        const int c = ColourAtCentre(d, w);
        if (c >= 0 && c != shown) {
          ++res.heldPainted;
          shown = c;
        }
        if (Clock::now() >= nextRepeat) {
          Key(d, w, false);
          Key(d, w, true);
          nextRepeat += std::chrono::milliseconds(33);
        }
        usleep(1000);
      }
      Key(d, w, false);
    }
    res.peakKb = PeakKb(pid);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) usleep(10000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return res;
}

std::string Which(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string ini;  // the viewer's settings file
};

std::vector<Program> Programs(const std::string& zelkor, const std::string& dir) {
  std::vector<Program> r = {{"Zelkor", {zelkor, PictureName(dir, 0)}, "[Zelkor]\r\nCurSorMode=0\r\n"}};
  if (const std::string q = Which("qimgv"); !q.empty())
    r.push_back({"qimgv", {q, PictureName(dir, 0)}, ""});
  else
    std::printf("qimgv is not installed (apt-get install qimgv): its rows are left out\n");
  if (const std::string f = Which("feh"); !f.empty())
    r.push_back({"feh", {f, "--scale-down", "-S", "filename", "--start-at", PictureName(dir, 0), dir}, ""});
  else
    std::printf("feh is not installed (apt-get install feh): its rows are left out\n");
  return r;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The first Right press after the program opened a 4000 x 3000 picture against the presses after it:
// `runs` fresh starts, five steps each, taken 400 ms after the last paint once the program is idle, so
// that no step waits for the work ahead that a loaded machine left unfinished.
int FirstPresses(Display* d, const std::string& zelkor, const std::string& root, int runs) {
  const std::string dir = root + "/first";
  std::system(("mkdir -p " + dir).c_str());
  for (int i = 0; i < 8; ++i) WritePicture(PictureName(dir, i), i, 4000, 3000, true);
  zkbench::PrintMachine("X server " + std::string(DisplayString(d)) + ", " + std::to_string(runs) +
                        " starts, 5 steps each, 400 ms after the last paint and once idle");
  for (const Program& p : Programs(zelkor, dir)) {
    if (!p.ini.empty()) WriteText(root + "/config/Zelkor/Zelkor.ini", p.ini);
    std::vector<double> first, later;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      const Result res = Drive(d, p.argv, 5, 0, true);
      if (!res.ok) continue;
      first.push_back(res.steps[0]);
      later.insert(later.end(), res.steps.begin() + 1, res.steps.end());
      peak = std::max(peak, res.peakKb);
    }
    if (first.empty()) {
      std::printf("%-7s did not show the next picture\n", p.name.c_str());
      continue;
    }
    const double f = Median(first), l = Median(later);
    std::printf(
        "%-7s first press median %6.1f ms (min %.1f, max %.1f), later presses median %6.1f ms: "
        "%.2f x  (aim: at most 1.2)  peak %ld KiB\n",
        p.name.c_str(), f, *std::min_element(first.begin(), first.end()),
        *std::max_element(first.begin(), first.end()), l, f / l, peak);
    std::fflush(stdout);
  }
  std::system(("rm -rf " + root).c_str());
  XCloseDisplay(d);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_keypaint <Zelkor executable> keys|folder|first [steps]\n");
    return 2;
  }
  const std::string zelkor = argv[1], mode = argv[2];
  const int steps = argc > 3 ? std::max(3, std::atoi(argv[3])) : 15;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  char tmpl[] = "/tmp/zk-keypaint-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  std::system(("mkdir -p " + root + "/config/Zelkor " + root + "/config/qimgv").c_str());
  WriteText(root + "/config/qimgv/qimgv.conf", "[General]\ndefaultFitMode=0\n");
  unsetenv("QT_QPA_PLATFORM");

  struct Folder {
    std::string label;
    int count, w, h;
    bool noisy;
    double hold;
    bool timeOrder;  // the viewer alone, in time order
  };
  if (mode == "first") return FirstPresses(d, zelkor, root, steps);
  std::vector<Folder> folders;
  if (mode == "keys")
    folders = {{"4000x3000 x30", 30, 4000, 3000, true, 3.0, false}};
  else
    folders = {{"10 files", 10, 400, 300, false, 0, false},
               {"20000 files", 20000, 400, 300, false, 0, false},
               {"20000 by time", 20000, 400, 300, false, 0, true}};
  zkbench::PrintMachine("X server " + std::string(DisplayString(d)) + ", median of " + std::to_string(steps) +
                        " steps per row, 400 ms between steps");
  std::vector<std::pair<std::string, double>> medians;
  for (const Folder& f : folders) {
    const std::string dir = root + "/" + std::to_string(f.count);
    if (access(dir.c_str(), F_OK) != 0) {
      std::system(("mkdir -p " + dir).c_str());
      // Written in name order, so the time order is the name order too.
      for (int i = 0; i < f.count; ++i) WritePicture(PictureName(dir, i), i, f.w, f.h, f.noisy);
    }
    std::vector<Program> programs = Programs(zelkor, dir);
    if (f.timeOrder) {
      programs.resize(1);
      programs[0].ini += "FileSortType=1\r\n";
    }
    for (const Program& p : programs) {
      if (!p.ini.empty()) WriteText(root + "/config/Zelkor/Zelkor.ini", p.ini);
      // Steps past the last picture would wrap to one of the same colour.
      const Result r = Drive(d, p.argv, std::min(steps, f.count - 1), f.hold);
      if (!r.ok) {
        std::printf("%-14s %-7s  did not show the next picture\n", f.label.c_str(), p.name.c_str());
        continue;
      }
      const double m = Median(r.steps);
      medians.push_back({f.label + "/" + p.name, m});
      std::printf("%-14s %-7s step median %7.1f ms (min %.1f, max %.1f)  peak %7ld KiB", f.label.c_str(),
                  p.name.c_str(), m, *std::min_element(r.steps.begin(), r.steps.end()),
                  *std::max_element(r.steps.begin(), r.steps.end()), r.peakKb);
      if (f.hold > 0) std::printf("  painted while Right held %.0f s: %d", f.hold, r.heldPainted);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  auto find = [&](const std::string& key) {
    for (const auto& [k, v] : medians)
      if (k == key) return v;
    return -1.0;
  };
  std::printf("ratios (below 1: Zelkor is faster)\n");
  for (const Folder& f : folders)
    for (const char* peer : {"qimgv", "feh"}) {
      const double ours = find(f.label + "/Zelkor"), theirs = find(f.label + "/" + peer);
      if (ours > 0 && theirs > 0)
        std::printf("  %-14s Zelkor / %-5s %.2f%s\n", f.label.c_str(), peer, ours / theirs,
                    mode == "keys" && std::string(peer) == "qimgv" ? "  (aim: at most 1.0)" : "");
    }
  if (mode == "folder") {
    const double big = find("20000 files/Zelkor"), small = find("10 files/Zelkor");
    if (big > 0 && small > 0)
      std::printf("  Zelkor, 20000 files / 10 files %.2f  (aim: at most 1.5)\n", big / small);
  }
  std::system(("rm -rf " + root).c_str());
  XCloseDisplay(d);
  return 0;
}
