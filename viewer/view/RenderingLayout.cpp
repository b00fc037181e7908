// The re-layout after every change of zoom, image or mode: the client size for the image, the scroll
// bars, the display buffer and its render. (The canvas header clashes with the system metrics one, so
// drawing goes through Rendering.h.)
#include <algorithm>
#include <new>

#include "common/Helpers.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/SystemMetrics.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"

namespace {
constexpr char kCannotShowSize[] = "このサイズは表示出来ません。読込サイズに戻します。";

struct TLayoutBusy {
  TView& view;
  ~TLayoutBusy() { view.LayoutBusy = false; }
};
}  // namespace

void TForm1::ApplyZoom() {
  View().LayoutBusy = true;
  try {
    LayOutForZoom();
  } catch (...) {
    View().LayoutBusy = false;
    SetScreenCursor(crDefault);
    throw;
  }
  SetScreenCursor(crDefault);
}

void TForm1::LayOutForZoom() {
  const Integer oldWidth = ClientWidth(), oldHeight = ClientHeight();
  const TSize oldOuter = OuterSize();
  const bool shown = Visible();
  if (const Integer zoom = View().TakeZoomToRestore(); zoom != 0) View().ZoomPercent = zoom;
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  SwitchOffMouseModes(true, true, false);
  SetCaption(BuildCaption());
  Int64 w = View().Zoomed(iw), h = View().Zoomed(ih);
  // Minimum sizes: room for the close button, or for the window frame and menu.
  if (Chrome().WindowMode == wmoImageOnly) {
    const TSize close = CloseButtonSize();
    w = std::max<Int64>(w, Int64{5} * close.cx);
    h = std::max<Int64>(h, Int64{3} * close.cy);
  } else {
    w = std::max<Int64>(w, 2 * GetSystemMetrics(SM_CXFRAME) + (ScreenPixelsPerInch() >= 100 ? 295 : 265));
  }
  // The button panels, the welcome and title screens.
  if (Chrome().WelcomeShown) {
    w = 500;
    h = 320;
  } else {
    if (Chrome().BtnMode == 1) {
      const TSize base = ButtonPanelSize();
      Int64 pw = Int64{Chrome().PanelSystemWidth} + base.cx;
      Int64 ph = Chrome().WindowMode == wmoImageOnly ? Int64{Chrome().PanelSystemHeight} + base.cy : base.cy;
      if (statusBar1_->Visible()) ph += statusBar1_->Height();
      w = std::max(w, pw);
      h = std::max(h, ph);
    }
    if (Document().NoImage) {
      w = Chrome().TitleWidth;
      h = Chrome().TitleHeight;
    }
  }
  if (Pointer().RgbPickMode) {
    statusBar1_->SetWidth(static_cast<Integer>(std::min(w, kMaxClientExtent)));
    statusBar1_->Show();
    h += statusBar1_->Height();
  } else {
    statusBar1_->Hide();
  }
  scrollBar1_->Hide();
  scrollBar2_->Hide();

  // Too large for any window: the image goes back to its first zoom. A picture too large even at that
  // zoom is never shown (the load refuses it); should one get here, the window stops at the limit and
  // the scroll bars show the rest, without a message that every later layout would bring back.
  if (w > kMaxClientExtent || h > kMaxClientExtent) {
    if (!reopening_ && ShowableAtFirstZoom(iw, ih)) {
      ShowErrorMessage(kCannotShowSize);
      View().LayoutBusy = false;
      ReopenAtLoadSize();
      return;
    }
    w = std::min(w, kMaxClientExtent);
    h = std::min(h, kMaxClientExtent);
  }
  View().ZoomedWidth = static_cast<Integer>(w);
  View().ZoomedHeight = static_cast<Integer>(h);
  if (!keepWindowSize_) SetClientSize(View().ZoomedWidth, View().ZoomedHeight);

  if (w < oldWidth && h < oldHeight) MoveSystemPanelToRightEdge();
  View().LayoutBusy = false;
  try {
    FormResize();
  } catch (const std::exception&) {
    if (reopening_) throw;
    ShowErrorMessage(kCannotShowSize);
    ReopenAtLoadSize();
    return;
  }
  if (Pointer().ZoomBoxOn) {
    HideZoomBox();
    // Sized for the new layout even while the cursor is off the picture.
    Pointer().ZoomBoxForce = true;
    struct Unforce {
      bool& flag;
      ~Unforce() { flag = false; }
    } unforce{Pointer().ZoomBoxForce};
    ShowZoomBox();
  }
  BringMainFormToFront();
  MoveSystemPanelToRightEdge();
  // Fit to screen and the slideshow cover the monitor on purpose; a window the user put partly off the
  // screen stays there while its size does.
  const TSize outer = OuterSize();
  if (View().FitZoom == 0.0 && !Slideshow().Running &&
      (!shown || outer.cx != oldOuter.cx || outer.cy != oldOuter.cy))
    KeepFrameInWorkArea();
}

