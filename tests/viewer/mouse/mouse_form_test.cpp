// The form's mouse: measuring modes and read-outs, the range frame, markers, drag scrolling, the magnifier,
// the hit test, the wheel, the middle button and the viewers' own wheel lock.
#include <QCursor>
#include <QGuiApplication>
#include <QWheelEvent>
#include <chrono>
#include <set>
#include <thread>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/shell/ScreenCapture.h"
#include "platform/ui/KeyState.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/pointer/MouseRules.h"

namespace {
struct MouseForm : ViewerFixture {
  TForm1* f = nullptr;
  std::set<Word> held;

  void SetUp() override {
    ViewerFixture::SetUp();
    SetKeyHeldSource([this](Word vk) { return held.count(vk) != 0; });
  }
  void TearDown() override {
    SetKeyHeldSource(nullptr);
    ResetKeyStateTracker();
    ViewerFixture::TearDown();
  }
  // A viewer showing a w x h picture of one colour (or a pattern) at zoom.
  TForm1& Start(Integer w, Integer h, Integer zoom = 100, TColor color = clNone) {
    if (form) Destroy();
    f = &Create({});
    // The refresh runs only where a test calls it: on a loaded machine its ticks land mid-test (in
    // image-only mode a tick applies the zoom again and undoes a resize the test just made).
    f->Timer1()->SetEnabled(false);
    boxes.clear();
    // As a load leaves it: no welcome screen.
    Form1->Document().NoImage = Form1->Chrome().WelcomeShown = false;
    Form1->Document().CurrentName = files.file("image.bmp");
    TBitmap& b = *Form1->Document().WorkBitmap;
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x)
        b.SetPixelColor(x, y, color != clNone ? color : RGB(static_cast<Byte>(x), static_cast<Byte>(y), 7));
    Form1->View().ZoomPercent = zoom;
    f->ApplyZoomKeepingWindowSize();
    Application()->ProcessMessages();
    return *f;
  }
  void Press(Integer x, Integer y, TMouseButton b = mbLeft) {
    const TShiftState s = b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle;
    f->Image1MouseDown(f, b, s, x, y);
  }
  void Move(Integer x, Integer y, TShiftState s = ssLeft) { f->Image1MouseMove(f, s, x, y); }
  void Release(Integer x, Integer y) { f->FormMouseUp(f, mbLeft, 0, x, y); }
  std::string Status() { return f->StatusBar1()->SimpleText(); }
  // Activation is asynchronous even offscreen.
  void Activate() {
    f->Widget()->activateWindow();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f->Widget()->isActiveWindow() && std::chrono::steady_clock::now() < end) {
      Application()->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(f->Widget()->isActiveWindow());
  }
  void CursorAtClient(Integer x, Integer y) { QCursor::setPos(f->Client()->mapToGlobal(QPoint(x, y))); }
  // The same picture at a size that needs the scroll bars in a 400 x 300 window.
  void Grow(Integer zoom = 100) {
    Form1->Document().WorkBitmap->SetSize(1000, 800);
    Form1->View().ZoomPercent = zoom;
    f->ApplyZoom();
    ClientSize(400, 300);
  }
  // The window system takes its time with a new size on a busy machine.
  void ClientSize(Integer w, Integer h) {
    f->SetClientSize(w, h);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      Application()->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while ((f->ClientWidth() != w || f->ClientHeight() != h ||
              f->ScrollBar1()->Visible() != f->ScrollBar2()->Visible()) &&
             std::chrono::steady_clock::now() < end);
    Application()->ProcessMessages();
  }
  // A left drag from one point to another, released at the end.
  void Drag(Integer x0, Integer y0, Integer x1, Integer y1) {
    held = {VK_LBUTTON};
    Press(x0, y0);
    Move(x1, y1);
    held.clear();
    Release(x1, y1);
  }
};

