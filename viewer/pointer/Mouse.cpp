// What a press, move, release or double click does on the picture: the measuring modes, the range
// frame, the point markers, drag scrolling and the layer pick of print-manager documents.
#include <QCursor>
#include <QScopedValueRollback>
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/KeyState.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/pointer/MouseRules.h"
#include "viewer/view/Rendering.h"

namespace {
// Mouse events on the picture are sorted by mode: colour pick, point markers, range frame, layer
// pick, menu and drag scrolling, in that order for a press. The range frame lives in shapeR_
// together with pointer_.RangeFrameState; handlers copy both out with FrameOf, let a rule function
// change the copy and store it with PutFrame. A press anchors the frame, moves stretch it and the
// release settles its state. The press point in pointer_ links a press to the drag that follows,
// and the menu handlers at the end turn the modes on and off.
bool LeftHeld(TShiftState shift) { return (shift & ssLeft) || KeyHeld(VK_LBUTTON); }
bool RightHeld(TShiftState shift) { return (shift & ssRight) || KeyHeld(VK_RBUTTON); }
// ShiftStarHeld is accepted as well as the event's own Shift, so both start a range.
bool ShiftHeld(TShiftState shift) { return (shift & ssShift) || ShiftStarHeld(); }

TRangeFrame FrameOf(const TShape& s, const TPointer& p) {
  TRangeFrame f;
  f.Left = s.Left();
  f.Top = s.Top();
  f.Width = s.Width();
  f.Height = s.Height();
  f.State = p.RangeFrameState;
  f.Visible = s.Visible();
  return f;
}

// The bounds go in before the visibility, so a frame that is about to appear does so at its new
// place.
void PutFrame(TShape& s, TPointer& p, const TRangeFrame& f) {
  s.SetBounds(f.Left, f.Top, f.Width, f.Height);
  p.RangeFrameState = f.State;
  if (f.Visible != s.Visible()) s.SetVisible(f.Visible);
}
}  // namespace

bool TForm1::WireMouseControls() {
  shapeR_->SetBounds(0, 0, 65, 65);
  shapeR_->OnMouseDown = [this](TObject* s, int b, Integer sh, Integer x, Integer y) {
    ShapeRMouseDown(s, static_cast<TMouseButton>(b), sh, x, y);
  };
  shapeR_->OnMouseMove = [this](TObject* s, Integer sh, Integer x, Integer y) {
    ShapeRMouseMove(s, sh, x, y);
  };
  shapeR_->OnMouseUp = [this](TObject* s, int b, Integer sh, Integer x, Integer y) {
    ShapeRMouseUp(s, static_cast<TMouseButton>(b), sh, x, y);
  };
  imageZoom_ = std::make_unique<TImage>(*this, "ImageZoom");
  // Qt hides a widget when its parent changes, so the Show below is needed. As a child of the
  // panel, the image appears and disappears with it and is placed in the panel's coordinates.
  imageZoom_->Widget()->setParent(panelZoom_->Widget());
  imageZoom_->Show();
  imageZoom_->OnMouseMove = [this](TObject* s, Integer sh, Integer x, Integer y) {
    ImageZoomMouseMove(s, sh, x, y);
  };
  return true;
}

void TForm1::CreatePointMarkers() {
  // A second call changes nothing: existing markers are kept, along with their places and
  // visibility.
  if (!markers_.empty()) return;
  for (Integer i = 0; i < kMarkerCount; ++i) {
    auto m = std::make_unique<TShape>(*this, "Shape" + std::to_string(i), skWhiteSquare);
    m->Tag = i;
    m->SetBounds(0, 0, kMarkerSize, kMarkerSize);
    m->Hide();
    m->OnMouseDown = [this](TObject* s, int b, Integer sh, Integer x, Integer y) {
      Shape0MouseDown(s, static_cast<TMouseButton>(b), sh, x, y);
    };
    markers_.push_back(std::move(m));
  }
}

