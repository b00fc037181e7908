/*
 * Checks the button panels, first as pure layout arithmetic and then on a live form. The layout
 * tests call ColumnLayout, ColumnHeight, PlacedTop and PlacedLeft directly. The Panels tests write
 * an ini file, create the viewer on a generated 400 x 300 bitmap and read the panels' sizes,
 * places and captions back. Slideshow and document state is set by hand through Form1, and
 * LayoutButtonPanels is then called so that the panels take it up.
 */
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/view/Rendering.h"

#include <QCursor>

namespace {
using namespace loadtest;

// The sizes derive from a 34 pixel square: 34 x 1.5 = 51, and 34 x 0.8 = 27.2 becomes 27. A tall
// or wide button is twice the rounded side, 54 and not 34 x 1.6 = 54.4, so two squares line up
// exactly with one of them.
TEST(ColumnLayout, ButtonSizesFollowTheScale) {
  struct Case {
    double k;
    bool imageOnly;
    TSize menu, tall, square, wide;
    Integer width;
  } cases[] = {
      {1.5, true, {102, 51}, {51, 102}, {51, 51}, {102, 51}, 102},
      {1.5, false, {51, 51}, {51, 102}, {51, 51}, {102, 51}, 102},
      {0.8, true, {54, 27}, {27, 54}, {27, 27}, {54, 27}, 54},
  };
  auto size = [](const TRect& r) { return TSize{r.Width(), r.Height()}; };
  for (const auto& c : cases) {
    const TColumnLayout l = ColumnLayout(c.k, c.imageOnly);
    EXPECT_EQ(size(l.B1[1]), c.menu) << c.k;
    EXPECT_EQ(size(l.B1[2]), c.tall) << c.k;
    EXPECT_EQ(size(l.B1[3]), c.square) << c.k;
    EXPECT_EQ(size(l.B1[6]), c.wide) << c.k;
    EXPECT_EQ(l.Width, c.width) << c.k;
    // Stacked without gaps; the right column beside its partner.
    EXPECT_EQ(l.B1[3].Top, l.B1[2].Bottom);
    EXPECT_EQ(l.B3[2].Left, l.B1[2].Width());
    EXPECT_EQ(l.B3[2].Top, l.B1[2].Top);
    EXPECT_EQ(l.B3[2].Height(), l.B1[2].Height());
  }
  const TColumnLayout l = ColumnLayout(1.0, true);
  // The sums are spelled out button by button; the 68 is the tall one. Without a file or during a
  // slideshow fewer buttons are stacked, so the column is shorter.
  EXPECT_EQ(ColumnHeight(l, psFile, true), 34 + 68 + 34 + 34 + 34 + 34);
  EXPECT_EQ(ColumnHeight(l, psFile, false), 34 + 68 + 34 + 34 + 34);
  EXPECT_EQ(ColumnHeight(l, psNoFile, true), 34 + 68 + 34 + 34);
  EXPECT_EQ(ColumnHeight(l, psSlideshow, true), 34 + 68 + 34 + 34);
}

TEST(Placement, EdgeParkedOrOut) {
  struct Case {
    Integer placement, top, left, right;
  } cases[] = {{0, 0, 0, 366}, {1, 0, 0, 366}, {2, -32, -32, 398}, {3, -34, -34, 400}};
  // For a size of 34 in a width of 400, placement 2 leaves two pixels inside: 2 - 34 = -32 at the
  // top or left and 400 - 2 = 398 at the right. Placement 3 is wholly outside, at -34 or 400.
  for (const auto& c : cases) {
    EXPECT_EQ(PlacedTop(c.placement, 34), c.top) << c.placement;
    EXPECT_EQ(PlacedLeft(c.placement, 34, false, 400), c.left) << c.placement;
    EXPECT_EQ(PlacedLeft(c.placement, 34, true, 400), c.right) << c.placement;
  }
}

struct Panels : ViewerFixture {
  void Ini(const std::string& body) {
    ForceDirectories(env.configHome() + "/Zelkor/");
    zktest::WriteFile(env.configHome() + "/Zelkor/Zelkor.ini", "[Zelkor]\r\n" + body);
  }
  // The ini is written before Create, so that the form starts with these settings. The bitmap's
  // path goes in as an argument, as if the viewer had been started with a file.
  TForm1& WithFile(const std::string& settings) {
    Ini(settings);
    std::string path = files.file("a.bmp");
    WriteBmp(path, 400, 300);
    return Create({path});
  }
};

TEST_F(Panels, LargeSetScalesAndBoldsFromAboveOneHundredPercent) {
  struct Case {
    const char* zoom;
    Integer side;
    bool bold;
  } cases[] = {{"150", 51, true}, {"80", 27, false}, {"100", 34, false}};
  for (const auto& c : cases) {
    TForm1& f = WithFile(std::string("BtnMode=1\r\nBtnZoom=") + c.zoom + "\r\n");
    const TViewerControls& k = f.Controls();
    EXPECT_EQ(k.B1[3]->Width(), c.side) << c.zoom;
    EXPECT_EQ(k.B1[1]->Width(), 2 * c.side) << c.zoom;  // the menu button of image-only mode
    EXPECT_EQ(k.B1[1]->Caption(), "≡");
    EXPECT_EQ(k.B1[2]->Bold(), c.bold) << c.zoom;
    EXPECT_EQ(k.Base22->Bold(), c.bold) << c.zoom;
    EXPECT_EQ(k.PanelSystem->Width(), 3 * c.side) << c.zoom;
    // The form has to go before the next round, which writes another ini and creates a new viewer
    // from it.
    Destroy();
  }
}

// A zoom that makes the window larger, with the cursor inside, right of the middle before and after: the
// column goes to the new right edge.
TEST_F(Panels, TheColumnFollowsAWindowThatGrows) {
  TForm1& f = WithFile("BtnMode=1\r\nBtnPosition=1\r\nBtnFollowY=0\r\nChangeButton=1\r\nCgOnlyMode=1\r\n");
  f.SetBounds(0, 0, f.Width(), f.Height());
  f.Show();
  Application()->ProcessMessages();
  TPanel& column = *f.Controls().PanelBase1;
  ASSERT_TRUE(column.Visible());
  // Right of the middle of the window before and after.
  QCursor::setPos(f.Client()->mapToGlobal(QPoint(f.ClientWidth() - 10, 40)));
  // The column is placed for the cursor set just above, which gives the assertion below a known
  // starting edge. Without it the final check could not tell a column that moved from one that was
  // never at the right edge.
  f.PlaceButtonPanel();
  ASSERT_EQ(column.Left(), f.ClientWidth() - column.Width());
  const Integer before = f.ClientWidth();
  f.Item(PresetZoomItem(150))->Click();
  Application()->ProcessMessages();
  ASSERT_GT(f.ClientWidth(), before);
  EXPECT_EQ(column.Left(), f.ClientWidth() - column.Width());
  EXPECT_TRUE(column.Visible());
}

// The parked top is 2 minus the panel's height: 2 - 34 = -32 with a file, 2 - 17 = -15 for the
// single small button.
TEST_F(Panels, CompactSetParksWithTwoPixelsShowing) {
  TForm1& f = WithFile("BtnMode=0\r\nChangeButton=2\r\n");
  TViewerControls& k = f.Controls();
  EXPECT_TRUE(k.PanelBaseChange->Visible());
  EXPECT_EQ(k.PanelBaseChange->Width(), 34);
  EXPECT_EQ(k.PanelBaseChange->Top(), -32);
  EXPECT_EQ(k.SpdBtnReturn->Caption(), "＜");

  // A picture without a file: one 17 x 17 button "S".
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetSize(8, 8);
  Clipboard().Assign(&image);
  ASSERT_TRUE(f.OpenImage(zk::kClipboardName));
  // The name is set by hand because the layout below is chosen from the name it is passed, and
  // this one stands for a picture without a file.
  Form1->Document().CurrentName = zk::kClipboardName;
  f.LayoutButtonPanels(Form1->Document().CurrentName);
  EXPECT_EQ(k.PanelBaseChange->Width(), 17);
  EXPECT_EQ(k.PanelBaseChange->Height(), 17);
  EXPECT_EQ(k.PanelBaseChange->Top(), -15);
  EXPECT_EQ(k.SpdBtnReturn->Caption(), "S");
  // The clipboard is shared by the whole process, so the picture is removed before another test
  // can find it.
  Clipboard().Clear();
}

TEST_F(Panels, ShorterSlideshowIntervalStopsAtOneSecond) {
  TForm1& f = WithFile("BtnMode=0\r\n");
  Form1->Slideshow().Running = true;
  // The interval starts at its lower limit and the state at 9, the paused value. The click must
  // therefore leave 1000 ms alone and still reset the state to 0.
  Form1->Slideshow().State.IntervalMs = 1000;
  Form1->Slideshow().State.TimerState = 9;
  f.LayoutButtonPanels(Form1->Document().CurrentName);
  TViewerControls& k = f.Controls();
  EXPECT_EQ(k.SpdBtnNewReturn->Caption(), "-1");
  k.SpdBtnNewReturn->Click();
  EXPECT_EQ(Form1->Slideshow().State.IntervalMs, 1000);
  // The next frame comes at once.
  EXPECT_EQ(Form1->Slideshow().State.TimerState, 0);
  EXPECT_TRUE(f.Timer2()->Enabled());
  EXPECT_EQ(f.Timer2()->Interval(), 10u);
  EXPECT_EQ(k.SpdBtnNewReturn->Hint(), "1秒短く (現在1秒)");
  k.SpdBtnNewNext->Click();
  EXPECT_EQ(Form1->Slideshow().State.IntervalMs, 2000);
  EXPECT_EQ(k.SpdBtnNewNext->Hint(), "1秒長く (現在2秒)");
  // Pause and resume.
  k.SpdBtnReturn->Click();
  EXPECT_EQ(Form1->Slideshow().State.TimerState, 9);
  EXPECT_EQ(k.SpdBtnReturn->Caption(), "▲");
  // The slideshow flag and the timer were switched on by this test; both are put back so that no
  // further frame is due while the form is torn down.
  Form1->Slideshow().Running = false;
  f.Timer2()->SetEnabled(false);
}

TEST_F(Panels, ReactivationTakesAChangedButtonSet) {
  TForm1& f = WithFile("BtnMode=1\r\nChangeButton=1\r\n");
  TViewerControls& k = f.Controls();
  ASSERT_TRUE(k.PanelBase1->Visible());
  f.AppDeactivate(nullptr);
  EXPECT_EQ(k.PanelBase1->Top(), -9999);
  EXPECT_FALSE(k.PanelSystem->Visible());
  // The key changes behind the form's back while it is inactive. AppActivate has to read it again:
  // the column gives way to the compact panel, and the system panel shrinks to 3 x 17 = 51.
  WriteIniInteger("Zelkor", "BtnMode", 0);
  f.AppActivate(nullptr);
  EXPECT_FALSE(k.PanelBase1->Visible());
  EXPECT_TRUE(k.PanelBaseChange->Visible());
  EXPECT_EQ(k.PanelBaseChange->Top(), 0);
  EXPECT_TRUE(k.PanelSystem->Visible());
  EXPECT_EQ(k.PanelSystem->Width(), 51);
}
}  // namespace
