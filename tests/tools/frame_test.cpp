// The dialog frame: centring on the monitor named by "MonitorNo", the modal run and its results, the
// tool image check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "common/Folders.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"
#include "tools/Frame.h"
#include "tools/LibraryState.h"

namespace {
struct FrameTest : ::testing::Test {
  zktest::PrivateEnvironment env;
  zktest::TempDir files;
  std::vector<TMessageBoxCall> boxes;
  TMessageBoxHook old;
  void SetUp() override {
    ResetLibraryState();
    // The viewer has made the settings folder before any library call.
    InitAppDataPaths();
    ForceDirectories(Folders().SettingsFolder);
    old = SetMessageBoxHook([this](const TMessageBoxCall& c) {
      boxes.push_back(c);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHook(old);
    ResetLibraryState();
  }
};

// Closes the modal dialog from inside its loop, as a button or the frame would.
void WhenShown(TToolDialog& d, std::function<void()> act) {
  QTimer::singleShot(0, d.Widget(), [&d, act] {
    EXPECT_TRUE(d.Modal());
    EXPECT_TRUE(d.Widget()->isVisible());
    EXPECT_TRUE(Library().FormReady);
    act();
  });
}
}  // namespace

TEST(FrameRules, CentredPositionTruncatesTowardZeroAndOverhangsEvenly) {
  struct Case {
    TRect monitor;
    Integer w, h;
    TPoint expected;
  } cases[] = {
      {{0, 0, 1920, 1080}, 400, 300, {760, 390}},
      {{1920, 0, 3200, 1024}, 401, 301, {2359, 361}},    // (1280 - 401) div 2 = 439
      {{1920, 0, 3200, 1024}, 1500, 1100, {1810, -38}},  // wider than the monitor: left of its edge
      {{0, 0, 1920, 1080}, 1921, 1081, {0, 0}},          // -1 div 2 = 0
  };
  for (const Case& c : cases) EXPECT_EQ(CentredPosition(c.monitor, c.w, c.h), c.expected);
}

TEST_F(FrameTest, DialogIsCentredOnTheChosenMonitorAndGivesItsResult) {
  WriteIniInteger(zk::kSection, "MonitorNo", 1);
  BeginDialogExport();
  EXPECT_EQ(Library().MonitorNo, 1);
  TToolDialog d("TestDialog");
  d.SetBounds(0, 0, 400, 300);
  WhenShown(d, [&] { d.SetModalResult(mrOk); });
  EXPECT_EQ(RunDialog(d), mrOk);
  EXPECT_EQ(d.Left(), 1920 + 440);
  EXPECT_EQ(d.Top(), 362);
  EXPECT_FALSE(d.Widget()->isVisible());
}

TEST_F(FrameTest, ClosingTheDialogOrANonexistentMonitorAreHandled) {
  WriteIniInteger(zk::kSection, "MonitorNo", 7);  // no such monitor: the primary one
  BeginDialogExport();
  TToolDialog d("TestDialog");
  d.SetBounds(0, 0, 400, 300);
  WhenShown(d, [&] { d.Widget()->close(); });
  EXPECT_EQ(RunDialog(d), mrCancel);
  EXPECT_EQ(d.Left(), 760);
  // A second run starts without the old result.
  WhenShown(d, [&] { d.SetModalResult(mrOk); });
  EXPECT_EQ(d.ShowModal(), mrOk);
}

TEST_F(FrameTest, ToolImageThatIsNoBitmapGivesTheErrorBox) {
  const std::string good = files.file("good.bmp"), text = files.file("text.bmp");
  {
    TBitmap b(5, 4, pf8bit);
    b.SaveToFile(good);
  }
  zktest::WriteFile(text, "BM but not really");
  auto image = LoadToolImage(good);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->PixelFormat(), pf24bit);
  EXPECT_EQ(image->GetWidth(), 5);
  EXPECT_TRUE(boxes.empty());
  for (const std::string& bad : {text, files.file("missing.bmp"), std::string()}) {
    boxes.clear();
    EXPECT_EQ(LoadToolImage(bad), nullptr) << bad;
    ASSERT_EQ(boxes.size(), 1u) << bad;
    EXPECT_EQ(boxes[0].Text, tl3::kUnreadableImageText);
  }
}

TEST_F(FrameTest, ExportsCatchEverythingAndRemoveTheirWindows) {
  const auto before = QApplication::topLevelWidgets().size();
  std::unique_ptr<TToolDialog> kept;  // outlives the export, as a window leaked by a unit would
  const Integer r = RunExport("Throwing", 5, [&]() -> Integer {
    kept = std::make_unique<TToolDialog>("Left");
    kept->Show();
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(r, 5);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
  EXPECT_EQ(kept->Widget(), nullptr);
  kept.reset();
  EXPECT_EQ(RunExport("Fine", 5, [] { return 0; }), 0);
}