void TForm1::FreePointMarkers() { markers_.clear(); }

// ---- Press ----------------------------------------------------------------------------------------

void TForm1::Image1MouseDown(TObject*, TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // The press point is stored before any mode can return, because DragScroll compares later moves
  // with it.
  pointer_.PressX = x;
  pointer_.PressY = y;
  const bool left = LeftHeld(shift);
  if (Pointer().RgbPickMode && left) {
    // With the magnifier open the colour read-out is left to DrawZoomBox. The bounds are tested
    // because a press may fall beside the picture, where there is no pixel to read.
    if (!panelZoom_->Visible() && View().DisplayBuffer && x >= 0 && y >= 0 &&
        x < View().DisplayBuffer->Width() && y < View().DisplayBuffer->Height())
      ShowPixelColor(View().DisplayBuffer->GetPixelColor(x, y));
    return;
  }
  if (Pointer().LocateMode && left) {
    for (auto& m : markers_) {
      // The first hidden marker is used, so one that was clicked away is free again. The limit
      // text appears only when none is hidden.
      if (m->Visible()) continue;
      const TPoint p = MarkerTopLeft(x, y);
      m->SetBounds(p.X, p.Y, kMarkerSize, kMarkerSize);
      m->Show();
      return;
    }
    StatusBar1()->SetSimpleText(kMarkerLimitText);
    return;
  }
  bool range = false;
  if (Item(mi::Range1)->Enabled()) {
    const bool shifted = ShiftHeld(shift);
    // A left press starts a range in range mode or with Shift. The image-only mode below has its
    // own flag and needs no Shift, but hides its panels first.
    range = (Pointer().RangeMode && left) || (left && shifted);
    if (!range && left && Chrome().WindowMode == wmoImageOnly && pointer_.RangeImageOnlyMode) {
      HidePanelsForRange();
      range = true;
    }
  }
  if (range) {
    RangePress(x, y);
    return;
  }
  if (Document().PmdLoaded && button == mbLeft) {
    if (Pointer().RgbPickMode || Pointer().LocateMode || Pointer().RangeMode || pointer_.RangeImageOnlyMode)
      return;
    // While the horizontal scroll bar shows, a left press is kept for dragging and no layer is
    // picked.
    if (!scrollBar1_->Visible()) {
      PickPmdLayer(x, y);
      return;
    }
  }
  if (button == mbRight) {
    ShowViewerMenu(0);
    return;
  }
  // The drag carries on from where the view stands (0, 0 after every reset of the view).
  if (Pointer().MouseMoveMode == 1 && scrollBar1_->Visible())
    pointer_.PressForDrag(View().ViewOriginX, View().ViewOriginY);
}

void TForm1::RangePress(Integer x, Integer y) {
  if (GifAnimationShows() || Document().NoImage) return;
  // Outside image-only range mode the presses alternate: the first anchors a frame and arms this
  // flag, the next one removes the frame.
  if (pointer_.RangeClickArmed) {
    HideRangeFrame();
    return;
  }
  TRangeFrame f = FrameOf(*shapeR_, pointer_);
  AnchorFrame(f, x, y);
  PutFrame(*shapeR_, pointer_, f);
  StatusBar1()->SetSimpleText(RangeAnchorText(x, y, View().ZoomPercent));
  if (!pointer_.RangeImageOnlyMode) pointer_.RangeClickArmed = true;
  if (Chrome().WindowMode == wmoWindow) HideNavigationPanel();
}

void TForm1::HideRangeFrame() {
  shapeR_->Hide();
  // ShowRangeInfo may have put the range into the caption, so the normal caption is built again.
  SetCaption(BuildCaption());
  pointer_.ClearFrame();
}

