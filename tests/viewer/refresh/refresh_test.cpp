#include <gtest/gtest.h>

#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/Unit1/RefreshRules.h"

namespace {
using namespace loadtest;

TEST(RefreshRules, ArrangeCommandsFitTheWorkArea) {
  // The large set at 100 % with the prompt command disabled: five buttons (204 px) and the title panel.
  const TArrangeFits f = ArrangeFitsFor(1000, 204 + 34);
  EXPECT_FALSE(f.Five);  // 1000 < 1190
  EXPECT_TRUE(f.Four);
  EXPECT_TRUE(f.Three);
  EXPECT_TRUE(f.Two);
  const TArrangeFits small = ArrangeFitsFor(475, 238);
  EXPECT_FALSE(small.Two);
  EXPECT_TRUE(ArrangeFitsFor(476, 238).Two);
}

struct Refresh : ViewerFixture {
  TForm1& Open() {
    WriteBmp(files.file("a.bmp"), 40, 30);
    TForm1& f = Create({files.file("a.bmp")});
    f.Timer1()->SetEnabled(false);  // the test runs the ticks
    boxes.clear();
    return f;
  }
};

TEST_F(Refresh, AWheelLockWrittenByAnotherViewerTicksTheItems) {
  TForm1& f = Open();
  EXPECT_FALSE(f.Item("N51")->Checked());
  // Another viewer writes the shared key; this one follows at its next tick.
  TIniFile(Folders().SettingsFile).WriteInteger("Zelkor", "WheelRotationLock", 1);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(f.Item("N51")->Checked());
  EXPECT_TRUE(f.Item("H4")->Checked());
  EXPECT_EQ(Viewer().WheelRotationLock, 1);
  EXPECT_FALSE(Viewer().WheelLockAll);
  WriteIniInteger("Zelkor", "WheelRotationLockAll", 1);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(Viewer().WheelLockAll);
  WriteIniInteger("Zelkor", "WheelRotationLock", 0);
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item("N51")->Checked());
  EXPECT_FALSE(Viewer().WheelLockAll);
  // Other values leave the items as they are.
  f.Item("N51")->SetChecked(true);
  WriteIniInteger("Zelkor", "WheelRotationLock", 7);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(f.Item("N51")->Checked());
}

TEST_F(Refresh, DeletingTheShownFileDisablesTheFileCommands) {
  TForm1& f = Open();
  f.Timer1Timer(nullptr);
  static const char* const kSeven[] = {"Reload1", "C1", "N5", "Print1", "N37", "Save1", "N64"};
  for (const char* id : kSeven) EXPECT_TRUE(f.Item(id)->Enabled()) << id;
  DeleteFile(files.file("a.bmp"));
  f.Timer1Timer(nullptr);
  for (const char* id : kSeven) EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Refresh, TheSlideshowKeepsOverwriteOffAndN36FollowsSaveAs) {
  TForm1& f = Open();
  Viewer().SlideshowRunning = true;
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item("Save1")->Enabled());
  EXPECT_FALSE(f.Item("N64")->Enabled());
  Viewer().SlideshowRunning = false;
  f.Item("SaveAs1")->SetEnabled(false);
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item("N36")->Enabled());
}

TEST_F(Refresh, WorkColourFileGivesTheFillColour) {
  const std::string path = files.file("ZelkorRectTemp1.ini");
  zktest::WriteFile(path, "[Zelkor]\r\nFillRectColorWorkR=10\r\nFillRectColorWorkG=20\r\nFillRectColorWorkB=300\r\n");
  EXPECT_EQ(ReadWorkColour(path), RGB(10, 20, 255));
  EXPECT_EQ(ReadWorkColour(files.file("missing.ini")), RGB(0, 0, 0));
}
}  // namespace
