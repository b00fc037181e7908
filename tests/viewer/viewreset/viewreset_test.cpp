/*
 * Checks what the viewer does with its window, zoom and menus after an image is opened, and how
 * fitting to the screen starts and ends. Tests create the form through Start, open generated files
 * through Open and then read the form and the shared view, document and chrome state. Expected
 * sizes rest on a first monitor of 1920 x 1080 and a second one that begins at x = 1920. Some
 * tests skip the opening, set the state by hand and call the reset or the size calculation
 * directly.
 */
#include "viewer/view/ViewReset.h"

#include <QWidget>

#include "common/Folders.h"
#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/ui/Application.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/Loading.h"
#include "viewer/view/Rendering.h"

namespace {
using namespace loadtest;

struct ViewReset : ViewerFixture {
  TForm1* f = nullptr;
  TForm1& Start() {
    SetViewerCountSource([] { return 1; });
    f = &Create({});
    // Drops any box shown while the form was created, so a later check for no boxes covers just
    // the test's own steps.
    boxes.clear();
    return *f;
  }
  // Opens the file as the open commands do: OpenImage, the name, the reset.
  void Open(const std::string& path) {
    ASSERT_TRUE(f->OpenImage(path)) << path;
    // The name must be set before the reset, which reads it to decide which menu items to enable.
    Form1->Document().CurrentName = path;
    f->ResetViewAfterLoad();
  }
};

TEST(FitZoom, TheSmallerRatioWithItsIntegerZoom) {
  struct Case {
    Integer mw, mh, iw, ih;
    double fit;
    // The whole part of the fit plus one, unless the image goes into the screen a whole number of
    // times, and at most 800. Example: 1000 x 500 gives ratios 192 and 216, so the fit is 192 and
    // the zoom 193; 960 x 540 fits exactly twice and keeps 200.
    Integer zoom;
    const char* text;
  } cases[] = {
      {1920, 1080, 1000, 500, 192.0, 193, "192%"},
      {1920, 1080, 3000, 2000, 54.0, 55, "54%"},
      {1920, 1080, 700, 300, 1920.0L / 700 * 100, 275, "274.285714%"},
      {1680, 1050, 1500, 500, 112.0, 113, "112%"},  // exactly 112: computed in extended precision
      {1920, 1080, 960, 540, 200.0, 200, "200%"},   // a whole multiple keeps the whole part
      {1920, 1080, 1, 1, 108000.0, 800, "108000%"},
  };
  for (const auto& c : cases) {
    const TFitZoom z = ComputeFitZoom(c.mw, c.mh, c.iw, c.ih);
    // Compared exactly: a fit of 112 that came out a little lower or higher through rounding would
    // fail.
    EXPECT_EQ(z.FitZoom, c.fit) << c.iw << "x" << c.ih;
    EXPECT_EQ(z.Zoom, c.zoom) << c.iw << "x" << c.ih;
    // The text shows the fit and not the integer zoom, hence 192% beside a zoom of 193.
    EXPECT_EQ(FormatZoomText(z.Zoom, z.FitZoom), c.text) << c.iw << "x" << c.ih;
  }
}

TEST_F(ViewReset, FitToScreenScalesToTheMonitorAndLeavingRestoresPlaceAndZoom) {
  TForm1& form = Start();
  std::string path = files.file("wide.bmp");
  WriteBmp(path, 1000, 500);
  Open(path);
  // A place and a zoom that differ from the defaults, so that restoring them can be told from a
  // plain reset.
  form.SetBounds(130, 90, form.Width(), form.Height());
  Form1->View().ZoomPercent = 75;
  form.ApplyZoom();

  form.Item(mi::N53)->Click();
  EXPECT_TRUE(Form1->View().FitScreen);
  EXPECT_EQ(Form1->View().FitZoom, 192.0);
  EXPECT_EQ(Form1->View().ZoomPercent, 193);
  EXPECT_EQ(form.Item(mi::N18001)->Caption(), "192%");
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Top(), 0);
  // The window takes its size from the exact fit: 1000 x 1.92 = 1920 and 500 x 1.92 = 960. The
  // integer zoom of 193 would give 1930 and overrun the monitor.
  EXPECT_EQ(form.ClientWidth(), 1920);
  EXPECT_EQ(form.ClientHeight(), 960);
  // The zoom in use before the fit is kept here for the way back.
  EXPECT_EQ(Form1->View().PreFitZoom, 75);