TEST_F(MouseForm, RgbPickReadsTheDisplayAndTheModeResizesTheWindow) {
  Start(300, 200, 100, RGB(255, 0, 0));
  const Integer height = f->Height();
  f->Item(mi::RGBC1)->Click();
  EXPECT_TRUE(Form1->Pointer().RgbPickMode);
  EXPECT_TRUE(f->Item(mi::RGBC1)->Checked());
  EXPECT_TRUE(f->StatusBar1()->Visible());
  EXPECT_EQ(Status(), "RGB値取得：画像をｸﾘｯｸして下さい。");
  EXPECT_EQ(f->Height(), height + f->StatusBar1()->Height());
  Press(10, 10);
  EXPECT_EQ(Status(), "RGB[255,0,0]    16進[ FF0000 ]");
  EXPECT_TRUE(f->StatusBar1()->SwatchShown());
  // Another mode switches it off first.
  f->Item(mi::Locate1)->Click();
  EXPECT_FALSE(Form1->Pointer().RgbPickMode);
  EXPECT_TRUE(Form1->Pointer().LocateMode);
  f->Item(mi::Locate1)->Click();
  EXPECT_FALSE(f->StatusBar1()->Visible());
  EXPECT_EQ(f->Height(), height);
}

TEST_F(MouseForm, LocateReadsImagePixelsAndPlacesUpToTwentyMarkers) {
  Start(400, 300, 50);
  f->Item(mi::Locate1)->Click();
  Move(101, 7, 0);
  EXPECT_EQ(Status(), "座標位置 X:202 Y:14");
  Move(250, 7, 0);  // beyond the picture at 50 %
  EXPECT_EQ(Status(), "座標位置 X:-- Y:--");
  Press(13, 20);
  EXPECT_TRUE(f->PointMarker(0)->Visible());
  EXPECT_EQ(f->PointMarker(0)->Left(), 9);
  EXPECT_EQ(f->PointMarker(0)->Top(), 16);
  for (int i = 1; i < 20; ++i) Press(30 + i, 30);
  EXPECT_TRUE(f->PointMarker(19)->Visible());
  Press(100, 100);
  EXPECT_EQ(Status(), kMarkerLimitText);
  // A pressed marker goes away and frees its place for the next click.
  f->Shape0MouseDown(f->PointMarker(4), mbLeft, ssLeft, 1, 1);
  EXPECT_FALSE(f->PointMarker(4)->Visible());
  Press(120, 60);
  EXPECT_TRUE(f->PointMarker(4)->Visible());
  EXPECT_EQ(f->PointMarker(4)->Left(), 116);
  f->Item(mi::Locate1)->Click();
  EXPECT_FALSE(f->PointMarker(0)->Visible());
}

TEST_F(MouseForm, APressPicksTheTopmostLayerOfAPrintManagerDocumentAndOutlinesIt) {
  Start(200, 150, 100, RGB(200, 200, 200));
  ASSERT_FALSE(f->ScrollBar1()->Visible());
  Form1->Document().PmdLoaded = true;
  // Slot 2 lies over slot 5, slot 7 does not exist.
  Form1->Document().PmdLayers[2] = {
      .Existence = 1, .X = 20, .Y = 30, .Width = 50, .Height = 40, .Position = 1};
  Form1->Document().PmdLayers[5] = {
      .Existence = 1, .X = 40, .Y = 40, .Width = 100, .Height = 80, .Position = 3};
  Form1->Document().PmdLayers[7] = {
      .Existence = 0, .X = 0, .Y = 0, .Width = 200, .Height = 150, .Position = 9};
  const auto black = [&](Integer x, Integer y) {
    return Form1->View().DisplayBuffer->GetPixelColor(x, y) == clBlack;
  };
  Press(50, 50);
  EXPECT_TRUE(black(40, 60) && black(140, 60) && black(90, 40) && black(90, 120));  // slot 5's outline
  EXPECT_FALSE(black(20, 50));
  Press(25, 35);
  EXPECT_TRUE(black(20, 50) && black(70, 50));
  EXPECT_FALSE(black(140, 60));
  // Nothing picked: the outline goes with the next render.
  Press(180, 140);
  EXPECT_FALSE(black(20, 50));
  EXPECT_FALSE(black(140, 60));
}