void TForm1::PickPmdLayer(Integer x, Integer y) {
  std::vector<TLayerSlot> layers;
  layers.reserve(Document().PmdLayers.size());
  for (const TPmdLayer& l : Document().PmdLayers)
    layers.push_back({l.X, l.Y, l.Width, l.Height, l.Existence, l.Position});
  const Integer hit = PickLayer(layers, View().ViewOriginX, View().ViewOriginY, View().ZoomPercent, x, y);
  // The view is rendered before the result is looked at, which wipes the outline of an earlier
  // pick even when this press hits no layer.
  RenderView();
  if (hit < 0) return;
  const TRect r = LayerScreenRect(layers[static_cast<size_t>(hit)], View().ViewOriginX, View().ViewOriginY,
                                  View().ZoomPercent);
  // The outline is drawn into the display buffer itself and not over it, so the next RenderView
  // removes it.
  FrameRectOnBitmap(View().DisplayBuffer.get(), r.Left, r.Top, r.Right, r.Bottom, clBlack);
  Refresh();
  SleepMs(300);
}

// ---- Move -----------------------------------------------------------------------------------------

void TForm1::Image1MouseMove(TObject* sender, TShiftState shift, Integer x, Integer y) {
  const bool bars = scrollBar1_->Visible();
  if (panelZoom_->Visible() && bars)
    DrawZoomBox();
  else if (!panelZoom_->Visible() && Item(mi::Zoom1)->Checked())
    ShowZoomBox();
  if (Widget()->isActiveWindow() && bars) HoverButtonPanels({x, y}, false);
  // Set by MouseActivate and used up by one move. The magnifier and the button panels above are
  // still served by that move.
  if (pointer_.SkipNextMove) {
    pointer_.SkipNextMove = false;
    return;
  }
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  const Integer maxX = ScreenExtentMax(iw, View().ZoomPercent),
                maxY = ScreenExtentMax(ih, View().ZoomPercent);
  const bool outside = x > maxX || y > maxY || x < 0 || y < 0;
  const bool left = LeftHeld(shift);

  if (Pointer().RgbPickMode) {
    if (outside) return;
    // A move in pick mode is handled as a press at the new point, so the read-out follows the
    // cursor while the left button is down.
    Image1MouseDown(sender, RightHeld(shift) ? mbRight : mbLeft, shift, x, y);
    if (panelZoom_->Visible()) DrawZoomBox();
    return;
  }
  if (Pointer().LocateMode) {
    StatusBar1()->SetSimpleText(LocateText(x, y, View().ZoomPercent, outside));
    if (panelZoom_->Visible()) DrawZoomBox();
    return;
  }
  const bool smallFrame = Chrome().WindowMode == wmoWindow && shapeR_->Width() == 1 && shapeR_->Height() == 1;
  const bool rangeDrag = Pointer().RangeMode || (ShiftHeld(shift) && left) ||
                         (Chrome().WindowMode == wmoImageOnly && pointer_.RangeImageOnlyMode && left);
  if (rangeDrag || smallFrame) {
    if (panelZoom_->Visible()) {
      const TPoint c{x, y};
      const TControl& p = *panelZoom_;
      // The magnifier is placed again only when the cursor has run strictly inside it, where it
      // would cover the spot being dragged to.
      if (c.X > p.Left() && c.X < p.Left() + p.Width() && c.Y > p.Top() && c.Y < p.Top() + p.Height())
        PlaceZoomBox();
    }
    // Limited to the image on both sides: a frame reaching left of or above it would name pixels the
    // image does not have.
    x = std::clamp(x, 0, std::max(maxX, 0));
    // The inner max keeps the upper bound from falling below 0, because std::clamp needs its
    // bounds in order.
    y = std::clamp(y, 0, std::max(maxY, 0));
    const Integer ix = ToImagePixels(x, View().ZoomPercent), iy = ToImagePixels(y, View().ZoomPercent);
    const std::string point = "範囲指定(" + std::to_string(ix) + "," + std::to_string(iy) + ")";
    TRangeFrame f = FrameOf(*shapeR_, pointer_);
    // Without an anchored frame there is nothing to stretch, so only the point under the cursor is
    // shown.
    if (f.State == rfsNone) {
      StatusBar1()->SetSimpleText(point);
    } else if (DragFrame(f, x, y)) {
      PutFrame(*shapeR_, pointer_, f);
      if (f.Width == 1 && f.Height == 1) {
        StatusBar1()->SetSimpleText(point);
        // With the status bar hidden, the caption of a normal window takes over the read-out.
        if (Chrome().WindowMode == wmoWindow && !StatusBar1()->Visible()) SetCaption(point);
      } else {
        ShowRangeInfo();
      }
    }
    if (panelZoom_->Visible()) DrawZoomBox();
    // A 1 x 1 frame left by a click is no range drag: the view still follows the mouse.
    if (rangeDrag) return;
  }
  if (!Pointer().RgbPickMode && !Pointer().LocateMode && !Pointer().RangeMode && !pointer_.RangeImageOnlyMode)
    DragScroll(x, y);
}

