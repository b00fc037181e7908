/*
 * Checks the window as a whole: switching between image-only and window mode, the title and
 * welcome screens, the dark theme, the paste button and the notices. Settings are written to the
 * ini before Create, and values the viewer saves are read back from it. Timers, theme changes and
 * clicks are mostly triggered by calling the handler directly, so the tests do not depend on the
 * desktop. The last test does wait for a real timer.
 */
#include <QMenuBar>
#include <chrono>
#include <memory>
#include <thread>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/shell/ColorScheme.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Timers.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"

namespace {
using namespace loadtest;

// Tests that install a theme source leave its removal to TearDown, which does it after the base
// has finished, so the viewer does not fall back to the real desktop theme while it still exists.
struct Chrome : ViewerFixture {
  std::string Settings() const { return env.configHome() + "/Zelkor/"; }
  void Ini(const std::string& body) {
    ForceDirectories(Settings());
    zktest::WriteFile(Settings() + "Zelkor.ini", "[Zelkor]\r\n" + body);
  }
  void TearDown() override {
    ViewerFixture::TearDown();
    SetDarkThemeSource(nullptr);
  }
};

TEST_F(Chrome, ImageOnlyModeIsFramelessWithoutMenuAndWindowModeHasBoth) {
  std::string path = files.file("a.bmp");
  WriteBmp(path, 320, 200);
  TForm1& f = Create({path});
  ASSERT_EQ(Form1->Chrome().WindowMode, wmoImageOnly);  // the default
  EXPECT_EQ(f.BorderStyle(), bsNone);
  EXPECT_EQ(f.Menu(), nullptr);
  EXPECT_TRUE(f.Controls().PanelSystem->Visible());

  // The same menu item switches in both directions, and each switch is stored at once: CgOnlyMode
  // becomes 0 for window mode and 1 for image-only mode.
  f.Item(mi::M4)->Click();
  EXPECT_EQ(Form1->Chrome().WindowMode, wmoWindow);
  EXPECT_EQ(f.BorderStyle(), bsSizeable);
  EXPECT_EQ(f.Menu(), f.MainMenu1());
  EXPECT_FALSE(f.Controls().PanelSystem->Visible());
  EXPECT_TRUE(f.Visible());
  // The default of -1 is neither mode, so a key that was never written cannot pass for a stored
  // one.
  EXPECT_EQ(ReadIniInteger("Zelkor", "CgOnlyMode", -1), 0);

  f.Item(mi::M4)->Click();
  EXPECT_EQ(Form1->Chrome().WindowMode, wmoImageOnly);
  EXPECT_EQ(f.Menu(), nullptr);
  EXPECT_FALSE(f.Item(mi::RGBC1)->Enabled());
  EXPECT_FALSE(f.Item(mi::Locate1)->Enabled());
  EXPECT_EQ(f.Controls().PanelBase1->Top(), Form1->Chrome().PanelOffset);
  EXPECT_EQ(ReadIniInteger("Zelkor", "CgOnlyMode", -1), 1);
  // No zoom follows the size, because the picture is shown at 100%.
  EXPECT_EQ(f.Caption(), "a.bmp  320x200");
  EXPECT_EQ(Application()->Title(), "a.bmp");
}

TEST_F(Chrome, AStoredModeOutsideZeroAndOneFreezesTheMode) {
  Ini("CgOnlyMode=5\r\n");
  std::string path = files.file("a.bmp");
  WriteBmp(path, 64, 64);
  TForm1& f = Create({path});
  // Both valid modes are requested, since either one could have replaced the 5; the mode and the
  // stored key must stay as they were.
  f.SetWindowMode(1);
  f.SetWindowMode(0);
  EXPECT_EQ(Form1->Chrome().WindowMode, 5);
  EXPECT_EQ(ReadIniInteger("Zelkor", "CgOnlyMode", -1), 5);
}

TEST_F(Chrome, WindowModeKeepsASmallImagesMenuBarOnOneLine) {
  Ini("CgOnlyMode=0\r\n");
  std::string path = files.file("tiny.bmp");
  WriteBmp(path, 16, 16);
  TForm1& f = Create({path});
  ASSERT_EQ(f.Menu(), f.MainMenu1());
  QMenuBar* bar = f.MainMenu1()->Bar();
  // The bar's height on a wide window is one line of menus.
  const int oneLine = bar->heightForWidth(4000);
  // The client has to be at least as wide as the bar wants to be, although the picture is 16
  // pixels wide; a narrower bar would wrap into a second line.
  EXPECT_GE(f.ClientWidth(), bar->sizeHint().width());
  EXPECT_EQ(bar->heightForWidth(f.ClientWidth()), oneLine) << f.ClientWidth();
}

TEST_F(Chrome, TitleScreenIsWhiteOrDarkGreyWithItsButtons) {
  for (bool dark : {false, true}) {
    // With DisplayManual=0 the plain title screen appears; without that key the welcome screen is
    // shown instead, as a later test relies on.
    Ini("DisplayManual=0\r\n");
    SetDarkThemeSource([dark] { return dark; });
    TForm1& f = Create({});
    ASSERT_FALSE(Form1->Chrome().WelcomeShown);
    EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 300);
    EXPECT_EQ(Form1->Document().WorkBitmap->Height(), 160);
    EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(5, 5), dark ? RGB(64, 64, 64) : clWhite);
    const TViewerControls& c = f.Controls();
    EXPECT_TRUE(c.TitlePanel1->Visible());
    // The sum of a 20 pixel margin, 160 and a gap of 13 gives 193.
    EXPECT_EQ(c.TitlePanel3->Left(), 20 + 160 + 13);
    EXPECT_EQ(c.TitleSpdBtn3->Caption(), "ヘルプ");
    EXPECT_FALSE(c.SpdBtnMax->Enabled());  // nothing to fit yet
    EXPECT_EQ(f.Caption(), "Zelkor Panomorph");
    EXPECT_EQ(Application()->Title(), "Zelkor");
    // The theme source and the ini are set anew for the other colour, so the form must be created
    // again to start with them.
    Destroy();
  }
}