void TForm1::FormResize() {
  if (Closing() || View().LayoutBusy || !View().DisplayBuffer || !Document().WorkBitmap) return;
  View().LayoutBusy = true;
  TLayoutBusy busy{View()};
  if (Chrome().WindowMode == wmoImageOnly) CompletePendingRangeExit();
  if (scrollBar1_->Visible()) {
    SwitchOffMouseModes(true, false, true);
    if (statusBar1_->Visible()) {
      statusBar1_->Hide();
      SetBounds(Left(), Top(), Width(), Height() - statusBar1_->Height());
    }
  }
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  const Int64 a = View().Zoomed(iw), b = View().Zoomed(ih);
  // The window stops at the largest size the window system allows; a larger zoom scrolls within it, and
  // only what shows is rendered.
  const Integer keptWidth = std::min(View().ZoomedWidth, MaxClientWidth());
  const Integer keptHeight = std::min(View().ZoomedHeight, MaxClientHeight());
  Integer w = keepWindowSize_ ? keptWidth : ClientWidth();
  Integer h = keepWindowSize_ ? keptHeight : ClientHeight();
  if (statusBar1_->Visible()) h -= statusBar1_->Height();
  if (ClientWidth() >= a) View().ViewOriginX = 0;
  if (ClientHeight() >= b) View().ViewOriginY = 0;
  // The bars lie over the view: each is shortened by the other's thickness, and its range grows by it
  // so the part under the other bar can be scrolled into view.
  const bool bars = w < a || h < b;
  if (bars) {
    const Integer hbar = scrollBar1_->Height(), vbar = scrollBar2_->Width();
    const Integer a32 = static_cast<Integer>(std::min<Int64>(a, INT32_MAX));
    const Integer b32 = static_cast<Integer>(std::min<Int64>(b, INT32_MAX));
    scrollBar1_->SetBounds(0, h - hbar, w - vbar, hbar);
    scrollBar1_->SetMax(ScrollBarMax(a32, w, vbar, ClientWidth(), View().ZoomPercent));
    scrollBar2_->SetBounds(w - vbar, 0, vbar, h - hbar);
    scrollBar2_->SetMax(ScrollBarMax(b32, h, hbar, h, View().ZoomPercent));
    panel1_->SetBounds(w - vbar, h - hbar, vbar, hbar);
    scrollBar1_->Show();
    scrollBar2_->Show();
    panel1_->Show();
    SwitchOffMouseModes(true, true, false);
    Item(mi::Locate1)->SetEnabled(false);
    Item(mi::Range1)->SetEnabled(false);
  } else {
    scrollBar1_->Hide();
    scrollBar2_->Hide();
    panel1_->Hide();
    if (!GifAnimationShows()) {
      Item(mi::Locate1)->SetEnabled(true);
      Item(mi::Range1)->SetEnabled(true);
    }
  }
  View().ViewWidth = std::max(w, 0);
  View().ViewHeight = std::max(h, 0);
  TBitmap& buffer = *View().DisplayBuffer;
  if (buffer.PixelFormat() != pf24bit) buffer.SetPixelFormat(pf24bit);
  buffer.SetSize(View().ViewWidth, View().ViewHeight);
  FillButtonFace(buffer, TRect{0, 0, View().ViewWidth, View().ViewHeight});
  RenderView();
  if (keepWindowSize_) SetClientSize(keptWidth, keptHeight);
  laidOutWidth_ = keepWindowSize_ ? keptWidth : ClientWidth();
  laidOutHeight_ = keepWindowSize_ ? keptHeight : ClientHeight();
  // The column follows the new size: its side and height are the ones the cursor gives now (a column
  // parked while the viewer is inactive stays parked).
  if (Chrome().BtnMode == 1 && controls_->PanelBase1->Visible() && controls_->PanelBase1->Top() != -9999)
    PlaceButtonPanel();
  Refresh();
  const bool noBars = !scrollBar1_->Visible();
  for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1}) Item(id)->SetEnabled(noBars);
  if (Pointer().ZoomBoxOn && !noBars) PlaceZoomBox();
}

void TForm1::Resize() {
  // The window system confirms a size the layout already made: nothing to lay out again.
  if (ClientWidth() == laidOutWidth_ && ClientHeight() == laidOutHeight_) return;
  FormResize();
}