  form.ToggleFitScreen();
  EXPECT_FALSE(Form1->View().FitScreen);
  // Zero in FitZoom and PreFitZoom means that no fit is active and no earlier zoom is waiting.
  EXPECT_EQ(Form1->View().FitZoom, 0.0);
  EXPECT_EQ(Form1->View().ZoomPercent, 75);
  EXPECT_EQ(Form1->View().PreFitZoom, 0);
  EXPECT_EQ(form.Left(), 130);
  EXPECT_EQ(form.Top(), 90);
  // 1000 pixels at the restored 75%.
  EXPECT_EQ(form.ClientWidth(), 750);
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewReset, FitUsesTheMonitorTheWindowIsOn) {
  TForm1& form = Start();
  std::string path = files.file("tall.bmp");
  WriteBmp(path, 400, 800);
  Open(path);
  // Left edge 2200 puts the window on the second monitor, so the fit must use that one's origin
  // and its height of 1024.
  form.SetBounds(2200, 100, form.Width(), form.Height());
  form.ToggleFitScreen();
  EXPECT_EQ(form.Left(), 1920);
  EXPECT_EQ(Form1->View().FitZoom, 128.0);  // 1024 / 800
  EXPECT_EQ(form.ClientHeight(), 1024);
}

TEST_F(ViewReset, TheWindowManagersMaximiseTogglesFitToScreen) {
  TForm1& form = Start();
  std::string path = files.file("m.bmp");
  WriteBmp(path, 1000, 500);
  Open(path);
  form.Widget()->setWindowState(Qt::WindowMaximized);
  // The state change reaches the form as an event, so the queue has to run before the checks.
  Application()->ProcessMessages();
  EXPECT_TRUE(Form1->View().FitScreen);
  EXPECT_EQ(form.WindowState(), wsNormal);  // the command, not the maximised frame
  // Since the form went back to normal, a second maximise is a new change and ends the fit.
  form.Widget()->setWindowState(Qt::WindowMaximized);
  Application()->ProcessMessages();
  EXPECT_FALSE(Form1->View().FitScreen);
}