void TForm1::DragScroll(Integer x, Integer y) {
  if (Pointer().MouseMoveMode != 1 || !scrollBar1_->Visible() || !KeyHeld(VK_LBUTTON)) return;
  // A press point of -1, -1 means that no press is pending; FormMouseUp sets it. A cursor still on
  // the press point has not dragged yet.
  if ((x == pointer_.PressX && y == pointer_.PressY) || (pointer_.PressX == -1 && pointer_.PressY == -1))
    return;
  const Integer barW = scrollBar2_->Visible() ? scrollBar2_->Width() : 0;
  const Integer barH = scrollBar1_->Visible() ? scrollBar1_->Height() : 0;
  // The area under the scroll bars does not belong to the picture, so a drag that gets there stops
  // scrolling.
  if (x < 0 || x > ClientWidth() - barW || y < 0 || y > ClientHeight() - barH) return;
  bool applied = false;
  if (GifAnimationShows()) {
    // The playing animation is moved, not rendered: limited by its own size at every zoom.
    View().ViewOriginX =
        DragOrigin(pointer_.DragAnchorX, x, image1_->Width(), View().ViewWidth, true, applied);
    // The flag is filled in for each axis separately, so one axis can take a new last position
    // while the other keeps its old one.
    if (applied) pointer_.DragLastX = x;
    View().ViewOriginY =
        DragOrigin(pointer_.DragAnchorY, y, image1_->Height(), View().ViewHeight, true, applied);
    if (applied) pointer_.DragLastY = y;
    // The origin is how far the view has moved into the picture, so the image goes the opposite
    // way: an origin of 40 puts its left edge at -40.
    image1_->SetBounds(-View().ViewOriginX, -View().ViewOriginY, image1_->Width(), image1_->Height());
    // The bars count the animation in image pixels.
    const Extended z = View().ZoomPercent / 100.0L;
    // At 200 % z is 2, so an origin of 100 screen pixels becomes bar position 50.
    ShowDragOnScrollBars(TruncInt(View().ViewOriginX / z), TruncInt(View().ViewOriginY / z));
    return;
  }
  const bool limitFar = View().ZoomPercent == 100;
  View().ViewOriginX = DragOrigin(pointer_.DragAnchorX, x, Document().WorkBitmap->Width(), View().ViewWidth,
                                  limitFar, applied);
  if (applied) pointer_.DragLastX = x;
  View().ViewOriginY = DragOrigin(pointer_.DragAnchorY, y, Document().WorkBitmap->Height(), View().ViewHeight,
                                  limitFar, applied);
  if (applied) pointer_.DragLastY = y;
  RenderView();
  Refresh();
  ShowDragOnScrollBars(View().ViewOriginX, View().ViewOriginY);
}

// The bars show where the drag took the view, so that the next bar step continues from there; setting
// them must not scroll again.
void TForm1::ShowDragOnScrollBars(Integer x, Integer y) {
  // The guard puts back the value it found, not plain false, so a caller that had already set
  // ScrollGuard keeps its protection.
  const QScopedValueRollback guard(View().ScrollGuard, true);
  scrollBar1_->SetPosition(x);
  scrollBar2_->SetPosition(y);
}

