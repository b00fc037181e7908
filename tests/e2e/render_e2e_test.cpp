// A real viewer on a generated image: what its window shows at 100 % and at a preset zoom.
#include <gtest/gtest.h>

#include <optional>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"

namespace {
constexpr int kW = 240, kH = 160;

using zktest::Rgb;

// The test image: four quadrants, a 3 x 3 marker at the top-left corner (found in the screenshot) and a
// single odd pixel at (10, 10).
Rgb ImagePixel(int x, int y) {
  if (x < 3 && y < 3) return {250, 0, 250};
  if (x == 10 && y == 10) return {12, 34, 56};
  if (y < kH / 2) return x < kW / 2 ? Rgb{200, 30, 30} : Rgb{30, 200, 30};
  return x < kW / 2 ? Rgb{30, 30, 200} : Rgb{220, 220, 40};
}

void WriteImage(const std::string& path) { zktest::WriteBmp24(path, kW, kH, ImagePixel); }

// Where the image's top-left marker starts in a shot (the client area's origin).
std::optional<std::pair<int, int>> Marker(const zktest::Screenshot& shot) {
  for (int y = 0; y + 2 < shot.height; ++y)
    for (int x = 0; x + 2 < shot.width; ++x)
      if (shot.At(x, y) == Rgb{250, 0, 250} && shot.At(x + 2, y + 2) == Rgb{250, 0, 250})
        return std::pair{x, y};
  return std::nullopt;
}

struct RenderE2E : zktest::ViewerTest {
  std::string image;
  pid_t pid = -1;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewerTest::SetUp());
    image = files.file("quadrants.bmp");
    WriteImage(image);
    ForceDirectories(SettingsDir());
    Settings("");
  }
  void TearDown() override {
    if (pid > 0) zktest::StopProcess(pid, 10000);
  }
  // The floating button panels stay out of the picture.
  void Settings(const std::string& lines) {
    zktest::WriteFile(SettingsDir() + "Zelkor.ini",
                      "[Zelkor]\r\nChangeButton=3\r\nSystemButton=3\r\n" + lines);
  }
  // Starts the viewer on the image and waits until its window shows the marker; the shot and the
  // client origin in it.
  std::optional<zktest::Screenshot> ShowImage(int& ox, int& oy) {
    pid = SpawnProcess({exe, image});
    if (pid <= 0) return std::nullopt;
    std::optional<zktest::Screenshot> shot;
    std::optional<std::pair<int, int>> origin;
    zktest::WaitUntil([&] {
      shot = zktest::CaptureWindow(pid);
      origin = shot ? Marker(*shot) : std::nullopt;
      return origin.has_value();
    });
    if (!origin) return std::nullopt;
    ox = origin->first;
    oy = origin->second;
    return shot;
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
