// Long work in the window's own thread: what the window set before it (the progress caption) reaches the
// screen while the work runs, not only once it is done, and the window keeps its picture when it is
// exposed meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/ViewerProcess.h"
// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

struct BusyE2E : zktest::RunningViewersTest {};

TEST_F(BusyE2E, ARotationOfABigPictureShowsItsCaptionWhileItWorks) {
  const std::string image = files.file("big.bmp");
  zktest::WriteBmp24(image, 6000, 4000, [](int x, int y) { return zktest::Rgb{x & 255, y & 255, 90}; });
  Clickable();
  const pid_t viewer = Start(image);
  const std::string progress = "90度回転中・・";
  Click(viewer, "N9092");
  // The title is read from the X server, as the window manager draws it.
  EXPECT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, progress).empty(); }, 60000));
  EXPECT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(viewer, progress).empty(); }, 60000));
}

// Another window covers the viewer and goes away while a rotation runs: the uncovered window shows again
// what it showed before the work, and a key pressed meanwhile changes nothing until the work is done.
TEST_F(BusyE2E, AWindowUncoveredDuringARotationShowsItsPictureAgainAndTakesNoInput) {
  const std::string image = files.file("big.bmp");
  // Big enough that the rotation outlasts the looks below by far.
  zktest::WriteBmp24(image, 7000, 5000, [](int x, int y) { return zktest::Rgb{x & 255, y & 255, 90}; });
  Clickable();
  const pid_t viewer = Start(image);
  // The picture as shown, once two looks agree.
  std::optional<zktest::Screenshot> before;
  ASSERT_TRUE(zktest::WaitUntil([&] {
    std::optional<zktest::Screenshot> now = zktest::CaptureWindow(viewer);
    const bool settled = now && before && now->pixels == before->pixels;
    before = std::move(now);
    return settled;
  }));
  const auto g = zktest::ViewerWindowGeometry(viewer);
  ASSERT_TRUE(g);
  const std::string progress = "90度回転中・・";
  Click(viewer, "N9092");
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, progress).empty(); }, 60000));
  ASSERT_TRUE(zktest::PressKey(viewer, XK_minus));

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0xFF00FF;
  const Window cover =
      XCreateWindow(d, DefaultRootWindow(d), g->x, g->y, unsigned(g->width), unsigned(g->height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, cover);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XDestroyWindow(d, cover);
  XSync(d, False);

  // Looked at until it shows its picture again or the rotation ends; a look counts only when the rotation
  // still runs after it. A few pixels in the window's top left corner are not the same from one start to
  // the next, so the picture counts as shown when no pixel of the covering window is left and all but a
  // thousandth are as before.
  struct Difference {
    int magenta = 0, other = 0;
  };
  auto compare = [&](const zktest::Screenshot& now) {
    Difference d;
    for (size_t i = 0; i < now.pixels.size(); ++i) {
      d.magenta += now.pixels[i] == zktest::Rgb{255, 0, 255};
      d.other += i >= before->pixels.size() || now.pixels[i] != before->pixels[i];
    }
    return d;
  };
  Difference last{-1, -1};
  bool shown = false;
  zktest::WaitUntil(
      [&] {
        std::optional<zktest::Screenshot> look = zktest::CaptureWindow(viewer);
        if (zktest::WindowTitle(viewer, progress).empty() || !look) return true;
        last = compare(*look);
        shown = last.magenta == 0 && last.other <= int(look->pixels.size() / 1000);
        return shown;
      },
      60000);
  EXPECT_TRUE(shown) << "the uncovered window was not painted again while the rotation ran; at the last look "
                     << last.magenta << " pixels showed the covering window and " << last.other
                     << " differed from before";
  EXPECT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(viewer, progress).empty(); }, 60000));
}

}  // namespace