// ---- Release and double click ---------------------------------------------------------------------

void TForm1::FormMouseUp(TObject*, TMouseButton, TShiftState shift, Integer, Integer) {
  if (Chrome().WindowMode == wmoWindow && (Pointer().RgbPickMode || Pointer().LocateMode)) return;
  if (Document().NoImage) return;
  // This ends the drag: DragScroll ignores moves until the next press stores a point.
  pointer_.PressX = pointer_.PressY = -1;
  if (Pointer().RangeMode || ShiftHeld(shift) ||
      (Chrome().WindowMode == wmoImageOnly && pointer_.RangeImageOnlyMode)) {
    TRangeFrame f = FrameOf(*shapeR_, pointer_);
    ReleaseFrame(f);
    // Only the state is taken back from the copy; the bounds and visibility stay as the last move
    // left them.
    pointer_.RangeFrameState = f.State;
  }
}

void TForm1::MouseActivate(TMouseButton button) {
  // The move that follows an activating click is no drag.
  if (button == mbLeft || KeyHeld(VK_LBUTTON)) pointer_.SkipNextMove = true;
}

void TForm1::FormDblClick(TObject*) { SetWindowMode(Chrome().WindowMode == wmoImageOnly ? 0 : 1); }

void TForm1::NCDoubleClick() {
  if (Chrome().WindowMode == wmoImageOnly) {
    SetWindowMode(0);
    return;
  }
  // A double click on the picture: the caption's maximise, which the caption-drag flag turns into
  // image-only mode; on a maximised (fit-to-screen) window the caption's restore, which leaves fit.
  SysCommand(WindowState() == wsMaximized ? SC_RESTORE : SC_MAXIMIZE);
}

// ---- Markers and frame ----------------------------------------------------------------------------

void TForm1::Shape0MouseDown(TObject* sender, TMouseButton, TShiftState, Integer, Integer) {
  // Hiding is all that is needed to remove a marker, since Image1MouseDown reuses hidden ones.
  if (auto* s = dynamic_cast<TShape*>(sender)) s->Hide();
}

void TForm1::ShapeRMouseDown(TObject*, TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (button == mbRight || RightHeld(shift & ~ssLeft)) {
    const QPoint c = QCursor::pos();
    PopupMenu(2)->Popup(c.x(), c.y());
    return;
  }
  // The top-left pixel of the frame switches the window mode. In a 1 x 1 frame that is the only
  // pixel, so a left press there never starts a move.
  if (button == mbLeft && x == 0 && y == 0) {
    SetWindowMode(Chrome().WindowMode == wmoImageOnly ? 0 : 1);
    return;
  }
  pointer_.FrameMoving = true;
  pointer_.FrameGrabX = x;
  pointer_.FrameGrabY = y;
}

void TForm1::ShapeRMouseMove(TObject*, TShiftState shift, Integer x, Integer y) {
  if (!pointer_.FrameMoving || (shift & ssRight)) return;
  TRangeFrame f = FrameOf(*shapeR_, pointer_);
  // The coordinates are relative to the frame, which moves along with the cursor, so the
  // difference is the step still to be made. Grabbed at 10 and now at 14, the frame moves by 4,
  // and the cursor is then at 10 again.
  MoveFrame(f, x - pointer_.FrameGrabX, y - pointer_.FrameGrabY, ClientWidth(), ClientHeight());
  PutFrame(*shapeR_, pointer_, f);
  ShowRangeInfo();
}

void TForm1::ShapeRMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  pointer_.FrameMoving = false;
}

// ---- Read-outs ------------------------------------------------------------------------------------

void TForm1::ShowPixelColor(TColor color) {
  StatusBar1()->SetSimpleText(PixelColorText(color));
  StatusBar1()->ShowSwatch(kSwatchRect, color);
}

