// Long work in the window's own thread: what the window set before it (the progress caption) reaches the
// screen while the work runs, not only once it is done.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/ViewerProcess.h"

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

}  // namespace
