// The form's view: layout for the zoom, scroll bars, painting, the zoom commands and the size limit.
#include "viewer/view/Rendering.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Monitors.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/Loading.h"

namespace {
constexpr char kCannotShowSize[] = "このサイズは表示出来ません。読込サイズに戻します。";

// (B, G, R) = (x, y, x + y) modulo 256.
void FillPattern(TBitmap& b, Integer w, Integer h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      Byte* p = b.ScanLine(y) + 3 * static_cast<size_t>(x);
      p[0] = static_cast<Byte>(x);
      p[1] = static_cast<Byte>(y);
      p[2] = static_cast<Byte>(x + y);
    }
}

TColor PatternAt(Integer x, Integer y) {
  return RGB(static_cast<Byte>(x + y), static_cast<Byte>(y), static_cast<Byte>(x));
}

struct Rendering : ViewerFixture {
  TForm1* f = nullptr;

  // A viewer showing a w x h pattern in its working bitmap, as a load leaves it.
  TForm1& Start(Integer w, Integer h) {
    SetViewerCountSource([] { return 1; });
    f = &Create({});
    // The refresh runs only where a test calls it: on a loaded machine its ticks land mid-test (in
    // image-only mode a tick applies the zoom again and undoes a resize the test just made).
    f->Timer1()->SetEnabled(false);
    boxes.clear();
    Form1->Document().NoImage = false;
    Form1->Chrome().WelcomeShown = false;  // an image is shown instead of the welcome screen
    Form1->Document().CurrentName = files.file("image.bmp");
    FillPattern(*Form1->Document().WorkBitmap, w, h);
    return *f;
  }
  void ShowAt(Integer zoom) {
    Form1->View().ZoomPercent = zoom;
    f->ApplyZoomKeepingWindowSize();
  }
  // The user makes the window's client area w x h.
  void ResizeClient(Integer w, Integer h) {
    f->SetClientSize(w, h);
    Application()->ProcessMessages();
    ASSERT_EQ(f->ClientWidth(), w);
    ASSERT_EQ(f->ClientHeight(), h);
  }
  TColor Buffer(Integer x, Integer y) { return Form1->View().DisplayBuffer->GetPixelColor(x, y); }
};

TEST_F(Rendering, OneImagePixelPerScreenPixelAt100AndNearestPixelsAbove) {
  Start(300, 200);
  WriteIniInteger(zk::kSection, "CgExtendMode", 0);
  // The compact buttons ask the window for no room of their own.
  Form1->Chrome().BtnMode = 0;
  f->ResetViewAfterLoad();
  // The own title-bar buttons float over the picture's corner.
  f->Controls().PanelSystem->Hide();
  EXPECT_EQ(f->ClientWidth(), 300);
  EXPECT_EQ(f->ClientHeight(), 200);
  EXPECT_FALSE(f->ScrollBar1()->Visible());
  // What reaches the screen: the client area's own pixels.
  const QImage shown = f->Client()->grab().toImage();
  ASSERT_EQ(shown.width(), 300);
  for (auto [x, y] : {std::pair{0, 0}, {299, 0}, {123, 77}, {299, 199}}) {
    EXPECT_EQ(Buffer(x, y), PatternAt(x, y)) << x << "," << y;
    const QRgb q = shown.pixel(x, y);
    EXPECT_EQ(RGB(qRed(q), qGreen(q), qBlue(q)), PatternAt(x, y)) << x << "," << y;
  }

  f->Item(mi::N2001)->Click();
  EXPECT_EQ(Form1->View().ZoomPercent, 200);
  EXPECT_TRUE(f->Item(mi::N2001)->Checked());
  EXPECT_EQ(f->Item(mi::N18001)->Caption(), "100%");  // the zoom it came from
  EXPECT_EQ(f->ClientWidth(), 600);
  EXPECT_EQ(f->ClientHeight(), 400);
  for (auto [x, y] : {std::pair{0, 0}, {299, 199}, {150, 20}})
    EXPECT_EQ(Buffer(2 * x + 1, 2 * y + 1), PatternAt(x, y)) << x << "," << y;

  // The same image held by the big image renders alike.
  Form1->Document().BigImage->Assign(Form1->Document().WorkBitmap.get());
  Form1->Document().HoldsBig = true;
  Form1->Document().WorkBitmap->SetSize(0, 0);
  ShowAt(100);
  EXPECT_EQ(Buffer(123, 77), PatternAt(123, 77));
  ShowAt(400);
  EXPECT_EQ(Buffer(4 * 10 + 3, 4 * 20), PatternAt(10, 20));
}