TEST_F(MouseForm, RangeFrameStatesThroughPressMoveAndRelease) {
  Start(300, 200);
  Form1->Chrome().WindowMode = wmoWindow;
  f->Item(mi::Range1)->Click();
  Press(10, 10);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsAnchored);
  EXPECT_TRUE(f->ShapeR()->Visible());
  EXPECT_EQ(Status(), "範囲指定(10,10)-(");
  Move(40, 30);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsDragging);
  EXPECT_EQ(f->ShapeR()->Width(), 31);
  EXPECT_EQ(f->ShapeR()->Height(), 21);
  EXPECT_EQ(Status(), "範囲指定(10,10)-(41,31) 幅31 高さ21");
  Move(500, 500);  // limited to the picture
  EXPECT_EQ(f->ShapeR()->Width(), 290);
  Release(40, 30);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsFixed);
  EXPECT_EQ(f->GetRangeRectInImage(), (TRect{10, 10, 300, 200}));
  // The armed click removes the frame.
  Press(50, 50);
  EXPECT_FALSE(f->ShapeR()->Visible());
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsNone);
  // A release without a move: no range, but the frame stays shown.
  Press(60, 60);
  Release(60, 60);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsNone);
  EXPECT_TRUE(f->ShapeR()->Visible());
  f->Item(mi::Range1)->Click();  // range is on: switched off with its frame
  EXPECT_FALSE(f->ShapeR()->Visible());
  EXPECT_FALSE(Form1->Pointer().RangeMode);
  // Switched on again, the first press draws a frame.
  f->Item(mi::Range1)->Click();
  Press(70, 70);
  EXPECT_TRUE(f->ShapeR()->Visible());
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsAnchored);
  f->Item(mi::Range1)->Click();

  // Image-only mode: the item switches Range2, and a frame is not armed to go at the next press.
  Form1->Chrome().WindowMode = wmoImageOnly;
  f->Item(mi::Range1)->Click();
  EXPECT_TRUE(f->Pointer().RangeImageOnlyMode);
  EXPECT_TRUE(f->Item(mi::Range2)->Checked());
  Press(10, 10);
  Move(20, 20);
  Release(20, 20);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsFixed);
  EXPECT_FALSE(f->Pointer().RangeClickArmed);
  f->Item(mi::R3)->Click();  // the range menu's end
  EXPECT_FALSE(f->Pointer().RangeImageOnlyMode);
  EXPECT_FALSE(f->ShapeR()->Visible());
}

TEST_F(MouseForm, ShiftDragSelectsWithoutTheMode) {
  Start(300, 200, 200);
  held = {VK_SHIFT};
  Press(3, 4);
  Move(7, 9);
  Release(7, 9);
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsFixed);
  // At 200 % a frame at Left 3, Width 5 covers x 1 and 3 pixels.
  const TRect r = f->GetRangeRectInImage();
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Right - r.Left, 3);
}

TEST_F(MouseForm, DragScrollStopsAtTheFarEdgeOnlyAt100) {
  struct Case {
    Integer zoom, expectedX;
  };
  for (const Case c : {Case{100, -1}, Case{200, 680}}) {
    Start(1000, 800, c.zoom);
    f->SetClientSize(400, 300);
    Application()->ProcessMessages();
    ASSERT_TRUE(f->ScrollBar1()->Visible()) << c.zoom;
    held = {VK_LBUTTON};
    Press(300, 100);
    Move(350, 100);
    EXPECT_EQ(Form1->View().ViewOriginX, 0) << c.zoom;  // never before the image's start
    Move(0, 100);
    EXPECT_EQ(Form1->View().ViewOriginX, 300) << c.zoom;
    Release(0, 100);
    // The next press carries on from the last applied point.
    Press(380, 100);
    Move(0, 100);
    // 100 %: the image's right edge stops the view; 200 %: only 0 limits.
    EXPECT_EQ(Form1->View().ViewOriginX, c.expectedX < 0 ? 1000 - Form1->View().ViewWidth : 680) << c.zoom;
    EXPECT_EQ(Form1->View().ViewOriginY, 0);
    held.clear();
    Release(0, 100);
  }
}