TRect TForm1::GetRangeRectInImage() const {
  return RangeRectInImage(shapeR_->Left(), shapeR_->Top(), shapeR_->Width(), shapeR_->Height(),
                          View().ZoomPercent);
}

// Visibility alone is not enough: the shape has a size from the start, and only a state other than
// rfsNone says that it marks a range.
bool TForm1::RangeSelected() const { return shapeR_->Visible() && pointer_.RangeFrameState != rfsNone; }

TRect TForm1::RangeShapeRect() const {
  if (!shapeR_->Visible()) return {};
  return Bounds(shapeR_->Left(), shapeR_->Top(), shapeR_->Width(), shapeR_->Height());
}

// The text goes to the status bar when that shows, otherwise to the caption of a normal window. In
// image-only mode without a status bar it appears nowhere.
void TForm1::ShowRangeInfo() {
  const bool bar = StatusBar1()->Visible();
  const std::string text = RangeInfoText(bar ? "範囲指定" : "□", GetRangeRectInImage());
  if (bar)
    StatusBar1()->SetSimpleText(text);
  else if (Chrome().WindowMode == wmoWindow)
    SetCaption(text);
}

// ---- Mode switches --------------------------------------------------------------------------------

void TForm1::SetMouseMode(TMenuItem* item, bool& flag, bool& hidPanel, const char* text, bool on) {
  if (!on) {
    ModeOff(item, flag, hidPanel);
    return;
  }
  item->SetChecked(true);
  // flag refers to the mode's own member in the pointer state, so the mode is already on when the
  // layout below runs.
  flag = true;
  const bool wasBusy = View().LayoutBusy;
  {
    // LayoutBusy stays set while the bar, the window and the panel change, and one FormResize
    // afterwards settles the result. If a layout was already running, that final call is left to
    // it.
    const QScopedValueRollback busy(View().LayoutBusy, true);
    StatusBar1()->SetSimpleText(text);
    if (!StatusBar1()->Visible()) {
      StatusBar1()->Show();
      const TWorkArea a = GetWindowWorkArea();
      // The window grows by the height of the bar so that the picture keeps its room, but not
      // beyond the work area: 800 plus 22 in an area of 810 gives 810. An area height of 0 sets no
      // limit.
      Integer h = Height() + StatusBar1()->Height();
      if (a.Height > 0) h = std::min(h, a.Height);
      SetBounds(Left(), Top(), Width(), h);
      StatusBar1()->Realign();
    }
    // What this mode hid is remembered per mode, so that ModeOff brings the panel back only if
    // this mode took it away.
    hidPanel = HideNavigationPanel();
  }
  if (!wasBusy) FormResize();
}

void TForm1::ModeOff(TMenuItem* item, bool& flag, bool& hidPanel) {
  item->SetChecked(false);
  flag = false;
  const bool wasBusy = View().LayoutBusy;
  {
    const QScopedValueRollback busy(View().LayoutBusy, true);
    if (StatusBar1()->Visible()) {
      StatusBar1()->Hide();
      // A layout in progress sizes the window itself.
      if (!wasBusy) SetBounds(Left(), Top(), Width(), Height() - StatusBar1()->Height());
    }
    // For a clipboard image the panel stays hidden even if the mode had hidden it.
    if (hidPanel && Document().CurrentName != zk::kClipboardName) ShowNavigationPanel();
    hidPanel = false;
  }
  if (!wasBusy) FormResize();
}

void TForm1::SwitchOffMouseModes(bool range, bool locate, bool rgb) {
  if (range) {
    // The click handlers toggle, so each flag is tested first; a click on a mode that is off would
    // turn it on.
    if (Pointer().RangeMode) Range1Click(Item(mi::Range1));
    // A frame drawn with Shift exists without range mode, so it is removed separately.
    if (shapeR_->Visible()) HideRangeFrame();
  }
  if (locate && Pointer().LocateMode) Locate1Click(Item(mi::Locate1));
  if (rgb && Pointer().RgbPickMode) RGBC1Click(Item(mi::RGBC1));
}