// A view smaller than the client area: the picture at the top-left and the button face around it, also
// while scrolling, when the client area is not erased first.
TEST_F(Rendering, AViewSmallerThanTheClientShowsTheButtonFaceAroundIt) {
  Start(300, 200);
  f->ResetViewAfterLoad();
  // Only the form's own painting: no control over the picture.
  for (QWidget* w : f->Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
  FillPattern(*Form1->View().DisplayBuffer, 120, 90);
  const Integer cw = f->ClientWidth(), ch = f->ClientHeight();
  ASSERT_GT(cw, 120);
  ASSERT_GT(ch, 90);
  const TColor face = ColorToRGB(clBtnFace);
  for (bool scrolling : {false, true}) {
    Form1->View().Scrolling = scrolling;
    const QImage shown = f->Client()->grab().toImage();
    Form1->View().Scrolling = false;
    auto at = [&](Integer x, Integer y) {
      const QRgb q = shown.pixel(x, y);
      return RGB(qRed(q), qGreen(q), qBlue(q));
    };
    for (auto [x, y] : {std::pair{0, 0}, {119, 0}, {0, 89}, {119, 89}, {57, 33}})
      EXPECT_EQ(at(x, y), PatternAt(x, y)) << x << "," << y << " scrolling " << scrolling;
    for (auto [x, y] : {std::pair{120, 0}, {cw - 1, 0}, {0, 90}, {119, ch - 1}, {120, 90}, {cw - 1, ch - 1}})
      EXPECT_EQ(at(x, y), face) << x << "," << y << " scrolling " << scrolling;
  }
}

TEST_F(Rendering, ScrollBarsLieOverTheViewAndScrollIt) {
  Start(1000, 800);
  f->ResetViewAfterLoad();
  ResizeClient(400, 300);
  TScrollBar* h = f->ScrollBar1();
  TScrollBar* vb = f->ScrollBar2();
  ASSERT_TRUE(h->Visible() && vb->Visible() && f->Panel1()->Visible());
  EXPECT_EQ(Form1->View().ViewWidth, 400);
  EXPECT_EQ(Form1->View().ViewHeight, 300);
  EXPECT_EQ(Bounds(h->Left(), h->Top(), h->Width(), h->Height()), Bounds(0, 283, 383, 17));
  EXPECT_EQ(Bounds(vb->Left(), vb->Top(), vb->Width(), vb->Height()), Bounds(383, 0, 17, 283));
  EXPECT_EQ(h->Max(), 1000 - 400 + 1 + 17);
  EXPECT_EQ(vb->Max(), 800 - 300 + 1 + 17);
  EXPECT_FALSE(f->Item(mi::Range1)->Enabled());

  h->SetPosition(100);
  vb->SetPosition(50);
  EXPECT_EQ(Form1->View().ViewOriginX, 100);
  EXPECT_EQ(Buffer(0, 0), PatternAt(100, 50));

  // Page keys move the vertical bar, with Ctrl the horizontal one, by their small change of 10.
  struct Key {
    Word key;
    TShiftState shift;
    Integer x, y;
  } keys[] = {{VK_NEXT, 0, 100, 60},
              {VK_NEXT, ssCtrl, 110, 60},
              {VK_PRIOR, ssCtrl, 100, 60},
              {VK_PRIOR, ssShift, 100, 50}};
  for (const auto& k : keys) {
    Word key = k.key;
    f->FormKeyDown(key, k.shift);
    EXPECT_EQ(h->Position(), k.x);
    EXPECT_EQ(vb->Position(), k.y);
  }

  // Scrolled past the right edge at 100 %: button face, never an earlier render's pixels.
  h->SetPosition(h->Max());
  EXPECT_EQ(Buffer(381, 0), PatternAt(999, 50));
  EXPECT_EQ(Buffer(382, 0), ColorToRGB(clBtnFace));

  // Without the bars the page keys do nothing.
  ResizeClient(1000, 800);
  ASSERT_FALSE(vb->Visible());
  Word key = VK_NEXT;
  f->FormKeyDown(key, 0);
  EXPECT_EQ(vb->Position(), 50);
  EXPECT_TRUE(f->Item(mi::Range1)->Enabled());
}

// A zoom and a resize that reach the window in one turn of the event loop, as under load: the bars show
// once the turn is over.
TEST_F(Rendering, ZoomTo200AndResizeInOneTurnShowsBothBars) {
  Start(600, 400);
  f->ResetViewAfterLoad();
  Application()->ProcessMessages();
  ASSERT_FALSE(f->ScrollBar1()->Visible());
  f->Item(mi::N2001)->Click();
  f->SetClientSize(700, 500);
  Application()->ProcessMessages();
  EXPECT_EQ(Form1->View().ZoomPercent, 200);
  EXPECT_EQ(f->ClientWidth(), 700);
  EXPECT_TRUE(f->ScrollBar1()->Visible());
  EXPECT_TRUE(f->ScrollBar2()->Visible());
  EXPECT_EQ(Form1->View().ViewWidth, 700);
  EXPECT_EQ(Form1->View().ViewHeight, 500);
}

TEST_F(Rendering, AtTheRightEdgeAt50TheBarsShowTheButtonFacePad) {
  Start(1000, 800);
  ShowAt(50);
  ResizeClient(300, 200);
  TScrollBar* h = f->ScrollBar1();
  ASSERT_TRUE(h->Visible());
  EXPECT_EQ(h->Max(), (500 - 300) * 2 + 0 + 17);
  h->SetPosition(h->Max());
  // Image pixels up to 999 reach screen column 284; the 32 pad pixels follow, partly under the bar.
  EXPECT_NE(Buffer(270, 10), ColorToRGB(clBtnFace));
  EXPECT_EQ(Buffer(290, 10), ColorToRGB(clBtnFace));
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 1000);
}