TEST_F(ViewReset, MenusFollowWhatTheImageIs) {
  TForm1& form = Start();
  const std::string temp = Folders().TempFolder;
  // The range file is written into this folder, so it has to exist first.
  ForceDirectories(temp);
  std::string bmp = files.file("a.bmp"), emf = files.file("b.emf"), range = temp + "範囲指定1.bmp";
  WriteBmp(bmp, 20, 10);
  WriteBmp(range, 20, 10);
  zktest::WriteFile(emf, zktest::ReadFile(zktest::FixturePath("metafile/groups.emf")));
  Form1->Document().NoImage = false;  // an image is shown; which one the name tells
  struct Case {
    // The same document is used throughout; the name alone makes the difference. Saving in place
    // is offered for the ordinary BMP but not for the metafile, the range file in the temporary
    // folder or the clipboard name. A file that doesn't exist loses all but Save As.
    std::string name;  // CurrentName at the reset
    bool saveAs, c1, print, save, n40;
  } cases[] = {
      {bmp, true, true, true, true, true},
      {emf, true, true, true, false, true},
      {range, true, true, true, false, true},
      {"ｸﾘｯﾌﾟﾎﾞｰﾄﾞ", true, true, true, false, true},
      {files.file("gone.bmp"), true, false, false, false, false},
      {"ZelkorPM 編集データ", true, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Flipping the items first means that a reset which leaves one untouched fails whenever two
    // cases in a row expect the same value.
    for (TMenuId id : {mi::Save1, mi::N64, mi::SaveAs1, mi::C1, mi::Print1, mi::W3, mi::N40})
      form.Item(id)->SetEnabled(!form.Item(id)->Enabled());
    Form1->Document().CurrentName = c.name;
    form.ResetViewAfterLoad();
    EXPECT_EQ(form.Item(mi::SaveAs1)->Enabled(), c.saveAs) << c.name;
    EXPECT_EQ(form.Item(mi::C1)->Enabled(), c.c1) << c.name;
    EXPECT_EQ(form.Item(mi::Print1)->Enabled(), c.print) << c.name;
    EXPECT_EQ(form.Item(mi::W3)->Enabled(), c.print) << c.name;
    EXPECT_EQ(form.Item(mi::Save1)->Enabled(), c.save) << c.name;
    EXPECT_EQ(form.Item(mi::N64)->Enabled(), c.save) << c.name;
    EXPECT_EQ(form.Item(mi::N40)->Enabled(), c.n40) << c.name;
    for (TMenuId id :
         {mi::I1, mi::R1, mi::DLL1, mi::DLL2, mi::B1, mi::Zoom1, mi::Range1, mi::M3, mi::N21, mi::A1})
      EXPECT_TRUE(form.Item(id)->Enabled()) << id << " " << c.name;  // two monitors here
    EXPECT_EQ(form.Item(mi::GIF1)->Caption(), "GIFアニメ開始(&A)");
  }
}

TEST_F(ViewReset, CtrlSBelongsToTheCommandTheSettingNames) {
  TForm1& form = Start();
  const TShortCut ctrlS = ShortCut('S', scCtrl);
  struct Case {
    Integer mode;
    // Exactly one of the two commands holds the shortcut: mode 0 gives it to Save As, and any
    // other tested value, 7 and -1 included, to Save.
    TShortCut saveAs, save;
  } cases[] = {{0, ctrlS, scNone}, {1, scNone, ctrlS}, {7, scNone, ctrlS}, {-1, scNone, ctrlS}};
  for (const auto& c : cases) {
    WriteIniInteger("Zelkor", "CtrlSMode", c.mode);
    // The setting is read again at each reset, so a changed value works without a new form.
    form.ResetViewAfterLoad();
    EXPECT_EQ(form.Item(mi::SaveAs1)->ShortCut(), c.saveAs) << c.mode;
    EXPECT_EQ(form.Item(mi::Save1)->ShortCut(), c.save) << c.mode;
  }
  for (auto [select, n19, n20] : {std::tuple{0, "画像選択(&/)\t/", "画像ファイルリスト(&F)\tShift+/"},
                                  std::tuple{1, "画像選択(&/)\tShift+/", "画像ファイルリスト(&F)\t/"}}) {
    // The two settings swap which command shows the plain slash and which the shifted one; the
    // part after the tab is the key text.
    WriteIniInteger("Zelkor", "CgSelectDefault", select);
    form.ResetViewAfterLoad();
    EXPECT_EQ(form.Item(mi::N19)->Caption(), n19);
    EXPECT_EQ(form.Item(mi::N20)->Caption(), n20);
  }
}

TEST_F(ViewReset, ResetTakesTheZoomTheOpeningChoseAndCopiesTheImageForUndo) {
  TForm1& form = Start();
  std::string big = files.file("big.bmp"), small = files.file("small.bmp");
  WriteBmp(big, 1500, 1500, 4);
  WriteBmp(small, 30, 20, 9);
  Open(big);
  // The height left for the image is the screen's minus the window's own frame and 19 more, so the
  // expected zoom follows the real frame instead of a fixed number.
  EXPECT_EQ(Form1->View().ZoomPercent,
            ChooseFirstZoom(1500, 1500, 1920, 1080 - (form.Height() - form.ClientHeight() + 19)));
  EXPECT_LT(Form1->View().ZoomPercent, 100);
  // The zoom chosen at opening is kept for one reset; if the mark stayed set, the next image would
  // inherit it.
  EXPECT_FALSE(Form1->View().KeepsZoomAtNextReset());
  Open(small);
  // The small image must not take over the reduced zoom of the big one before it.
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
  EXPECT_TRUE(form.Item(mi::N1001)->Checked());
  EXPECT_EQ(Form1->Document().UndoBitmap->Width(), 30);
  // The undo bitmap must hold the new image's pixels, not merely its size.
  EXPECT_EQ(Form1->Document().UndoBitmap->GetPixelColor(3, 2),
            Form1->Document().WorkBitmap->GetPixelColor(3, 2));
  EXPECT_EQ(form.ClientWidth(), Form1->View().ZoomedWidth);
}

TEST_F(ViewReset, MinimumTrackSizeFollowsTheButtonsAndScreens) {
  TForm1& form = Start();
  Form1->Document().NoImage = false;
  // Measured once up front, as the expected sizes below are built from it.
  const TSize column = form.ButtonPanelSize();  // the large button column
  struct Case {
    // The welcome state wins over the rest: the first and last cases differ in this flag alone,
    // yet the first expects the fixed 500 x 320.
    bool welcome;
    Integer btnMode, mode;
    // Worked for button mode 0 in a window: 8 + 273 = 281 wide and 8 + 50 + 17 + 23 = 98 high.
    TSize size;
  } cases[] = {
      {true, 1, wmoImageOnly, {500, 320}},
      {false, 0, wmoWindow, {2 * 4 + 273, 2 * 4 + 50 + 17 + 23}},  // 96 pixels per inch
      {false, 1, wmoWindow, {2 * 4 + 295, 2 * 4 + column.cy + 50}},
      {false,
       1,
       wmoImageOnly,
       {Form1->Chrome().PanelSystemWidth + column.cx, Form1->Chrome().PanelSystemHeight + column.cy}},
  };
  for (const auto& c : cases) {
    Form1->Chrome().WelcomeShown = c.welcome;
    Form1->Chrome().BtnMode = c.btnMode;
    Form1->Chrome().WindowMode = c.mode;
    EXPECT_EQ(form.MinTrackSize(), c.size) << c.btnMode << " " << c.mode;
  }
  Form1->Chrome().WelcomeShown = false;
  // Without an image the minimum is a fixed size, even with the large buttons on.
  Form1->Document().NoImage = true;
  Form1->Chrome().BtnMode = 1;
  EXPECT_EQ(form.MinTrackSize(), (TSize{300, 160}));
}
}  // namespace