TEST_F(MouseForm, AModeSwitchEndsEveryMeasuringModeAndADragScrollsAfterwards) {
  struct Case {
    Integer from;
    TMenuId item;
    bool frame;
  };
  const Case cases[] = {{wmoImageOnly, mi::Range2, true},
                        {wmoWindow, mi::Range1, true},
                        {wmoWindow, mi::Locate1, false},
                        {wmoWindow, mi::RGBC1, false}};
  for (const Case& c : cases) {
    Start(300, 200);
    f->SetWindowMode(c.from);
    f->Item(c.item)->Click();
    if (c.frame) {
      Press(10, 10);
      Move(40, 30);
      Release(40, 30);
      ASSERT_EQ(f->Pointer().RangeFrameState, rfsFixed) << c.item;
    }
    f->SetWindowMode(c.from == wmoWindow ? wmoImageOnly : wmoWindow);
    EXPECT_FALSE(Form1->Pointer().RangeMode || f->Pointer().RangeImageOnlyMode ||
                 Form1->Pointer().LocateMode || Form1->Pointer().RgbPickMode)
        << c.item;
    EXPECT_FALSE(f->Item(mi::Range2)->Checked()) << c.item;
    EXPECT_FALSE(f->ShapeR()->Visible()) << c.item;
    EXPECT_EQ(f->Pointer().RangeFrameState, rfsNone) << c.item;
    f->SetWindowMode(wmoWindow);
    Grow();
    ASSERT_TRUE(f->ScrollBar1()->Visible()) << c.item;
    Drag(300, 100, 200, 60);
    EXPECT_EQ(Form1->View().ViewOriginX, 100) << c.item;
    EXPECT_EQ(Form1->View().ViewOriginY, 40) << c.item;
  }
}

TEST_F(MouseForm, AClickWithoutADragInRangeModeLeavesDragScrollingWorking) {
  Start(300, 200);
  f->SetWindowMode(wmoWindow);
  f->Item(mi::Range1)->Click();
  Press(50, 50);
  Release(50, 50);
  ASSERT_EQ(f->ShapeR()->Width(), 1);
  // The picture grows past the window: the bars end the range mode.
  Grow(100);
  ASSERT_TRUE(f->ScrollBar1()->Visible());
  ASSERT_FALSE(Form1->Pointer().RangeMode);
  Drag(300, 100, 250, 100);
  EXPECT_EQ(Form1->View().ViewOriginX, 50);
}

TEST_F(MouseForm, DragAndScrollBarsContinueFromEachOther) {
  Start(300, 200);
  f->SetWindowMode(wmoWindow);
  Grow(400);
  ASSERT_TRUE(f->ScrollBar1()->Visible());
  Drag(300, 200, 200, 150);
  EXPECT_EQ(Form1->View().ViewOriginX, 100);
  EXPECT_EQ(f->ScrollBar1()->Position(), 100);
  EXPECT_EQ(f->ScrollBar2()->Position(), 50);
  // An arrow step goes on from where the drag left the view, and the next drag from there.
  f->ScrollBar1()->SetPosition(f->ScrollBar1()->Position() + f->ScrollBar1()->SmallChange());
  EXPECT_EQ(Form1->View().ViewOriginX, 110);
  Drag(300, 200, 250, 200);
  EXPECT_EQ(Form1->View().ViewOriginX, 160);
  EXPECT_EQ(Form1->View().ViewOriginY, 50);
  // A new zoom starts the view and the next drag at the top-left.
  f->Item(mi::N2001)->Click();
  ClientSize(400, 300);
  ASSERT_EQ(Form1->View().ViewOriginX, 0);
  Drag(300, 200, 250, 200);
  EXPECT_EQ(Form1->View().ViewOriginX, 50);
  EXPECT_EQ(Form1->View().ViewOriginY, 0);
  // The move after a click that activated the window is no drag.
  f->Pointer().SkipNextMove = false;
  f->MouseActivate(mbLeft);
  held = {VK_LBUTTON};
  Press(300, 200);
  Move(100, 200);
  EXPECT_EQ(Form1->View().ViewOriginX, 50);
  held.clear();
  Release(100, 200);
}

TEST_F(MouseForm, APlayingAnimationIsDraggedAndADoubleClickOnItSwitchesTheMode) {
  const std::string gifPath = files.file("moving.gif");
  {
    TGIFImage gif;
    for (TColor c : {clRed, clBlue}) {
      TBitmap b(600, 400, pf24bit);
      b.Canvas().Brush().Color = c;
      b.Canvas().FillRect({0, 0, 600, 400});
      gif.AddFrame(&b);
    }
    gif.SaveToFile(gifPath);
  }
  Start(600, 400);
  Form1->Document().CurrentName = gifPath;
  f->SetWindowMode(wmoWindow);
  ClientSize(300, 200);
  ASSERT_TRUE(f->ScrollBar1()->Visible());
  f->StartGifAnimation(gifPath);
  ASSERT_TRUE(f->GifAnimationShows());
  Drag(200, 150, 100, 100);
  EXPECT_EQ(f->Image1()->Left(), -100);
  EXPECT_EQ(f->Image1()->Top(), -50);
  EXPECT_EQ(f->ScrollBar1()->Position(), 100);
  // A double click on the animation, with no button left to call it a caption drag.
  const QPointF at(20, 20);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, f->Image1()->Widget()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f->Image1()->Widget(), &twice);
  EXPECT_EQ(Form1->Chrome().WindowMode, wmoImageOnly);
}

