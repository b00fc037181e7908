// The magnifier box: what the window shows around the cursor, enlarged, in a bottom corner.
#include <QCursor>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemMetrics.h"
#include "viewer/form/Unit1.h"
#include "viewer/pointer/MouseRules.h"

namespace {
// The magnifier box is sized, placed and filled from the display buffer around the cursor.
// ShowZoomBox reads the settings and stores the box size in pointer_; PlaceZoomBox and DrawZoomBox
// take the size from there, so it must have run before them. Zoom1Click switches the box on and
// off, and mouse moves over the picture keep it up to date.
TPoint CursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}
}  // namespace

// The monitor is the one under the cursor, not the one the window mostly lies on. Without a
// display buffer the picture counts as 0 x 0.
TRect TForm1::GetMonitorClip() const {
  TMonitorClipInput in;
  in.BufferWidth = View().DisplayBuffer ? View().DisplayBuffer->Width() : 0;
  in.BufferHeight = View().DisplayBuffer ? View().DisplayBuffer->Height() : 0;
  in.Form = Bounds(Left(), Top(), Width(), Height());
  in.Monitor = MonitorFromPoint(CursorPos()).BoundsRect;
  in.WindowMode = Chrome().WindowMode == wmoWindow;
  in.FrameHeight = GetSystemMetrics(SM_CYFRAME);
  in.CaptionHeight = GetSystemMetrics(SM_CYCAPTION);
  in.MenuHeight = GetSystemMetrics(SM_CYMENU);
  return MonitorClip(in);
}

void TForm1::ShowZoomBox() {
  if (GifAnimationShows() || !Widget()->isActiveWindow() || !View().DisplayBuffer) return;
  const TPoint c = ScreenToClient(CursorPos());
  const bool outside =
      c.X < 0 || c.Y < 0 || c.X > View().DisplayBuffer->Width() || c.Y > View().DisplayBuffer->Height();
  // Only a forced call goes on with the cursor outside the picture.
  if (outside && !Pointer().ZoomBoxForce) return;
  if (Pointer().ZoomBoxShiftKey == 2 && ShiftStarHeld()) return;
  // Without ZoomBoxRefresh a call is a toggle: a visible box is hidden and the method ends. With
  // it the box is redrawn in place, and its visibility is left alone.
  if (!Pointer().ZoomBoxRefresh) {
    if (panelZoom_->Visible()) {
      panelZoom_->Hide();
      Pointer().ZoomBoxOn = false;
      return;
    }
    Pointer().ZoomBoxOn = true;
  }
  Pointer().MagnifierSize = ReadSetting("ZoomBoxSize");
  Pointer().MagnifierPosition = ReadSetting("ZoomBoxPositionDefault");
  Pointer().MagnifierCentreLine = ReadSetting("ZoomBoxCenterLine");
  Pointer().MagnifierScale = ZoomBoxScaleOf(ReadSetting("ZoomBoxScale"));
  const TSize box = ZoomBoxSizeFor(GetMonitorClip(), Pointer().MagnifierSize);
  pointer_.ZoomBoxWidth = box.cx;
  pointer_.ZoomBoxHeight = box.cy;
  // A box too small to show anything is not shown.
  if (box.cx == 0) {
    panelZoom_->Hide();
    return;
  }
  panelZoom_->SetBounds(panelZoom_->Left(), panelZoom_->Top(), box.cx, box.cy);
  // A forced call from outside ends here with the box sized but hidden. The next move over the
  // picture shows it, as the menu item is checked by then.
  if (outside) return;
  PlaceZoomBox();
  DrawZoomBox();
  if (!Pointer().ZoomBoxRefresh) panelZoom_->Show();
}

void TForm1::PlaceZoomBox() {
  const TSize box{pointer_.ZoomBoxWidth, pointer_.ZoomBoxHeight};
  const TPoint p =
      ZoomBoxPlace(ScreenToClient(CursorPos()), GetMonitorClip(), box, Pointer().MagnifierPosition);
  panelZoom_->SetBounds(p.X, p.Y, box.cx, box.cy);
  imageZoom_->SetBounds(0, 0, box.cx, box.cy);
  panelZoom_->BringToFront();
}

void TForm1::DrawZoomBox() {
  if (!View().DisplayBuffer || pointer_.ZoomBoxWidth <= 0 || pointer_.ZoomBoxHeight <= 0) return;
  TZoomBoxDraw d;
  d.Cursor = ScreenToClient(CursorPos());
  d.Box = {pointer_.ZoomBoxWidth, pointer_.ZoomBoxHeight};
  d.Scale = Pointer().MagnifierScale;
  d.CentreLine = Pointer().MagnifierCentreLine == 1;
  d.FrameVisible = shapeR_->Visible();
  d.Frame = Bounds(shapeR_->Left(), shapeR_->Top(), shapeR_->Width(), shapeR_->Height());
  const TColor centre = DrawZoomPicture(*View().DisplayBuffer, d, imageZoom_->Picture());
  // The colour is read out only with the centre line on, in pick mode and while the left button is
  // down.
  if (d.CentreLine && Pointer().RgbPickMode && KeyHeld(VK_LBUTTON)) ShowPixelColor(centre);
  imageZoom_->PictureChanged();
}

void TForm1::HideZoomBox() { panelZoom_->Hide(); }

void TForm1::Zoom1Click(TObject*) {
  if (Pointer().ZoomBoxOn) {
    panelZoom_->Hide();
    Pointer().ZoomBoxOn = false;
    Item(mi::Zoom1)->SetChecked(false);
    return;
  }
  Pointer().ZoomBoxForce = true;
  try {
    ShowZoomBox();
  } catch (...) {
    // The flag has to fall on the error path too, or later calls would pass the outside check as
    // if they were forced.
    Pointer().ZoomBoxForce = false;
    throw;
  }
  Pointer().ZoomBoxForce = false;
  // Checked even if no box appeared: Image1MouseMove tests this mark to open the box later.
  Item(mi::Zoom1)->SetChecked(true);
}

void TForm1::ImageZoomMouseMove(TObject*, TShiftState, Integer, Integer) { PlaceZoomBox(); }
