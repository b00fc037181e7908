// A 48-megapixel picture copied in a real viewer and asked for as image/png by another program: the time
// until the last byte arrives, and the longest stall of the viewer's event loop meanwhile. See README.md.
// Usage (on an X server): bench_clipboard [runs, default 3] [width height, default 8000 6000]
// ZK_BENCH_VIEWER names another viewer program to time (a build from before a change).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
// Last: Xlib's macros would break the headers above.
#include <X11/extensions/Xfixes.h>
#include "bench/support/ProcessWindow.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

void WriteBmp(const std::string& path, int w, int h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::string f(54 + stride * size_t(h), '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  put(0, 0x4D42, 2);
  put(2, uint32_t(std::min<size_t>(f.size(), 0xFFFFFFFFu)), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  zkbench::ForEachPhotoSample(w, h, [&](int x, int y, const zkbench::PhotoSample& s) {
    char* p = f.data() + 54 + size_t(h - 1 - y) * stride + size_t(x) * 3;
    p[0] = char(s.Texture), p[1] = char(s.Down), p[2] = char(s.Across);
  });
  std::ofstream(path, std::ios::binary).write(f.data(), std::streamsize(f.size()));
}

// Asks the clipboard's owner for its targets again and again from a thread of its own (the viewer answers
// in its event loop once it owns the clipboard) and keeps how long each answer took; a question not
// answered yet counts from when it was asked.
class Prober {
 public:
  Prober() {
    d_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~Prober() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(d_);
  }
  // Whether a question asked after t has been answered: the event loop runs again.
  bool AnsweredAfter(Clock::time_point t) {
    std::lock_guard lock(mutex_);
    for (auto it = probes_.rbegin(); it != probes_.rend() && it->sent > t; ++it)
      if (it->answered) return true;
    return false;
  }
  // The longest wait for an answer among the questions asked between from and to.
  double LongestMs(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mutex_);
    double longest = 0;
    for (const Probe& p : probes_)
      if (p.sent >= from && p.sent <= to)
        longest = std::max(longest, MsBetween(p.sent, p.answered ? p.answer : Clock::now()));
    return longest;
  }

 private:
  struct Probe {
    Clock::time_point sent, answer;
    bool answered = false;
  };
  void Run() {
    const Atom clip = XInternAtom(d_, "CLIPBOARD", False), targets = XInternAtom(d_, "TARGETS", False),
               prop = XInternAtom(d_, "BENCH_PROBE", False);
    while (!stop_) {
      {
        std::lock_guard lock(mutex_);
        probes_.push_back({Clock::now(), {}, false});
      }
      XConvertSelection(d_, clip, targets, prop, window_, CurrentTime);
      XFlush(d_);
      XEvent e;
      while (!stop_ && !XCheckTypedWindowEvent(d_, window_, SelectionNotify, &e))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard lock(mutex_);
        probes_.back().answered = true;
        probes_.back().answer = Clock::now();
      }
      XDeleteProperty(d_, window_, prop);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Display* d_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Probe> probes_;
};

// A field of /proc/<pid>/status in kB (VmRSS, VmHWM); -1 when it cannot be read.
long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Starts the peak (VmHWM) of the process anew from what it holds now.
void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Asks the clipboard's owner for target as another program does, following the incremental transfer;
// the bytes, empty when refused or not answered within 60 s.
std::string Request(Display* d, const char* target, Clock::time_point& firstAnswer) {
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  const Atom clip = XInternAtom(d, "CLIPBOARD", False), prop = XInternAtom(d, "BENCH_PASTE", False),
             incr = XInternAtom(d, "INCR", False);
  XConvertSelection(d, clip, XInternAtom(d, target, False), prop, w, CurrentTime);
  XFlush(d);
  std::string out;
  XEvent e;
  const auto end = Clock::now() + std::chrono::seconds(60);
  auto next = [&](int type) {
    while (Clock::now() < end) {
      if (XCheckTypedWindowEvent(d, w, type, &e)) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  };
  auto take = [&](Atom* type) {
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(d, w, prop, 0, 1 << 28, True, AnyPropertyType, type, &format, &count, &after,
                           &data) == Success &&
        data) {
      bytes.assign(reinterpret_cast<char*>(data), count * size_t(format == 32 ? sizeof(long) : format / 8));
      XFree(data);
    }
    return bytes;
  };
  if (next(SelectionNotify) && e.xselection.property != None) {
    firstAnswer = Clock::now();
    Atom type = None;
    std::string bytes = take(&type);
    if (type != incr) {
      out = bytes;
    } else {
      for (;;) {
        if (!next(PropertyNotify)) break;
        if (e.xproperty.atom != prop || e.xproperty.state != PropertyNewValue) continue;
        const std::string piece = take(&type);
        if (type == None) continue;  // the notice of a value already taken
        if (piece.empty()) break;
        out += piece;
      }
    }
  }
  XDestroyWindow(d, w);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int w = argc > 3 ? atoi(argv[2]) : 8000, h = argc > 3 ? atoi(argv[3]) : 6000;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X server: run under scripts/with-xvfb\n");
    return 1;
  }
  char base[] = "/tmp/zr-XXXXXX";
  if (!mkdtemp(base)) return 1;
  const std::string dir = base;
  for (const char* sub : {"/config", "/cache", "/data", "/home"})
    std::filesystem::create_directory(dir + sub);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("HOME", (dir + "/home").c_str(), 1);
  const std::string click = dir + "/click";
  setenv("ZK_TEST_CLICK_FILE", click.c_str(), 1);
  std::filesystem::create_directory(dir + "/config/Zelkor");
  std::ofstream(dir + "/config/Zelkor/Zelkor.ini") << "[Zelkor]\r\nDisplayManual=0\r\n";
  const std::string picture = dir + "/big.bmp";
  std::printf("writing a %d x %d picture...\n", w, h);
  WriteBmp(picture, w, h);

  const char* other = std::getenv("ZK_BENCH_VIEWER");
  const std::string program = other && *other ? other : std::string(ZK_PROGRAM_FOLDER) + "/Zelkor";
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(picture.c_str()), nullptr};
  pid_t viewer = 0;
  if (posix_spawn(&viewer, program.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
  Window window = 0;
  WaitFor([&] { return (window = zkx11::FindProcessWindow(d, static_cast<unsigned long>(viewer))) != 0; },
          60000);
  if (!window) {
    std::fprintf(stderr, "the viewer shows no window\n");
    kill(viewer, SIGTERM);
    return 1;
  }
  int fixesEvent = 0, fixesError = 0;
  if (!XFixesQueryExtension(d, &fixesEvent, &fixesError)) return 1;
  XFixesSelectSelectionInput(d, DefaultRootWindow(d), XInternAtom(d, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask);
  zkbench::PrintMachine();
  std::printf("viewer %s\n", program.c_str());
  const double dibMb = (40 + double((size_t(w) * 3 + 3) & ~size_t(3)) * h) / 1e6;
  std::printf(
      "picture %d x %d (%.1f MP, bitmap form %.1f MB); aims: served within 2000 ms, no stall above "
      "100 ms, a copy adds at most its bitmap form and its PNG\n",
      w, h, double(w) * h / 1e6, dibMb);
  {
    Prober prober;
    // The picture is shown before anything is asked.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto copyAndWait = [&] {
      XEvent e;
      while (XCheckTypedEvent(d, fixesEvent + XFixesSelectionNotify, &e)) {
      }
      std::ofstream(click) << "Copy1";
      const auto copied = Clock::now();
      kill(viewer, SIGUSR1);
      WaitFor([&] { return access(click.c_str(), F_OK) != 0; }, 60000);
      // The viewer's copy takes the clipboard (anew).
      WaitFor([&] { return XCheckTypedEvent(d, fixesEvent + XFixesSelectionNotify, &e); }, 60000);
      return copied;
    };
    // A first copy, so that the viewer owns the clipboard before each timed one and the questions asked
    // meanwhile go to its event loop. What it adds to the viewer's peak is the memory a copy costs; the
    // later copies replace one.
    {
      ResetPeak(viewer);
      const long base = StatusKb(viewer, "VmRSS");
      copyAndWait();
      Clock::time_point first;
      const std::string png = Request(d, "image/png", first);
      const long peak = StatusKb(viewer, "VmHWM");
      std::printf("first copy: peak added %.1f MB; bitmap form and PNG %.1f MB\n",
                  base >= 0 && peak >= 0 ? double(peak - base) * 1024 / 1e6 : -1.0,
                  dibMb + double(png.size()) / 1e6);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("%-4s %10s %12s %12s %12s %12s %12s %10s %12s\n", "run", "rest", "copy", "ask->bytes",
                "stall max", "copy->bytes", "again", "png MB", "peak added");
    for (int run = 1; run <= runs; ++run) {
      // The noise of the measure itself: the same questions at rest, for a second.
      const auto restFrom = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double rest = prober.LongestMs(restFrom, Clock::now() - std::chrono::milliseconds(50));
      ResetPeak(viewer);
      const long base = StatusKb(viewer, "VmRSS");
      const auto copied = copyAndWait();
      // The request comes once the viewer answers again (as the clipboard's owner).
      const auto taken = Clock::now();
      WaitFor([&] { return prober.AnsweredAfter(taken); }, 60000);
      const auto asked = Clock::now();
      Clock::time_point first = asked;
      const std::string png = Request(d, "image/png", first);
      const auto done = Clock::now();
      const long peak = StatusKb(viewer, "VmHWM");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The same request once the bytes are finished: the transfer alone.
      const auto againAsked = Clock::now();
      Clock::time_point againFirst = againAsked;
      const bool same = Request(d, "image/png", againFirst) == png;
      const double again = MsBetween(againAsked, Clock::now());
      // The stall counts from the click: the questions asked while the copy command runs wait on it too.
      const double copyStall = MsBetween(copied, asked), stall = prober.LongestMs(copied, done);
      const bool valid = png.size() > 8 && png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0;
      std::printf("%-4d %7.0f ms %9.0f ms %9.0f ms %9.0f ms %9.0f ms %9.0f ms %10.1f %9.1f MB%s%s\n", run,
                  rest, copyStall, MsBetween(asked, done), stall, MsBetween(copied, done), again,
                  double(png.size()) / 1e6, base >= 0 && peak >= 0 ? double(peak - base) * 1024 / 1e6 : -1.0,
                  valid ? "" : "  (no PNG)", same ? "" : "  (not the same bytes again)");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  kill(viewer, SIGTERM);
  int status = 0;
  waitpid(viewer, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  XCloseDisplay(d);
  return 0;
}