// The bars count image pixels, the animation's drag client pixels: after a bar step at 200 % the
// animation still moves exactly as far as the mouse.
TEST_F(MouseForm, APlayingAnimationFollowsTheMouseAfterAScrollBarStep) {
  const std::string gifPath = files.file("moving.gif");
  {
    TGIFImage gif;
    for (TColor c : {clRed, clBlue}) {
      TBitmap b(300, 200, pf24bit);
      b.Canvas().Brush().Color = c;
      b.Canvas().FillRect({0, 0, 300, 200});
      gif.AddFrame(&b);
    }
    gif.SaveToFile(gifPath);
  }
  Start(300, 200, 200);
  Form1->Document().CurrentName = gifPath;
  f->SetWindowMode(wmoWindow);
  ClientSize(300, 200);
  ASSERT_TRUE(f->ScrollBar1()->Visible());
  f->StartGifAnimation(gifPath);
  ASSERT_TRUE(f->GifAnimationShows());
  ASSERT_EQ(f->Image1()->Width(), 600);
  f->ScrollBar1()->SetPosition(f->ScrollBar1()->Position() + f->ScrollBar1()->SmallChange());
  f->ScrollBar2()->SetPosition(f->ScrollBar2()->Position() + f->ScrollBar2()->SmallChange());
  ASSERT_EQ(f->Image1()->Left(), -20);
  ASSERT_EQ(f->Image1()->Top(), -20);
  Drag(200, 150, 150, 120);
  EXPECT_EQ(f->Image1()->Left(), -70);
  EXPECT_EQ(f->Image1()->Top(), -50);
  EXPECT_EQ(f->ScrollBar1()->Position(), 35);
  EXPECT_EQ(f->ScrollBar2()->Position(), 25);
  // And a bar step after the drag goes on from where the drag left the animation.
  f->ScrollBar1()->SetPosition(f->ScrollBar1()->Position() + f->ScrollBar1()->SmallChange());
  EXPECT_EQ(f->Image1()->Left(), -90);
  Drag(200, 150, 190, 150);
  EXPECT_EQ(f->Image1()->Left(), -100);
}

TEST_F(MouseForm, ADoubleClickOnAFitToScreenWindowLeavesFit) {
  Start(300, 200);
  f->SetWindowMode(wmoWindow);
  // As a slideshow's fit leaves it: window mode, maximised, fit on.
  f->SetWindowState(wsMaximized);
  Application()->ProcessMessages();
  ASSERT_EQ(f->WindowState(), wsMaximized);
  Form1->View().FitScreen = Form1->View().FitMaximised = true;
  Form1->View().PreFitZoom = 100;
  Form1->View().CaptionDoubleClicked = true;  // the hit test saw the left button on the picture
  f->NCDoubleClick();
  EXPECT_FALSE(Form1->View().FitScreen);
  EXPECT_NE(f->WindowState(), wsMaximized);
  // On a normal window the same double click switches to image-only mode.
  f->SetWindowMode(wmoWindow);
  Form1->View().CaptionDoubleClicked = true;
  f->NCDoubleClick();
  EXPECT_EQ(Form1->Chrome().WindowMode, wmoImageOnly);
}

TEST_F(MouseForm, TheMagnifierStaysOutOfAScreenshot) {
  Start(800, 500);
  Activate();
  CursorAtClient(100, 100);
  f->Item(mi::Zoom1)->Click();
  ASSERT_TRUE(f->PanelZoom()->Visible());
  bool shownAtCapture = true;
  SetCaptureSource([&](int, TBitmap& out) {
    // The refresh ticks during the wait before the capture.
    f->Timer1Timer(nullptr);
    shownAtCapture = f->PanelZoom()->Visible();
    out.SetSize(8, 8);
    return true;
  });
  f->N39Click(nullptr);  // the screenshot to the clipboard
  SetCaptureSource(nullptr);
  EXPECT_FALSE(shownAtCapture);
  EXPECT_TRUE(f->PanelZoom()->Visible());  // back afterwards
}