void TForm1::CompletePendingRangeExit() {
  // While image-only range mode is on the frame is still in use and stays.
  if (pointer_.RangeImageOnlyMode || !shapeR_->Visible()) return;
  shapeR_->Hide();
  pointer_.ClearFrame();
}

void TForm1::RGBC1Click(TObject*) {
  // The other modes are switched off through their own handlers, which also put back the status
  // bar, the panel and the markers. The handlers call one another, so in a normal window no two of
  // the three flags may be on together, or the calls would never end.
  if (Pointer().LocateMode) Locate1Click(Item(mi::Locate1));
  if (Pointer().RangeMode) Range1Click(Item(mi::Range1));
  SetMouseMode(Item(mi::RGBC1), Pointer().RgbPickMode, pointer_.RgbHidPanel,
               "RGB値取得：画像をｸﾘｯｸして下さい。", !Pointer().RgbPickMode);
}

void TForm1::Locate1Click(TObject*) {
  if (Pointer().RgbPickMode) RGBC1Click(Item(mi::RGBC1));
  if (Pointer().RangeMode) Range1Click(Item(mi::Range1));
  // The new state is fixed before SetMouseMode changes LocateMode through its reference; the test
  // below would otherwise see the changed flag.
  const bool on = !Pointer().LocateMode;
  SetMouseMode(Item(mi::Locate1), Pointer().LocateMode, pointer_.LocateHidPanel,
               "座標位置：ｸﾘｯｸでﾎﾟｲﾝﾄのon/off", on);
  if (!on)
    for (auto& m : markers_) m->Hide();
}

void TForm1::Range1Click(TObject*) {
  // Range1 and Range2 pass the click to each other, but each only in the other's window mode, so
  // it cannot go round in a circle.
  if (Chrome().WindowMode == wmoImageOnly) {
    Item(mi::Range2)->Click();
    return;
  }
  if (Pointer().RgbPickMode) RGBC1Click(Item(mi::RGBC1));
  if (Pointer().LocateMode) Locate1Click(Item(mi::Locate1));
  if (GifAnimationShows()) return;
  // A frame drawn with Shift while the mode is off is only removed by this click; it takes another
  // one to turn range mode on.
  if (!Pointer().RangeMode && shapeR_->Visible()) {
    HideRangeFrame();
    return;
  }
  const bool on = !Pointer().RangeMode;
  if (on) {
    // Old state is cleared so that moves before the first press only report the point and do not
    // stretch an earlier frame.
    pointer_.RangeFrameState = rfsNone;
    pointer_.FrameMoving = false;
  } else {
    // The frame goes with the mode, and so do its state and the click armed to remove it: the next
    // range press must draw a frame, not remove one nobody sees.
    shapeR_->Hide();
    pointer_.ClearFrame();
  }
  SetMouseMode(Item(mi::Range1), Pointer().RangeMode, pointer_.RangeHidPanel, "範囲指定", on);
}

void TForm1::Range2Click(TObject*) {
  if (GifAnimationShows()) return;
  if (Chrome().WindowMode == wmoWindow) {
    Item(mi::Range1)->Click();
    return;
  }
  // The mode goes on only if it is off and no frame is left over. In every other case the click
  // clears everything, so after a leftover frame a second click is needed to start.
  if (pointer_.RangeFrameState == rfsNone && !pointer_.RangeImageOnlyMode) {
    pointer_.RangeImageOnlyMode = true;
    Item(mi::Range2)->SetChecked(true);
    LayoutSystemPanel(Document().CurrentName);
    return;
  }
  pointer_.RangeImageOnlyMode = false;
  Item(mi::Range2)->SetChecked(false);
  shapeR_->Hide();
  pointer_.ClearFrame();
}

void TForm1::R3Click(TObject*) { Item(mi::Range2)->Click(); }
