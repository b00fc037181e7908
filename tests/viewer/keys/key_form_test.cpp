/*
 * Sends key presses to the viewer window and checks what each one does: move the window, browse
 * the folder, zoom, resize the range frame, switch viewers or run a slideshow. The fixture feeds
 * the code two separate inputs, the Qt event with its modifiers and the set of keys reported as
 * held, and a test has to keep them consistent itself. What a key does also depends on the
 * CurSorMode setting and on state such as an open list window, a visible frame or a running
 * slideshow, which the tests set before pressing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <fstream>
#include <set>

#include "common/Settings.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/ui/KeyState.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/multiviewer/MultiViewer.h"
#include "viewer/pointer/KeyRules.h"

namespace {
using namespace loadtest;

struct Keys : ViewerFixture {
  // Virtual-key codes the viewer is told are down. Press does not update this set, so a Shift
  // combination needs VK_SHIFT here as well as the Qt modifier.
  std::set<Word> held;
  std::string dir;
  void SetUp() override {
    ViewerFixture::SetUp();
    // The callback captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    SetKeyHeldSource([this](Word vk) { return held.count(vk) > 0; });
    dir = files.path() + "/";
  }
  void TearDown() override {
    SetKeyHeldSource(nullptr);
    SetViewerLinks({});
    ViewerFixture::TearDown();
  }
  // A key pressed on the window as the window system delivers it.
  void Press(int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects can be checked as soon as Press returns.
    QKeyEvent e(QEvent::KeyPress, qtKey, m);
    QCoreApplication::sendEvent(form->Widget(), &e);
  }
  TForm1& Open(const std::string& name, Integer w = 40, Integer h = 30) {
    // All three files are written whichever one is opened, so the next and previous keys have
    // neighbours to reach.
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) WriteBmp(dir + n, w, h);
    TForm1& f = Create({dir + name});
    boxes.clear();
    return f;
  }
};

TEST_F(Keys, ModeFourMovesTheWindowByNineOrOnePixel) {
  TForm1& f = Open("a.bmp");
  f.SetBounds(100, 100, f.Width(), f.Height());
  const Integer left = f.Left(), top = f.Top();
  Press(Qt::Key_D);
  EXPECT_EQ(f.Left(), left + 9);
  Press(Qt::Key_S);
  EXPECT_EQ(f.Top(), top + 9);
  // Shift cuts the step from 9 to 1, so the window goes from left + 9 to left + 8.
  held = {VK_SHIFT};
  Press(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(f.Left(), left + 8);
  // One Up event moves the window diagonally because the held set names both arrows: left + 8 - 9
  // is left - 1, and top + 9 - 9 is top again.
  held = {VK_UP, VK_LEFT};
  Press(Qt::Key_Up);
  EXPECT_EQ(f.Left(), left - 1);
  EXPECT_EQ(f.Top(), top);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "a.bmp");
}

TEST_F(Keys, AnOpenListWindowTakesTheKeys) {
  TForm1& f = Open("a.bmp");
  const Integer left = f.Left();
  // While the guard is nonzero, D must not move the window and Escape must not close it. The
  // single step of 9 after the reset also shows that the earlier D was dropped, not saved up.
  Form1->Commands().ListWindowGuard = 1;
  Press(Qt::Key_D);
  Press(Qt::Key_Escape);
  EXPECT_EQ(f.Left(), left);
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(Form1->Closing());
  Form1->Commands().ListWindowGuard = 0;
  Press(Qt::Key_D);
  EXPECT_EQ(f.Left(), left + 9);
}

TEST_F(Keys, ModeZeroBrowsesAndShiftOpensANewWindowAfterAWait) {
  TForm1& f = Open("a.bmp");
  // The setting is written while the window is already open, and the next press must follow it.
  WriteIniInteger("Zelkor", "CurSorMode", 0);
  Press(Qt::Key_D);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "b.bmp");
  Press(Qt::Key_A);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "a.bmp");
  sleeps.clear();
  held = {VK_SHIFT};
  Press(Qt::Key_D, Qt::ShiftModifier);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "a.bmp");
  // The new viewer starts after one wait of 600 ms, and this window keeps its own picture.
  EXPECT_EQ(sleeps, std::vector<DWORD>{600});
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].back(), dir + "b.bmp");
  (void)f;
}

TEST_F(Keys, ASlowBrowseStepDropsTheRepeatsHeldKeysQueued) {
  TForm1& f = Open("a.bmp");
  WriteIniInteger("Zelkor", "CurSorMode", 0);
  {
    // b.bmp becomes unreadable, so stepping onto it raises a message box.
    std::ofstream bad(dir + "b.bmp");
    bad << "not a bitmap";
  }
  // The error box of b takes long enough to make the step slow.
  SetMessageBoxHook([this](const TMessageBoxCall& c) {
    boxes.push_back(c);
    Sleep(80);
    return IDOK;
  });
  // Ten auto-repeat events wait in the queue, which owns them. The direct press below is handled
  // first, and its slow step must discard them before processEvents can deliver them.
  for (int i = 0; i < 10; ++i)
    QCoreApplication::postEvent(
        f.Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true));
  Press(Qt::Key_Right);
  QCoreApplication::processEvents();
  // Each repeat would have stepped on to c and beyond.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "a.bmp");
  // The failed step left a.bmp current but moved the browse position to b.bmp, so a fresh press
  // goes on to c.bmp.
  Press(Qt::Key_Right);
  EXPECT_EQ(Form1->Document().CurrentName, dir + "c.bmp");
}

TEST_F(Keys, ModeThreeStepsThroughThePresets) {
  TForm1& f = Open("a.bmp");
  WriteIniInteger("Zelkor", "CurSorMode", 3);
  // Right and Left jump between presets while Down adds a single percent: 100 to 150, then 151,
  // then back to 150.
  Press(Qt::Key_Right);
  EXPECT_EQ(Form1->View().ZoomPercent, 150);
  EXPECT_EQ(f.Item(mi::N18001)->Caption(), "150%");
  Press(Qt::Key_Down);
  EXPECT_EQ(Form1->View().ZoomPercent, 151);
  Press(Qt::Key_Left);
  EXPECT_EQ(Form1->View().ZoomPercent, 150);
  // With 7 as the mode, the arrow leaves the zoom alone.
  WriteIniInteger("Zelkor", "CurSorMode", 7);
  Press(Qt::Key_Left);
  EXPECT_EQ(Form1->View().ZoomPercent, 150);
}

TEST_F(Keys, PageDownStepsTheZoomThenScrolls) {
  // The picture is large enough to need the vertical scroll bar at 100%, which the scrolling half
  // of this key depends on.
  TForm1& f = Open("a.bmp", 3000, 2400);
  f.Item(mi::N1001)->Click();
  ASSERT_TRUE(f.ScrollBar2()->Visible());
  ASSERT_EQ(Form1->View().ZoomPercent, 100);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(Form1->View().ZoomPercent, 101);
  EXPECT_EQ(f.ScrollBar2()->Position(), 10);
}

TEST_F(Keys, TheRangeFrameTakesTheArrowsUnlessAButtonIsHeld) {
  TForm1& f = Open("a.bmp", 200, 150);
  TShape& frame = *f.ShapeR();
  frame.SetBounds(10, 10, 20, 20);
  frame.Show();
  // The frame starts at 10 and is 20 wide, so 10 + 20 - 1 = 29 is its last pixel both ways. The
  // pointer has to rest on that corner for the arrow to resize the frame.
  const TPoint corner = {29, 29};
  QCursor::setPos(f.Client()->mapToGlobal(QPoint(corner.X, corner.Y)));
  const Integer left = f.Left();
  Press(Qt::Key_Right);
  EXPECT_EQ(frame.Width(), 21);
  EXPECT_EQ(f.Left(), left);
  // With the left button down the frame keeps its width of 21, and the same key moves the window
  // by 9 instead.
  held = {VK_LBUTTON};
  Press(Qt::Key_Right);
  EXPECT_EQ(frame.Width(), 21);
  EXPECT_EQ(f.Left(), left + 9);
}

TEST_F(Keys, TabShowsTheNextOrPreviousViewerOfTheList) {
  TForm1& f = Open("a.bmp");
  std::vector<std::pair<Integer, TCopyData>> sent;
  // The first function records each message instead of sending it and reports success; the second
  // decides which window handles count as existing.
  SetViewerLinks({[&](Integer target, const TCopyData& d) {
                    sent.push_back({target, d});
                    return true;
                  },
                  [&f](Integer h) { return h == 111 || h == 222 || h == f.Handle(); }});
  zktest::WriteFile(Work() + "ZelkorList.dat", "111\r\n222\r\n");
  Press(Qt::Key_Tab);
  held = {VK_SHIFT};
  // Qt reports Shift+Tab as a key of its own, Backtab, not as Tab with a modifier.
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(sent.size(), 2u);
  // This window's panels are parked as if it had lost the focus.
  EXPECT_EQ(f.Controls().PanelBase1->Top(), -9999);
  EXPECT_EQ(sent[0].first, 111);
  EXPECT_EQ(sent[1].first, 222);
  EXPECT_EQ(sent[0].second.Code, Cardinal(vcShow));
  EXPECT_EQ(sent[0].second.Text, "画像を表示");
}

TEST_F(Keys, FileKeysReportAMissingFile) {
  TForm1& f = Open("a.bmp");
  // The file disappears after loading, so F5 and Alt+Enter must each notice it and show their own
  // message.
  DeleteFile(dir + "a.bmp");
  Press(Qt::Key_F5);
  held = {VK_MENU};
  Press(Qt::Key_Return, Qt::AltModifier);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "再読み込みファイルが存在しません。");
  EXPECT_EQ(boxes[1].Text, "読込みファイルが存在しません。");
  (void)f;
}

TEST_F(Keys, TheKeypadPointWithoutNumLockIsDelete) {
  TForm1& f = Open("a.bmp");
  bool deleted = false;
  f.Item(mi::D1)->SetEnabled(true);
  // The item's handler is replaced, so the test sees the command arrive without deleting a file.
  f.Item(mi::D1)->SetOnClick([&deleted](TObject*) { deleted = true; });
  Press(Qt::Key_Delete, Qt::KeypadModifier);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(Form1->Closing());
  EXPECT_TRUE(f.Visible());
}

TEST_F(Keys, SlideshowKeysClickTheSlideshowButtons) {
  TForm1& f = Open("a.bmp");
  TSlideshowState& s = Form1->Slideshow().State;
  // The slideshow state is set by hand; the interval of 2000 ms is where the period and comma
  // steps below start from.
  Form1->Slideshow().Running = true;
  s.IntervalMs = 2000;
  s.Layout = 0;
  f.RestartSlideTimer();
  f.LayoutButtonPanels(Form1->Document().CurrentName);
  // The large notice as each wait begins.
  TPanel& notice = *f.Controls().PanelSlideShowStop;
  std::vector<std::string> notices;
  sleeps.clear();
  // The notice is gone again by the time Press returns, so its text has to be captured inside the
  // wait.
  f.SleepMs = [&](DWORD ms) {
    sleeps.push_back(ms);
    notices.push_back(notice.Visible() ? notice.Caption() : "");
  };
  auto lastNotice = [&notices] { return notices.empty() ? std::string() : notices.back(); };
  TViewerControls& c = f.Controls();
  Press(Qt::Key_Space);
  EXPECT_EQ(s.TimerState, 9);
  EXPECT_EQ(c.SpdBtnReturn->Caption(), "▲");
  EXPECT_EQ(lastNotice(), "一時停止");
  Press(Qt::Key_Space);
  EXPECT_EQ(s.TimerState, 0);
  EXPECT_EQ(c.SpdBtnReturn->Caption(), "△");
  EXPECT_EQ(lastNotice(), "一時停止 解除");
  Press(Qt::Key_M);
  EXPECT_EQ(s.Layout, 1);
  EXPECT_EQ(lastNotice(), "表示 1x1");
  Press(Qt::Key_Period);
  EXPECT_EQ(s.IntervalMs, 3000);
  EXPECT_EQ(c.SpdBtnNewNext->Hint(), "1秒長く (現在3秒)");
  EXPECT_EQ(lastNotice(), "+1秒/現在3秒");
  Press(Qt::Key_Comma);
  Press(Qt::Key_Comma);
  Press(Qt::Key_Comma);
  // Three presses from 3000 give 2000, 1000 and 1000: the interval stops at one second.
  EXPECT_EQ(s.IntervalMs, 1000);
  EXPECT_EQ(lastNotice(), "-1秒/現在1秒");
  // One wait per key press, seven in all; the last comma changes nothing but still shows its
  // notice.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{1200, 1000, 1000, 1200, 1200, 1200, 1200}));
  // Every notice was taken down again.
  EXPECT_FALSE(notice.Visible());
  // The slideshow is stopped and its timer disabled so that no slide step fires after the checks.
  Form1->Slideshow().Running = false;
  f.Timer2()->SetEnabled(false);
}

TEST_F(Keys, TheAtSignKeyIsTheKeyTablesInBothModesAndShiftTwoArranges) {
  TForm1& f = Open("a.bmp");
  std::vector<std::string> clicked;
  for (TMenuId id : {mi::N504, mi::Zoom1}) {
    f.Item(id)->SetEnabled(true);
    // The handlers only record the item's name, so the final comparison shows which commands ran,
    // in what order and how often.
    f.Item(id)->SetOnClick([&clicked, id](TObject*) { clicked.push_back(std::string(id.Name())); });
  }
  for (Integer mode : {0, 1}) {
    f.SetWindowMode(mode);
    ASSERT_EQ(Form1->Chrome().WindowMode, mode);
    clicked.clear();
    // No Qt shortcut could take the key before the table; the menu still names it.
    EXPECT_TRUE(f.Item(mi::Zoom1)->Action()->shortcut().isEmpty());
    // The menu item still reports its key although the Qt action has none, so the key reaches the
    // viewer's own table in both modes.
    EXPECT_EQ(f.Item(mi::Zoom1)->ShortCut(), ShortCut(VK_OEM_3, 0));
    EXPECT_EQ(f.Item(mi::Open1)->Action()->shortcut().isEmpty(), mode == 1);  // the menu bar's own keys
    // The at-sign key of a Japanese keyboard: the magnifier.
    Press(Qt::Key_At);
    // Shift + 2 of a US keyboard types "@": two per column, no magnifier.
    held = {VK_SHIFT, '2'};
    // Qt sends the same key code as for the at-sign key; only the held Shift and 2 tell the two
    // apart.
    Press(Qt::Key_At, Qt::ShiftModifier);
    held = {};
    EXPECT_EQ(clicked, (std::vector<std::string>{"Zoom1", "N504"})) << mode;
  }
}
}  // namespace