TEST_F(MouseForm, MagnifierBoxFollowsTheCursorAndAwayFromIt) {
  Start(800, 500);
  WriteIniInteger(zk::kSection, "ZoomBoxSize", 200);
  Activate();
  CursorAtClient(100, 100);
  f->Item(mi::Zoom1)->Click();
  TPointer& v = Form1->Pointer();
  EXPECT_TRUE(v.ZoomBoxOn);
  EXPECT_TRUE(f->Item(mi::Zoom1)->Checked());
  ASSERT_TRUE(f->PanelZoom()->Visible());
  EXPECT_EQ(f->PanelZoom()->Width(), 200);
  EXPECT_EQ(f->PanelZoom()->Height(), 200);
  EXPECT_EQ(f->PanelZoom()->Left(), 0);
  EXPECT_EQ(f->PanelZoom()->Top(), 501 - 200 - 1);
  // The centre of the box shows the pixel under the cursor, five times larger, crossed.
  const TBitmap& pic = f->ImageZoom()->Picture();
  EXPECT_EQ(pic.GetPixelColor(97, 97), RGB(100 - 1, 100 - 1, 7));
  // Into the box: it jumps to the other corner.
  CursorAtClient(50, 400);
  f->ImageZoomMouseMove(f->ImageZoom(), 0, 0, 0);
  EXPECT_EQ(f->PanelZoom()->Left(), 801 - 200 - 1);
  f->Item(mi::Zoom1)->Click();
  EXPECT_FALSE(f->PanelZoom()->Visible());
  EXPECT_FALSE(v.ZoomBoxOn);
}

// The hit test takes the event's point and buttons: a quick click is up again before its press is
// handled, and the pointer then is somewhere else with no button down.
TEST_F(MouseForm, HitTestMovesTheWindowWithThePicture) {
  Start(300, 200);
  CursorAtClient(250, 150);
  held.clear();
  const QPoint screen = f->Client()->mapToGlobal(QPoint(50, 50));
  auto at = [&](TShiftState s) { return TMouseAt{TPoint(screen.x(), screen.y()), s}; };
  struct Case {
    int mode;
    TShiftState shift;
    bool range2;
    Integer hit;
  };
  const Case cases[] = {
      {wmoWindow, ssLeft, false, HTCAPTION},
      {wmoWindow, 0, false, HTCLIENT},
      {wmoWindow, ssLeft | ssShift, false, HTCLIENT},
      {wmoImageOnly, ssLeft, false, HTCAPTION},
      {wmoImageOnly, ssRight, false, HTCLIENT},
      {wmoImageOnly, ssLeft | ssRight, false, HTCLIENT},
      {wmoImageOnly, 0, false, HTNOWHERE},
      {wmoImageOnly, ssLeft, true, HTCLIENT},
  };
  for (const Case& c : cases) {
    Form1->Chrome().WindowMode = c.mode;
    f->Pointer().RangeImageOnlyMode = c.range2;
    EXPECT_EQ(f->WMNCHitTest(at(c.shift)), c.hit) << c.mode << " " << c.shift << " " << c.range2;
  }
  // Nor does a button held now make a move without one a press.
  f->Pointer().RangeImageOnlyMode = false;
  held = {VK_LBUTTON, VK_RBUTTON};
  EXPECT_EQ(f->WMNCHitTest(at(0)), HTNOWHERE);
  held.clear();
  Form1->Chrome().WindowMode = wmoWindow;
  f->WMNCHitTest(at(ssLeft));
  EXPECT_TRUE(Form1->View().CaptionDoubleClicked);  // a maximise now means image-only mode
  f->WMNCHitTest(at(0));
  EXPECT_FALSE(Form1->View().CaptionDoubleClicked);
  // The picture's point of the event, not the cursor's, is where a press in the window's mode counts.
  const QPoint corner = f->Client()->mapToGlobal(QPoint(0, 0));
  f->WMNCHitTest({TPoint(corner.x(), corner.y()), ssLeft});
  EXPECT_FALSE(Form1->View().CaptionDoubleClicked);
}

