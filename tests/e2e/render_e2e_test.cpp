// A real viewer on a generated image: what its window shows at 100 % and at a preset zoom.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <functional>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/support/TestSupport.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
constexpr int kW = 240, kH = 160;

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The test image: four quadrants, a 3 x 3 marker at the top-left corner (found in the screenshot) and a
// single odd pixel at (10, 10).
Rgb ImagePixel(int x, int y) {
  if (x < 3 && y < 3) return {250, 0, 250};
  if (x == 10 && y == 10) return {12, 34, 56};
  if (y < kH / 2) return x < kW / 2 ? Rgb{200, 30, 30} : Rgb{30, 200, 30};
  return x < kW / 2 ? Rgb{30, 30, 200} : Rgb{220, 220, 40};
}

void WriteImage(const std::string& path) {
  const int row = (kW * 3 + 3) & ~3;
  std::string f(54 + static_cast<size_t>(row) * kH, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f[0] = 'B', f[1] = 'M';
  put(2, static_cast<uint32_t>(f.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, kW, 4);
  put(22, kH, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Rgb c = ImagePixel(x, y);
      const size_t at = 54 + static_cast<size_t>(kH - 1 - y) * row + static_cast<size_t>(x) * 3;
      f[at] = static_cast<char>(c.b), f[at + 1] = static_cast<char>(c.g), f[at + 2] = static_cast<char>(c.r);
    }
  zktest::WriteFile(path, f);
}

// The mapped top-level window of the process, or 0.
Window FindWindow(Display* d, pid_t pid) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == 0) return 0;
  Window found = 0;
  std::function<void(Window)> walk = [&](Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, kids[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data && count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
      }
      if (data) XFree(data);
      if (!found) walk(kids[i]);
    }
    if (kids) XFree(kids);
  };
  walk(DefaultRootWindow(d));
  return found;
}

// A screenshot of the viewer's window.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    return pixels[static_cast<size_t>(y) * width + x];
  }
  // Where the image's top-left marker starts (the client area's origin).
  std::optional<std::pair<int, int>> Marker() const {
    for (int y = 0; y + 2 < height; ++y)
      for (int x = 0; x + 2 < width; ++x)
        if (At(x, y) == Rgb{250, 0, 250} && At(x + 2, y + 2) == Rgb{250, 0, 250}) return std::pair{x, y};
    return std::nullopt;
  }
};

std::optional<Shot> Capture(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<Shot> shot;
  if (Window w = FindWindow(d, pid)) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    if (XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      Shot s;
      s.width = a.width;
      s.height = a.height;
      s.pixels.reserve(static_cast<size_t>(a.width) * a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(img, x, y);
          s.pixels.push_back({static_cast<int>((p & img->red_mask) >> 16),
                              static_cast<int>((p & img->green_mask) >> 8),
                              static_cast<int>(p & img->blue_mask)});
        }
      XDestroyImage(img);
      shot = std::move(s);
    }
  }
  XCloseDisplay(d);
  return shot;
}

struct RenderE2E : ::testing::Test {
  zktest::PrivateEnvironment env;
  zktest::TempDir program, files;
  std::string exe, image;
  pid_t pid = -1;

  void SetUp() override {
    exe = program.file("Zelkor");
    ASSERT_TRUE(CopyRegularFile(zktest::BinDir() + "/Zelkor", exe));
    image = files.file("quadrants.bmp");
    WriteImage(image);
    ForceDirectories(env.configHome() + "/Zelkor");
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) Sleep(50);
      if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  }
  void Settings(const std::string& lines) {
    zktest::WriteFile(env.configHome() + "/Zelkor/Zelkor.ini", "[Zelkor]\r\n" + lines);
  }
  // Starts the viewer on the image and waits until its window shows the marker; the shot and the
  // client origin in it.
  std::optional<Shot> ShowImage(int& ox, int& oy) {
    pid = SpawnProcess({exe, image});
    if (pid <= 0) return std::nullopt;
    for (int waited = 0; waited < 30000; waited += 100) {
      if (auto shot = Capture(pid))
        if (auto m = shot->Marker()) {
          ox = m->first;
          oy = m->second;
          return shot;
        }
      Sleep(100);
    }
    return std::nullopt;
  }
};

TEST_F(RenderE2E, OneImagePixelPerScreenPixelAt100) {
  int ox = 0, oy = 0;
  auto shot = ShowImage(ox, oy);
  ASSERT_TRUE(shot) << "no image in the viewer's window";
  for (auto [x, y] : {std::pair{0, 0},
                      {9, 10},
                      {10, 10},
                      {11, 10},
                      {10, 11},
                      {119, 79},
                      {120, 79},
                      {119, 80},
                      {239, 0},
                      {0, 159},
                      {239, 159}})
    EXPECT_EQ(shot->At(ox + x, oy + y), ImagePixel(x, y)) << x << "," << y;
  // The view ends with the image.
  EXPECT_EQ(shot->width, ox + kW);
}

TEST_F(RenderE2E, TwiceTheSizeAtTheSendersPresetZoom) {
  // The placement hand-over of a viewer showing this image at 200 %; nearest pixels, no smoothing.
  Settings(
      "CopyOpen=1\r\nCopyOpenLeft=40\r\nCopyOpenTop=30\r\nCopyOpenOldWidth=240\r\nCopyOpenOldHeight=160\r\n"
      "CopyOpenOldZoomMode=200\r\nCgExtendMode=0\r\n");
  int ox = 0, oy = 0;
  auto shot = ShowImage(ox, oy);
  ASSERT_TRUE(shot) << "no image in the viewer's window";
  EXPECT_EQ(shot->At(ox + 5, oy + 5), ImagePixel(2, 2));  // the marker is 6 x 6 now
  EXPECT_EQ(shot->At(ox + 6, oy + 6), ImagePixel(3, 3));
  for (auto [x, y] : {std::pair{10, 10}, {9, 10}, {11, 11}, {119, 79}, {120, 80}, {239, 159}})
    for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
      EXPECT_EQ(shot->At(ox + 2 * x + dx, oy + 2 * y + dy), ImagePixel(x, y))
          << x << "," << y << " +" << dx << dy;
  EXPECT_EQ(shot->width, ox + 2 * kW);
}
}  // namespace