TEST_F(Rendering, TooLargeForAWindowGoesBackToTheFirstZoomOnce) {
  Start(1500, 1500);
  ShowAt(800);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, kCannotShowSize);
  EXPECT_LT(Form1->View().ZoomPercent, 100);
  EXPECT_EQ(f->ClientWidth(), 1500 * Form1->View().ZoomPercent / 100);
  EXPECT_FALSE(Form1->Document().ReloadingForZoom);

  // Too wide even at the smallest first zoom (no load lets such a picture in): going back to that zoom
  // would meet the limit again, so the window stops at the limit and the scroll bars show the rest,
  // without a message that every later layout would bring back.
  boxes.clear();
  FillPattern(*Form1->Document().WorkBitmap, 300000, 2);
  ShowAt(100);
  f->ApplyZoom();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Form1->View().ZoomedWidth, 10000);
  EXPECT_TRUE(f->ScrollBar1()->Visible());
  EXPECT_FALSE(Form1->View().LayoutBusy);
}

TEST_F(Rendering, APastedImageIsNotReplacedByTheClipboardWhenItIsShownAgain) {
  Start(1500, 1500);
  Form1->Document().CurrentName = zk::kClipboardName;
  QImage other(40, 30, QImage::Format_RGB32);
  other.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(other);
  ShowAt(800);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 1500);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(700, 9), PatternAt(700, 9));
  EXPECT_FALSE(Form1->Document().ClipboardReload);
}

TEST_F(Rendering, ZoomStepsByOnePercent) {
  Start(300, 200);
  f->ResetViewAfterLoad();
  f->StepZoom(1);
  EXPECT_EQ(Form1->View().ZoomPercent, 101);
  EXPECT_EQ(f->ClientWidth(), 303);
  for (TMenuId id : {mi::N18001, mi::N1005}) {
    EXPECT_EQ(f->Item(id)->Caption(), "101%");
    EXPECT_TRUE(f->Item(id)->Checked());
  }
  f->StepZoom(2);  // only 1 and -1 step
  EXPECT_EQ(Form1->View().ZoomPercent, 101);
  Form1->View().ZoomPercent = 800;
  f->StepZoom(1);
  EXPECT_EQ(Form1->View().ZoomPercent, 800);
  Form1->View().ZoomPercent = 1;
  f->StepZoom(-1);
  EXPECT_EQ(Form1->View().ZoomPercent, 1);

  // A fit zoom ends first: the step starts from its whole part, kept within 1..800.
  Form1->View().ZoomPercent = 193;
  Form1->View().FitZoom = 192.5;
  Form1->View().FitScreen = true;
  f->StepZoom(-1);
  EXPECT_EQ(Form1->View().ZoomPercent, 191);
  EXPECT_EQ(Form1->View().FitZoom, 0.0);
  EXPECT_FALSE(Form1->View().FitScreen);
  Form1->View().FitZoom = 0.4;
  f->StepZoom(1);
  EXPECT_EQ(Form1->View().ZoomPercent, 2);

  Form1->Document().NoImage = true;
  f->StepZoom(1);
  f->Item(mi::N4001)->Click();
  EXPECT_EQ(Form1->View().ZoomPercent, 2);
}