TEST_F(MouseForm, MiddleButtonWaitsBeforeTheList) {
  Start(300, 200);
  Form1->Chrome().WelcomeShown = true;  // the list is then refused with a message we can see
  CursorAtClient(50, 50);
  struct Case {
    Integer setting, holdSteps;
    size_t sleepsExpected;
    bool opens;
  };
  const Case cases[] = {{1, 100, 3, true}, {2, 100, 8, true}, {3, 100, 19, true}, {2, 2, 2, false}};
  const QPoint screen = f->Client()->mapToGlobal(QPoint(50, 50));
  const TMouseAt middle{TPoint(screen.x(), screen.y()), ssMiddle};
  for (const Case& c : cases) {
    WriteIniInteger(zk::kSection, "MouseWheelClickWait", c.setting);
    sleeps.clear();
    boxes.clear();
    SetKeyHeldSource(
        [&](Word vk) { return vk == VK_MBUTTON && sleeps.size() < static_cast<size_t>(c.holdSteps); });
    EXPECT_EQ(f->WMNCHitTest(middle), HTNOWHERE);
    EXPECT_EQ(sleeps.size(), c.sleepsExpected) << c.setting;
    for (DWORD ms : sleeps) EXPECT_EQ(ms, 30u);
    EXPECT_EQ(boxes.size(), c.opens ? 1u : 0u) << c.setting;
    if (c.opens) {
      EXPECT_EQ(boxes[0].Text, "マウスホイール押し込みは画像を読んだ状態で使います。");
    }
    // The button comes up: the next hold starts again.
    SetKeyHeldSource([](Word) { return false; });
    f->WMNCHitTest({middle.Screen, 0});
  }
}

TEST_F(MouseForm, WheelZoomsOrScrolls) {
  Start(300, 200);
  WriteIniInteger(zk::kSection, "MouseWheelMode", 5);
  f->FormMouseWheelDown();
  EXPECT_EQ(Form1->View().ZoomPercent, 101);
  f->FormMouseWheelUp();
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
  WriteIniInteger(zk::kSection, "WheelZoomDirection", 1);
  f->FormMouseWheelDown();
  EXPECT_EQ(Form1->View().ZoomPercent, 99);

  WriteIniInteger(zk::kSection, "MouseWheelMode", 0);
  Start(1000, 800, 100);
  f->SetClientSize(400, 300);
  Application()->ProcessMessages();
  ASSERT_TRUE(f->ScrollBar2()->Visible());
  f->FormMouseWheelDown();
  EXPECT_EQ(f->ScrollBar2()->Position(), 36);
  f->FormMouseWheelUp();
  EXPECT_EQ(f->ScrollBar2()->Position(), 0);
}

TEST_F(MouseForm, WheelOnTheWelcomeScreenExplainsOnce) {
  Start(300, 200);
  Form1->Chrome().WelcomeShown = true;
  f->FormMouseWheelDown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "マウスホイールは画像を読み込んだ状態で使います");
  f->FormMouseWheelUp();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
}

TEST_F(MouseForm, ViewersOwnLockDropsTheWheelButNotWithShift) {
  Start(300, 200);
  TPointer& v = Form1->Pointer();
  WriteIniInteger(zk::kSection, "WheelRotationLockAll", 0);
  f->Item(mi::N51)->Click();
  EXPECT_EQ(v.WheelRotationLock, 1);
  EXPECT_FALSE(v.WheelLockAll);
  EXPECT_EQ(ReadIniInteger(zk::kSection, "WheelRotationLock", 0), 1);
  auto turn = [&] {
    const QPointF at(50, 50);
    QWheelEvent e(at, f->Client()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f->Client(), &e);
  };
  turn();
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
  held = {VK_SHIFT};
  turn();
  EXPECT_NE(Form1->View().ZoomPercent, 100);  // Shift also takes the preset step
  held.clear();
  const Integer zoom = Form1->View().ZoomPercent;
  f->Item(mi::N51)->Click();
  EXPECT_EQ(v.WheelRotationLock, 0);
  turn();
  EXPECT_EQ(Form1->View().ZoomPercent, zoom + 1);
}
}  // namespace
