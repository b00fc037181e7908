/*
 * Checks what one timer tick of the viewer changes: menu items, pointer settings and the button
 * panels. Some tests call the rule functions directly with plain numbers; the others open a real
 * window on a small bitmap, stop its timer and call the tick handler themselves. Such a test
 * changes one input, such as a settings key, the file, the cursor or a held key, runs a tick and
 * then looks at the controls. State carries over from step to step within a test, so the order of
 * the steps matters. The panel rules are covered twice, first as a table and then on real panels.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <chrono>
#include <set>
#include <thread>

#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/KeyState.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/chrome/RefreshRules.h"

namespace {
using namespace loadtest;

TEST(RefreshRules, ArrangeCommandsFitTheWorkArea) {
  // The large set at 100 % with the prompt command disabled: five buttons (204 px) and the title panel.
  const TArrangeFits f = ArrangeFitsFor(1000, 204 + 34);
  // The group width is 238 (204 + 34), and n windows fit when n times 238 is within the work area:
  // 5 x 238 = 1190 is too wide for 1000, 4 x 238 = 952 is not.
  EXPECT_FALSE(f.Five);  // 1000 < 1190
  EXPECT_TRUE(f.Four);
  EXPECT_TRUE(f.Three);
  EXPECT_TRUE(f.Two);
  // The limit is inclusive: two windows need 2 x 238 = 476, so 475 is one pixel short and 476 is
  // enough.
  const TArrangeFits small = ArrangeFitsFor(475, 238);
  EXPECT_FALSE(small.Two);
  EXPECT_TRUE(ArrangeFitsFor(476, 238).Two);
}

struct Refresh : ViewerFixture {
  TForm1& Open() {
    WriteBmp(files.file("a.bmp"), 40, 30);
    TForm1& f = Create({files.file("a.bmp")});
    f.Timer1()->SetEnabled(false);  // the test runs the ticks
    // Drops whatever opening the window recorded, so a later check for an empty list speaks only
    // of what happened after Open.
    boxes.clear();
    return f;
  }
};

TEST_F(Refresh, AWheelLockWrittenByAnotherViewerTicksTheItems) {
  TForm1& f = Open();
  // The starting state is checked first, so that the tick below is what ticks the item.
  EXPECT_FALSE(f.Item(mi::N51)->Checked());
  // Another viewer writes the shared key; this one follows at its next tick.
  TIniFile(Folders().SettingsFile).WriteInteger("Zelkor", "WheelRotationLock", 1);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(f.Item(mi::N51)->Checked());
  EXPECT_TRUE(f.Item(mi::H4)->Checked());
  EXPECT_EQ(f.Pointer().WheelRotationLock, 1);
  EXPECT_FALSE(f.Pointer().WheelLockAll);
  WriteIniInteger("Zelkor", "WheelRotationLockAll", 1);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(f.Pointer().WheelLockAll);
  // WheelRotationLockAll is still 1 from the step above; WheelLockAll must go off all the same,
  // because it holds only together with the lock itself.
  WriteIniInteger("Zelkor", "WheelRotationLock", 0);
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item(mi::N51)->Checked());
  EXPECT_FALSE(f.Pointer().WheelLockAll);
  // Other values leave the items as they are.
  f.Item(mi::N51)->SetChecked(true);
  // The file last held 0, which had cleared the item. It is ticked by hand above, so a tick that
  // treated 7 like 0 would show up as a cleared item.
  WriteIniInteger("Zelkor", "WheelRotationLock", 7);
  f.Timer1Timer(nullptr);
  EXPECT_TRUE(f.Item(mi::N51)->Checked());
}

TEST_F(Refresh, DeletingTheShownFileDisablesTheFileCommands) {
  TForm1& f = Open();
  // A tick with the file still present must leave the commands enabled; otherwise the disabled
  // state checked after the deletion would prove nothing.
  f.Timer1Timer(nullptr);
  static TMenuId kSeven[] = {mi::Reload1, mi::C1, mi::N5, mi::Print1, mi::N37, mi::Save1, mi::N64};
  for (TMenuId id : kSeven) EXPECT_TRUE(f.Item(id)->Enabled()) << id;
  DeleteFile(files.file("a.bmp"));
  f.Timer1Timer(nullptr);
  for (TMenuId id : kSeven) EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Refresh, TheSlideshowKeepsOverwriteOffAndN36FollowsSaveAs) {
  TForm1& f = Open();
  Form1->Slideshow().Running = true;
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item(mi::Save1)->Enabled());
  EXPECT_FALSE(f.Item(mi::N64)->Enabled());
  Form1->Slideshow().Running = false;
  // Disabled by hand after the slideshow has ended, so that N36 can only be following the state of
  // SaveAs1 here.
  f.Item(mi::SaveAs1)->SetEnabled(false);
  f.Timer1Timer(nullptr);
  EXPECT_FALSE(f.Item(mi::N36)->Enabled());
}

TEST_F(Refresh, WorkColourFileGivesTheFillColour) {
  const std::string path = files.file("ZelkorRectTemp1.ini");
  zktest::WriteFile(
      path, "[Zelkor]\r\nFillRectColorWorkR=10\r\nFillRectColorWorkG=20\r\nFillRectColorWorkB=300\r\n");
  // A channel above the byte range is limited, not wrapped: the 300 written for blue reads as 255,
  // where keeping the low byte would give 44.
  EXPECT_EQ(ReadWorkColour(path), RGB(10, 20, 255));
  // A file that does not exist gives black, the same as 0 for the three channels.
  EXPECT_EQ(ReadWorkColour(files.file("missing.ini")), RGB(0, 0, 0));
}

TEST(RefreshRules, PanelsFollowTheModesShiftAndTheCursor) {
  // Each name is one bit, so a row can combine conditions with |. The values must stay distinct
  // powers of two, or one condition would switch on another.
  enum : unsigned {
    IO = 1,
    RGB_ = 2,
    RANGE = 4,
    RANGE2 = 8,
    SHOT = 16,
    FRAME = 32,
    NOIMAGE = 64,
    LEFT = 128,
    SHIFT = 256,
    OUT = 512,
    NONAME = 1024
  };
  // One row holds the condition bits, the ChangeButton and SystemButton settings, and the four
  // expected results. Parking is separate from showing: with IO | OUT both panels are shown and
  // parked, while SHIFT | OUT hides the navigation panel and still asks for parking.
  struct Case {
    unsigned in;
    Integer change, system;
    TPanelChange navigation, systemPanel;
    bool park, range;
  } cases[] = {
      {IO, 2, 2, pcShow, pcShow, false, false},
      {IO | OUT, 2, 2, pcShow, pcShow, true, false},
      {IO | SHIFT, 2, 2, pcHide, pcHide, false, false},
      {IO, 2, 0, pcShow, pcHide, false, false},
      {IO, 0, 2, pcKeep, pcShow, false, false},  // navigation not used
      {IO | NONAME, 2, 2, pcKeep, pcShow, false, false},
      {IO | NOIMAGE, 2, 2, pcKeep, pcShow, false, false},  // the title buttons stay
      {IO | SHOT, 2, 2, pcKeep, pcKeep, false, false},
      {IO | FRAME, 2, 2, pcHide, pcShow, false, true},  // a frame without the range mode
      // Image-only range mode: the range buttons below the title buttons, even with SystemButton 0.
      {IO | RANGE2, 2, 0, pcHide, pcShow, false, true},
      {IO | RANGE2 | FRAME | LEFT, 2, 2, pcHide, pcKeep, false, false},  // while dragging
      {IO | RANGE2 | SHIFT, 2, 2, pcKeep, pcKeep, false, false},
      {0, 2, 2, pcShow, pcKeep, false, false},
      {SHIFT | OUT, 1, 2, pcHide, pcKeep, true, false},
      {RGB_, 2, 2, pcKeep, pcKeep, false, false},
      {RANGE, 2, 2, pcKeep, pcKeep, false, true},
      {RANGE | FRAME, 2, 2, pcHide, pcKeep, false, true},
      {RANGE | FRAME | LEFT, 2, 2, pcHide, pcKeep, false, false},
      {FRAME | SHIFT, 2, 2, pcHide, pcKeep, false, false},
  };
  for (const Case& c : cases) {
    TPanelTickInput in;
    in.ImageOnly = c.in & IO;
    in.RgbPick = c.in & RGB_;
    in.Range = c.in & RANGE;
    in.ImageOnlyRange = c.in & RANGE2;
    in.Screenshot = c.in & SHOT;
    in.FrameVisible = c.in & FRAME;
    in.NoImage = c.in & NOIMAGE;
    in.LeftButtonDown = c.in & LEFT;
    in.ShiftStar = c.in & SHIFT;
    in.CursorOutside = c.in & OUT;
    // The one inverted bit: a row has a file name unless it says NONAME, which keeps the usual
    // rows short.
    in.HasName = !(c.in & NONAME);
    in.ChangeButton = c.change;
    in.SystemButton = c.system;
    const TPanelTick t = PanelTickFor(in);
    // The printed number is the sum of the row's bits, for example 1 + 8 + 32 + 128 = 169 for a
    // frame being dragged in image-only range mode. Rows that differ only in their settings print
    // the same number: three rows print 1.
    EXPECT_EQ(t.Navigation, c.navigation) << c.in;
    EXPECT_EQ(t.System, c.systemPanel) << c.in;
    EXPECT_EQ(t.Park, c.park) << c.in;
    EXPECT_EQ(t.RangeButtons, c.range) << c.in;
  }
}

TEST(RefreshRules, TheCursorLeavesTheWindow) {
  // A window at (100, 100), 200 x 150: 20 px to its left count as inside, above only in image-only mode.
  struct Case {
    TPoint p;
    bool imageOnly, outside;
  } cases[] = {{{80, 150}, false, false}, {{79, 150}, false, true}, {{300, 150}, false, false},
               {{301, 150}, false, true}, {{150, 99}, false, true}, {{150, 99}, true, false},
               {{150, 80}, true, false},  {{150, 79}, true, true},  {{150, 250}, true, false},
               {{150, 251}, false, true}};
  // The right and bottom limits are inclusive: x = 100 + 200 = 300 is still inside and 301 is
  // outside, and y = 100 + 150 = 250 is inside and 251 outside. On the left, 100 - 20 = 80 is the
  // last column inside.
  for (const Case& c : cases)
    EXPECT_EQ(CursorOutsideWindow(c.p, 100, 100, 200, 150, c.imageOnly), c.outside) << c.p.X << "," << c.p.Y;
}

TEST(RefreshRules, RangeButtonsOfEachSet) {
  // The compact set keeps its 17-pixel side even though a scale of 1.5 is passed.
  const TRangeButtons compact = RangeButtonsFor(0, 1.5);
  EXPECT_EQ(compact.Side, 17);
  EXPECT_FALSE(compact.Flat);
  EXPECT_EQ(compact.FontSize, 9);
  EXPECT_STREQ(compact.Captions[0], "N");
  // The large set scales: the values fit a side of 34 and a font of 10 at 1.0, giving 51 and 15 at
  // 1.5. At 0.8 the side of 27.2 becomes 27 and the font 8.
  const TRangeButtons large = RangeButtonsFor(1, 1.5);
  EXPECT_EQ(large.Side, 51);
  EXPECT_TRUE(large.Flat);
  EXPECT_EQ(large.FontSize, 15);
  EXPECT_STREQ(large.Captions[2], "選択\r\n終了");
  EXPECT_EQ(RangeButtonsFor(1, 0.8).Side, 27);
  EXPECT_EQ(RangeButtonsFor(1, 0.8).FontSize, 8);
}

// The ticks of an active window, with the cursor and the held keys set by the test.
struct PanelTicks : ViewerFixture {
  // The virtual keys that count as held down. The key source set in SetUp looks here at each
  // query, so a test changes the keys by assigning a new set before a tick.
  std::set<Word> held;
  // Null until Start has run; CursorAt and Tick use it unchecked, so a test calls Start first.
  TForm1* f = nullptr;
  void SetUp() override {
    ViewerFixture::SetUp();
    SetKeyHeldSource([this](Word vk) { return held.count(vk) != 0; });
  }
  void TearDown() override {
    // The key source captured this fixture, so it has to be removed before the fixture is
    // destroyed.
    SetKeyHeldSource(nullptr);
    ViewerFixture::TearDown();
  }
  TForm1& Start(const std::string& settings) {
    ForceDirectories(env.configHome() + "/Zelkor/");
    // The settings must be on disk before Create below opens the window that is to use them.
    zktest::WriteFile(env.configHome() + "/Zelkor/Zelkor.ini", "[Zelkor]\r\n" + settings);
    WriteBmp(files.file("a.bmp"), 400, 300);
    f = &Create({files.file("a.bmp")});
    f->Timer1()->SetEnabled(false);
    f->Widget()->activateWindow();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Activation arrives through the event queue, so messages are processed while waiting; the
    // deadline of 10 seconds keeps a desktop that refuses activation from hanging the test.
    while (!f->Widget()->isActiveWindow() && std::chrono::steady_clock::now() < end) {
      Application()->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(f->Widget()->isActiveWindow());
    CursorAt(100, 100);
    return *f;
  }
  // Takes client coordinates and converts them, since QCursor works in screen coordinates.
  void CursorAt(Integer x, Integer y) { QCursor::setPos(f->Client()->mapToGlobal(QPoint(x, y))); }
  void Tick() { f->Timer1Timer(nullptr); }
};

TEST_F(PanelTicks, ParkedWhenTheCursorLeavesAndHiddenWhileShiftIsHeld) {
  TForm1& w = Start("BtnMode=0\r\nChangeButton=2\r\nSystemButton=2\r\n");
  TViewerControls& c = w.Controls();
  Tick();
  ASSERT_TRUE(c.PanelBaseChange->Visible());
  ASSERT_TRUE(c.PanelSystem->Visible());
  // Brought in by the cursor at the edge; a tick with the cursor inside leaves them there.
  c.PanelBaseChange->SetTop(0);
  c.PanelSystem->SetTop(0);
  Tick();
  EXPECT_EQ(c.PanelBaseChange->Top(), 0);
  // 40 pixels beyond the right edge, which has no margin that would still count as inside.
  QCursor::setPos(w.Left() + w.Width() + 40, w.Top() + 10);
  Tick();
  // Parking moves the panels above the top edge by a negative Top and leaves them visible, unlike
  // Shift below, which hides them.
  EXPECT_EQ(c.PanelBaseChange->Top(), -32);
  EXPECT_EQ(c.PanelSystem->Top(), -15);
  EXPECT_TRUE(c.PanelBaseChange->Visible());

  CursorAt(100, 100);
  held = {VK_SHIFT};
  Tick();
  EXPECT_FALSE(c.PanelBaseChange->Visible());
  EXPECT_FALSE(c.PanelSystem->Visible());
  held = {};
  Tick();
  EXPECT_TRUE(c.PanelBaseChange->Visible());
  EXPECT_TRUE(c.PanelSystem->Visible());
  EXPECT_FALSE(c.PanelRangeExit->Visible());
}

TEST_F(PanelTicks, RangeButtonsBelowTheTitleButtonsOfImageOnlyMode) {
  TForm1& w = Start("BtnMode=1\r\nBtnZoom=150\r\nChangeButton=1\r\nSystemButton=0\r\n");
  TViewerControls& c = w.Controls();
  w.Item(mi::Range2)->Click();
  ASSERT_TRUE(w.Item(mi::Range2)->Checked());
  Tick();
  TPanel& p = *c.PanelRangeExit;
  ASSERT_TRUE(p.Visible());
  // BtnZoom=150 scales the large buttons to 51 pixels, and three side by side make 153.
  EXPECT_EQ(p.Width(), 153);
  EXPECT_EQ(p.Height(), 51);
  EXPECT_EQ(p.Left(), w.Width() - 153);
  EXPECT_EQ(p.Top(), c.PanelSystem->Height());
  EXPECT_TRUE(c.PanelSystem->Visible());  // shown for the range even with SystemButton 0
  EXPECT_FALSE(c.PanelBase1->Visible());
  EXPECT_FALSE(c.PanelBase2->Visible());
  const TSpeedButton* b[] = {c.SpdBtnRangeNew.get(), c.SpdBtnRangeCopy.get(), c.SpdBtnRangeExit.get()};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b[i]->Left(), 51 * i);
    EXPECT_EQ(b[i]->Width(), 51);
    EXPECT_EQ(b[i]->Height(), 51);
    EXPECT_TRUE(b[i]->Flat());
    EXPECT_EQ(b[i]->FontSize(), 15);
  }
  EXPECT_EQ(c.SpdBtnRangeCopy->Caption(), "コピー");
  // Nothing to open or copy until a frame larger than 1 x 1 is up.
  EXPECT_FALSE(c.SpdBtnRangeNew->Enabled());
  // A visible frame of 1 x 1 does not count as a selection yet, so showing the frame alone must
  // not enable the buttons.
  w.ShapeR()->SetBounds(10, 10, 1, 1);
  w.ShapeR()->Show();
  Tick();
  EXPECT_FALSE(c.SpdBtnRangeCopy->Enabled());
  w.ShapeR()->SetBounds(10, 10, 30, 20);
  Tick();
  EXPECT_TRUE(c.SpdBtnRangeNew->Enabled());
  EXPECT_TRUE(c.SpdBtnRangeCopy->Enabled());
  // Hidden while the frame is drawn and while Shift is held.
  held = {VK_LBUTTON};
  Tick();
  EXPECT_FALSE(p.Visible());
  held = {};
  Tick();
  // The panel has to be back before Shift is tried, or the next check would pass on the hiding
  // done by the mouse button.
  ASSERT_TRUE(p.Visible());
  held = {VK_SHIFT};
  Tick();
  EXPECT_FALSE(p.Visible());
  held = {};
  // Its exit button ends the range mode; the next tick takes the buttons away.
  Tick();
  c.SpdBtnRangeExit->Click();
  EXPECT_FALSE(w.Item(mi::Range2)->Checked());
  EXPECT_FALSE(w.ShapeR()->Visible());
  Tick();
  EXPECT_FALSE(p.Visible());
}

TEST_F(PanelTicks, RangeButtonsAtTheTopRightOfWindowMode) {
  TForm1& w = Start("BtnMode=0\r\nCgOnlyMode=0\r\n");
  TViewerControls& c = w.Controls();
  w.Item(mi::Range1)->Click();
  ASSERT_TRUE(w.Item(mi::Range1)->Checked());
  Tick();
  TPanel& p = *c.PanelRangeExit;
  ASSERT_TRUE(p.Visible());
  // Three compact buttons of 17 pixels make 51, set against the right edge of the client area
  // rather than of the whole window.
  EXPECT_EQ(p.Left(), w.ClientWidth() - 51);
  EXPECT_EQ(p.Top(), 0);
  EXPECT_EQ(p.Width(), 51);
  EXPECT_EQ(p.Height(), 17);
  EXPECT_EQ(c.SpdBtnRangeNew->Caption(), "N");
  EXPECT_FALSE(c.SpdBtnRangeNew->Flat());
  EXPECT_EQ(c.SpdBtnRangeExit->FontSize(), 9);
  // A second click on the same item leaves the range mode, and the tick after it hides the
  // buttons.
  w.Item(mi::Range1)->Click();
  Tick();
  EXPECT_FALSE(p.Visible());
}
}  // namespace