TEST_F(Chrome, TheColourSchemeIsReadOnceAndAgainOnlyWhenTheDesktopSignalsAChange) {
  Ini("DisplayManual=0\r\n");
  // The values are shared with the source by shared_ptr because the source outlives the test body:
  // it is removed in TearDown, when plain locals would already be gone.
  auto reads = std::make_shared<int>(0);
  auto dark = std::make_shared<bool>(false);
  SetDarkThemeSource([reads, dark] {
    ++*reads;
    return *dark;
  });
  TForm1& f = Create({});
  // Creation and four ticks together may cost one read, so the timer has to work from a remembered
  // value.
  for (int tick = 0; tick < 4; ++tick) f.Timer1Timer(nullptr);
  EXPECT_EQ(*reads, 1);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(5, 5), clWhite);
  *dark = true;
  // Changing the value alone is not noticed; this signal makes the next tick read again. Two ticks
  // follow, and the count of 2 shows that the second of them did not read.
  ColorSchemeChanged();
  f.Timer1Timer(nullptr);
  f.Timer1Timer(nullptr);
  EXPECT_EQ(*reads, 2);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(5, 5), RGB(64, 64, 64));
}

TEST_F(Chrome, WelcomeScreenAndItsCheckBox) {
  TForm1& f = Create({});
  ASSERT_TRUE(Form1->Chrome().WelcomeShown);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 500);
  EXPECT_EQ(Form1->Document().WorkBitmap->Height(), 320);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(300, 40), RGB(200, 200, 200));  // a separator line
  EXPECT_EQ(f.Controls().TitleSpdBtn3->Caption(), "詳しい操作を見る");
  // The handler is called explicitly after the state is set. The stored value is the opposite of
  // the box: checked writes 0, unchecked writes 1.
  f.Controls().CheckBox1->SetChecked(true);
  f.CheckBox1Click(nullptr);
  EXPECT_EQ(ReadIniInteger("Zelkor", "DisplayManual", -1), 0);
  f.Controls().CheckBox1->SetChecked(false);
  f.CheckBox1Click(nullptr);
  EXPECT_EQ(ReadIniInteger("Zelkor", "DisplayManual", -1), 1);
}

TEST_F(Chrome, PasteButtonFollowsTheClipboard) {
  Ini("DisplayManual=0\r\n");
  TForm1& f = Create({});
  TSpeedButton& paste = *f.Controls().TitleSpdBtn2;
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetSize(4, 4);
  Clipboard().Assign(&image);
  // The button is refreshed by hand after each clipboard change, so the test does not depend on
  // when the viewer notices the change itself.
  f.UpdatePasteGlyph();
  EXPECT_TRUE(paste.Enabled());
  EXPECT_TRUE(paste.HasGlyph());
  Clipboard().Clear();
  f.UpdatePasteGlyph();
  EXPECT_FALSE(paste.Enabled());
}

TEST_F(Chrome, NoticesTakeTheShortTextInANarrowWindowAndKeepTheirOwnTime) {
  std::string path = files.file("a.bmp");
  WriteBmp(path, 150, 100);
  TForm1& f = Create({path});
  f.SetClientSize(150, 100);
  ASSERT_EQ(f.ClientWidth(), 150);
  // 150 is below the 170 pixels of the long notice, so the short text is used and the panel fills
  // the window's width from 0.
  f.ShowNotice("スライドショーを一時停止しました", "一時停止", false);
  TPanel& n = *f.Controls().PanelSlideShowStop;
  EXPECT_TRUE(n.Visible());
  EXPECT_EQ(n.Caption(), "一時停止");
  EXPECT_EQ(n.Width(), 150);
  EXPECT_EQ(n.Left(), 0);
  f.HideNotice();
  EXPECT_FALSE(n.Visible());

  // A passing notice hides itself; a later notice, timed or not, is not cut short by the earlier timer.
  f.ShowNotice("3枚コピーしました", "コピーしました", true);
  ASSERT_NE(f.NoticeTimer(), nullptr);
  EXPECT_TRUE(f.NoticeTimer()->Enabled());
  // An untimed notice has to stop the timer left running by the one before, otherwise that timer
  // would hide it early.
  f.ShowNotice("上書中…", "上書中…", false);
  EXPECT_FALSE(f.NoticeTimer()->Enabled());
  f.ShowNoticeLarge("一時停止");
  EXPECT_TRUE(n.Visible());
  EXPECT_EQ(n.Caption(), "一時停止");
  EXPECT_FALSE(f.NoticeTimer()->Enabled());
  f.ShowNotice("3枚コピーしました", "コピーしました", true);
  // Hiding by hand must stop the timer as well, so that it cannot fire into a later notice.
  f.HideNotice();
  EXPECT_FALSE(f.NoticeTimer()->Enabled());
  f.ShowNotice("3枚コピーしました", "コピーしました", true);
  // The timer fires through the message loop, so messages are pumped while waiting. The 20 seconds
  // only limit a failing run; the loop ends as soon as the notice is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (n.Visible() && std::chrono::steady_clock::now() < deadline) {
    Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(n.Visible());
}
}  // namespace