TEST_F(Rendering, SmoothingToggleWritesTheSettingAndRendersAgain) {
  Start(300, 200);
  ShowAt(200);
  struct Case {
    const char* before;
    Integer after;
  } cases[] = {{nullptr, 0}, {"0", 1}, {"5", 1}};  // only 1 smooths, so 5 counts as off
  for (const auto& c : cases) {
    if (c.before) WriteIniString(zk::kSection, "CgExtendMode", c.before);
    f->Item(mi::N23)->Click();
    EXPECT_EQ(ReadIniInteger(zk::kSection, "CgExtendMode", -1), c.after) << (c.before ? c.before : "none");
    EXPECT_EQ(f->Item(mi::N23)->Checked(), c.after == 1);
    // Nearest pixels repeat the image's; smoothing mixes the neighbours where the blue wraps from 255
    // to 0 (a smooth ramp comes out of the cubic unchanged).
    const bool exact =
        Buffer(2 * 255 + 1, 101) == PatternAt(255, 50) && Buffer(2 * 255, 101) == PatternAt(255, 50);
    EXPECT_EQ(exact, c.after == 0) << (c.before ? c.before : "none");
  }
  Form1->Slideshow().Running = true;
  f->Item(mi::N23)->Click();
  EXPECT_EQ(ReadIniInteger(zk::kSection, "CgExtendMode", -1), 1);
}

TEST_F(Rendering, VisiblePartIsTheViewLessTheBars) {
  Start(300, 200);
  ShowAt(100);
  f->MakeVisiblePartBitmap();
  EXPECT_EQ(Form1->View().VisiblePartBitmap->Width(), 300);
  EXPECT_EQ(Form1->View().VisiblePartBitmap->Height(), 200);
  EXPECT_EQ(Form1->View().VisiblePartBitmap->GetPixelColor(10, 20), PatternAt(10, 20));
  FillPattern(*Form1->Document().WorkBitmap, 1000, 800);
  ShowAt(100);
  ResizeClient(400, 300);
  f->MakeVisiblePartBitmap();
  EXPECT_EQ(Form1->View().VisiblePartBitmap->Width(), 383);
  EXPECT_EQ(Form1->View().VisiblePartBitmap->Height(), 283);
}

TEST_F(Rendering, AJpegInItsHolderIsDecodedWhenFirstShown) {
  Start(10, 10);
  TBitmap pattern;
  FillPattern(pattern, 240, 160);
  TMemoryStream jpeg;
  const std::vector<Byte> bytes = EncodeJpegBgr(pattern, 95);
  jpeg.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  jpeg.Seek(0, soBeginning);
  Form1->Document().JpegHolder->LoadFromStream(jpeg);
  Form1->Document().HoldsJpeg = true;
  Form1->Document().WorkBitmap->SetSize(0, 0);
  ShowAt(100);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 240);
  EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit);
  EXPECT_EQ(f->ClientWidth(), 240);
  EXPECT_TRUE(boxes.empty());
}
}  // namespace

// A window that a zoom makes larger keeps its frame inside the work area, moved as little as it takes
// (to the area's top-left corner when it is larger than the area); a window that fits stays, and one the
// user put partly off the screen stays there while its size does.
TEST_F(Rendering, AWindowThatGrowsKeepsItsFrameInsideTheWorkArea) {
  const TRect area = GetMonitorWorkArea(0);
  ASSERT_GT(area.Width(), 500);
  Start(100, 75);
  f->Show();
  ShowAt(100);
  struct Case {
    Integer w, h, zoom, left, top;
    Integer wantLeft, wantTop;  // -1: against the right or bottom edge
  } cases[] = {
      {100, 75, 400, area.Right - 300, area.Bottom - 250, -1, -1},
      {area.Width() / 3, area.Height() / 3, 400, area.Left + 101, area.Top + 120, area.Left, area.Top},
      {100, 75, 200, area.Left + 20, area.Top + 30, area.Left + 20, area.Top + 30},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.w) + " at " + std::to_string(c.zoom);
    FillPattern(*Form1->Document().WorkBitmap, c.w, c.h);
    ShowAt(100);
    f->SetBounds(c.left, c.top, f->Width(), f->Height());
    ShowAt(c.zoom);
    const TSize outer = f->OuterSize();
    EXPECT_EQ(f->Left(), c.wantLeft >= 0 ? c.wantLeft : area.Right - outer.cx) << label;
    EXPECT_EQ(f->Top(), c.wantTop >= 0 ? c.wantTop : area.Bottom - outer.cy) << label;
  }
  f->SetBounds(area.Right - 50, area.Top + 30, f->Width(), f->Height());
  ShowAt(200);
  EXPECT_EQ(f->Left(), area.Right - 50);
}
