/*
 * Shows a source picture zoomed and panned in a dialog and keeps the view in the one shared
 * TPreviewState. RenderPreview sizes the preview bitmap to the smaller of the area and the scaled
 * source, then draws the visible part, centred and shifted by the view offsets. Zoom clicks and
 * drags change those offsets, and ClampPreviewPan holds them within the picture. The clamp depends
 * on the preview's current size, so zooming and resizing first run RenderPreview with MeasureOnly
 * set, then clamp, then draw. TPreviewDialog passes mouse, radio button and resize events into
 * this sequence and paints the resulting bitmap.
 */
#include "tools/Preview.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/SystemMetrics.h"
#include "tools/Effects.h"
#include "tools/LibraryState.h"

TPreviewState& Preview() { return Library().Preview; }

// The constructor of TPreviewDialog calls this, so a dialog opens at 100% and centred, whatever
// the last one left in the shared state. The bitmaps are not touched.
void ResetPreviewState() {
  TPreviewState& p = Preview();
  p.PreviewZoomPercent = 100;
  p.PreviewZoomFactor = 1.0;
  p.PreviousZoomFactor = 1.0;
  p.ViewOffsetX = 0;
  p.ViewOffsetY = 0;
  p.DragActive = false;
  p.ReanchorDrag = false;
}

TSize PreviewSourceSize() {
  const TPreviewState& p = Preview();
  // Without a source bitmap the pixels come from MakePixelsElsewhere, and the caller states their
  // full size in the Elsewhere fields.
  if (p.SourceBitmap) return {p.SourceBitmap->Width(), p.SourceBitmap->Height()};
  return {p.ElsewhereWidth, p.ElsewhereHeight};
}

namespace {
// The source rectangle that the stretch paths map onto the whole preview.
void StretchFromSource(TBitmap& preview, const TBitmap& source, Extended f, bool setMode) {
  const TPreviewState& p = Preview();
  const Integer pw = preview.Width(), ph = preview.Height();
  // Goes back from preview pixels to source pixels. At factor 2 a preview 400 wide shows 200
  // source pixels; in a source 1000 wide with offset 100 they start at 400 + 50 = 450.
  const Integer sw = static_cast<Integer>(Trunc(pw / f)), sh = static_cast<Integer>(Trunc(ph / f));
  const Integer sx = Div(source.Width() - sw, 2) + static_cast<Integer>(Trunc(p.ViewOffsetX / f));
  const Integer sy = Div(source.Height() - sh, 2) + static_cast<Integer>(Trunc(p.ViewOffsetY / f));
  // Asked for only when shrinking; enlarging keeps the mode the canvas already has.
  if (setMode) SetStretchBltMode(preview.Canvas().Handle(), COLORONCOLOR);
  StretchBlt(preview.Canvas().Handle(), 0, 0, pw, ph, const_cast<TBitmap&>(source).Canvas().Handle(), sx, sy,
             sw, sh, SRCCOPY);
}

void StoreWorkBuffer() {
  TPreviewState& p = Preview();
  switch (p.WorkBufferMode) {
    case wbmRgb:
      StoreRgbWorkBuffer(*p.PreviewBitmap);
      break;
    case wbmHsv:
      StoreHsvWorkBuffer(*p.PreviewBitmap);
      break;
    case wbmBitmapCopy:
      // Created on first use and then kept in the shared library state.
      if (!Library().HelperBitmap) Library().HelperBitmap = std::make_unique<TBitmap>();
      Library().HelperBitmap->Assign(p.PreviewBitmap.get());
      break;
    default:
      break;
  }
}
}  // namespace

void RenderPreview(Integer areaWidth, Integer areaHeight, Integer zoomPercent) {
  TPreviewState& p = Preview();
  if (!(p.SourceBitmap || p.MakePixelsElsewhere) || !p.PreviewBitmap) return;
  TBitmap& preview = *p.PreviewBitmap;
  const Extended f = zoomPercent / 100.0L;
  const TSize size = PreviewSourceSize();
  // A 3000 x 2000 source at 25% scales to 750 x 500; in a 600 x 600 area the preview becomes 600 x
  // 500, and only the width can be panned.
  const Int64 scaledW = Trunc(size.cx * f), scaledH = Trunc(size.cy * f);
  const Integer pw = static_cast<Integer>(std::max<Int64>(0, std::min<Int64>(areaWidth, scaledW)));
  const Integer ph = static_cast<Integer>(std::max<Int64>(0, std::min<Int64>(areaHeight, scaledH)));
  if (preview.Width() != pw || preview.Height() != ph) preview.SetSize(pw, ph);
  // A measuring call ends here: the bitmap has its new size, but no pixels are drawn and no work
  // buffer is stored.
  if (p.MeasureOnly) return;
  // Takes precedence over a source bitmap. The function fills the preview itself, and the work
  // buffer step below is skipped.
  if (p.MakePixelsElsewhere) {
    p.MakePixelsElsewhere();
    return;
  }
  const TBitmap& source = *p.SourceBitmap;
  if (pw > 0 && ph > 0) {
    if (zoomPercent < 100) {
      // Within these limits the whole source is resampled and the visible part cut out of the
      // copy. A larger source, or a result under 2 pixels on a side, is stretched directly.
      if (source.Width() <= 10000 && source.Height() <= 10000 && scaledW >= 2 && scaledH >= 2) {
        TBitmap copy;
        copy.Assign(const_cast<TBitmap*>(&source));
        StretchBitmap(&copy, static_cast<Integer>(scaledW), static_cast<Integer>(scaledH));
        // With the copy 750 wide and the preview 600, the cut starts at 75 plus the offset. The
        // clamp allows -75 to 75, so it stays inside the copy.
        BitBlt(preview.Canvas().Handle(), 0, 0, pw, ph, copy.Canvas().Handle(),
               Div(copy.Width() - pw, 2) + p.ViewOffsetX, Div(copy.Height() - ph, 2) + p.ViewOffsetY,
               SRCCOPY);
      } else {
        StretchFromSource(preview, source, f, true);
      }
    } else if (zoomPercent == 100) {
      BitBlt(preview.Canvas().Handle(), 0, 0, pw, ph, const_cast<TBitmap&>(source).Canvas().Handle(),
             Div(source.Width() - pw, 2) + p.ViewOffsetX, Div(source.Height() - ph, 2) + p.ViewOffsetY,
             SRCCOPY);
    } else {
      StretchFromSource(preview, source, f, false);
    }
    preview.Changed(nullptr);
  }
  // Comes after the drawing, so the buffer holds the pixels of the current view.
  StoreWorkBuffer();
}

void ClampPreviewPan(bool fromDrag, Integer mouseX, Integer mouseY) {
  TPreviewState& p = Preview();
  if (!(p.SourceBitmap || p.MakePixelsElsewhere) || !p.PreviewBitmap) return;
  const TSize size = PreviewSourceSize();
  auto axis = [&](Integer sourceSize, Integer previewSize, Integer& offset, Integer& accepted,
                  Integer mouse) {
    // Half of what sticks out of the preview is the furthest shift either way. 1000 pixels at
    // factor 2 in a preview 600 wide give m = 700, so an offset of 750 is set back to 700. A
    // picture that fits whole gives 0 and stays centred.
    const Int64 m = Trunc(sourceSize * static_cast<Extended>(p.PreviewZoomFactor) - previewSize) / 2;
    if (offset < -m)
      offset = static_cast<Integer>(-m);
    else if (offset > m)
      offset = static_cast<Integer>(m);
    else if (fromDrag)
      accepted = mouse;
  };
  // The axes are handled apart: a drag stopped at the left edge can still move up and down. The
  // mouse position is accepted only on an axis that needed no clamping.
  axis(size.cx, p.PreviewBitmap->Width(), p.ViewOffsetX, p.LastAcceptedPoint.X, mouseX);
  axis(size.cy, p.PreviewBitmap->Height(), p.ViewOffsetY, p.LastAcceptedPoint.Y, mouseY);
}

void ApplyPreviewZoom() {
  TPreviewState& p = Preview();
  p.PreviewZoomFactor = p.PreviewZoomPercent / 100.0L;
  // The clamp below needs the preview size at the new zoom, so it is measured before the offsets
  // are converted.
  p.MeasureOnly = true;
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
  p.MeasureOnly = false;
  // The same image point stays in the centre. The previous factor is never 0 (1.0 at rest).
  const Extended previous = p.PreviousZoomFactor != 0 ? p.PreviousZoomFactor : 1.0L;
  // Offsets are in zoomed pixels and grow with the factor: 50 at 100% becomes 100 at 200%.
  p.ViewOffsetX =
      static_cast<Integer>(Trunc(p.ViewOffsetX / previous * static_cast<Extended>(p.PreviewZoomFactor)));
  p.ViewOffsetY =
      static_cast<Integer>(Trunc(p.ViewOffsetY / previous * static_cast<Extended>(p.PreviewZoomFactor)));
  ClampPreviewPan(false, 0, 0);
  // DragOrigin still belongs to the old scale; the flag makes the next mouse move set it anew.
  if (p.DragActive) p.ReanchorDrag = true;
  p.PreviousZoomFactor = p.PreviewZoomFactor;
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
}

void BeginPreviewDrag(Integer x, Integer y) {
  TPreviewState& p = Preview();
  p.LastMousePoint = {x, y};
  // Say a drag from x = 100 to 60 left offset 40. A new press at 200 moves the origin to 100 + 140
  // = 240, and 240 - 200 is 40 again, so the view does not jump.
  if (p.DragActive) {
    // The new drag continues from the last view that was not clamped.
    p.DragOrigin.X += x - p.LastAcceptedPoint.X;
    p.DragOrigin.Y += y - p.LastAcceptedPoint.Y;
  } else {
    // After a reset the offsets are 0, so the origin is simply the point pressed.
    p.DragOrigin = {x, y};
    p.DragActive = true;
  }
}

void DragPreview(Integer x, Integer y, bool leftDown) {
  TPreviewState& p = Preview();
  if (!leftDown) return;
  // LastMousePoint is the point of the press, as moves do not update it. A position equal to it is
  // ignored, and -1,-1 means that no press is in progress.
  if ((x == p.LastMousePoint.X && y == p.LastMousePoint.Y) ||
      (p.LastMousePoint.X == -1 && p.LastMousePoint.Y == -1))
    return;
  if (p.ReanchorDrag) {
    // Chosen so that origin less mouse gives the present offset: this move leaves the view where
    // the zoom put it, and the next one pans from there.
    p.DragOrigin = {x + p.ViewOffsetX, y + p.ViewOffsetY};
    p.ReanchorDrag = false;
  } else {
    p.ViewOffsetX = p.DragOrigin.X - x;
    p.ViewOffsetY = p.DragOrigin.Y - y;
  }
  // The clamp comes before the drawing, so an offset beyond the edge is not shown.
  ClampPreviewPan(true, x, y);
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
}

// DragActive stays set, which lets the next press continue from the stored origin instead of
// starting afresh.
void EndPreviewDrag() { Preview().LastMousePoint = {-1, -1}; }

namespace {
// Mouse events of the dialog's client area feed the drag.
class TPreviewMouse : public QObject {
 public:
  TPreviewMouse(QObject* parent, TPreviewDialog* dialog) : QObject(parent), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // An exception must not travel through Qt's event dispatch, so it is handed to the
    // application's handler here.
    try {
      if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        BeginPreviewDrag(m->position().toPoint().x(), m->position().toPoint().y());
      } else if (e->type() == QEvent::MouseMove) {
        auto* m = static_cast<QMouseEvent*>(e);
        // The button's state now, as the window system reports it.
        DragPreview(m->position().toPoint().x(), m->position().toPoint().y(),
                    KeyHeld(VK_LBUTTON) || (m->buttons() & Qt::LeftButton));
        dialog_->RefreshPreview();
      } else if (e->type() == QEvent::MouseButtonRelease) {
        EndPreviewDrag();
      }
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
    // The events are only observed; they go on to the widget as usual.
    return QObject::eventFilter(watched, e);
  }

 private:
  TPreviewDialog* dialog_;
};

// RadioGroup1Click reads the zoom from these texts by cutting off the last character, so each must
// be a whole number followed by one sign.
const std::vector<std::string> kZoomItems = {"4%",  "8%",  "16%",  "25%",  "33%",
                                             "50%", "75%", "100%", "200%", "400%"};
}  // namespace

TPreviewDialog::TPreviewDialog(std::string name, const std::string& caption, Integer clientWidth,
                               Integer clientHeight)
    : TToolDialog(std::move(name)),
      Panel1(*this, "Panel1"),
      RadioGroup1(*this, "RadioGroup1", "サンプル倍率", kZoomItems, 2) {
  ResetPreviewState();
  SetCaption(caption);
  SetClientSize(clientWidth, clientHeight);
  Panel1.SetBounds(0, clientHeight - kPreviewPanelHeight, clientWidth - 128, kPreviewPanelHeight);
  RadioGroup1.SetBounds(clientWidth - 126, Panel1.Top(), 122, kZoomGroupHeight);
  // Index 7 is "100%", matching the reset state. OnClick is assigned afterwards, so the handler
  // cannot run while the dialog is being built.
  RadioGroup1.SetItemIndex(7);
  RadioGroup1.OnClick = [this](TObject* s) { RadioGroup1Click(s); };
  // The client widget is its parent and deletes it, so the dialog does not.
  mouseTap_ = new TPreviewMouse(Client(), this);
  Client()->installEventFilter(mouseTap_);
  // Without tracking, Qt reports moves only while a button is held.
  Client()->setMouseTracking(false);
}

TPreviewDialog::~TPreviewDialog() = default;

// Needs the source and the preview bitmap in the shared state; without them RenderPreview returns
// without drawing. The 100 matches the zoom set by the constructor.
void TPreviewDialog::PrepareArea() {
  TPreviewState& p = Preview();
  p.PreviewAreaWidth = ClientWidth();
  p.PreviewAreaHeight = Panel1.Top() - 1;
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, 100);
  PrepareMinimumSize();
}

void TPreviewDialog::PrepareMinimumSize() {
  // Frame on both sides plus the right edge of the zoom group, so narrowing the window cannot hide
  // the group.
  SetMinTrackSize(
      2 * GetSystemMetrics(SM_CXFRAME) + RadioGroup1.Left() + RadioGroup1.Width(),
      2 * GetSystemMetrics(SM_CYFRAME) + RadioGroup1.Height() + GetSystemMetrics(SM_CYCAPTION) + 40);
}

void TPreviewDialog::TextsFitted() {
  // The zoom group stands beside the panel from its top: the panel is at least as tall as the group.
  const Integer extra = RadioGroup1.Height() + (kPreviewPanelHeight - kZoomGroupHeight) - Panel1.Height();
  if (extra > 0) {
    // Panel and client area grow by the same amount, so the preview area above keeps its height.
    Panel1.SetHeight(Panel1.Height() + extra);
    SetClientSize(ClientWidth(), ClientHeight() + extra);
  }
  PrepareMinimumSize();
}

void TPreviewDialog::RadioGroup1Click(TObject*) {
  const Integer i = RadioGroup1.ItemIndex();
  // A negative index means that no button is chosen, and there is no text to read.
  if (i < 0) return;
  const std::string& text = RadioGroup1.Items()[static_cast<size_t>(i)];
  // "33%" becomes "33" and then 33. The percentage must be stored before ApplyPreviewZoom, which
  // works out the factor from it.
  Preview().PreviewZoomPercent = StrToIntDef(text.substr(0, text.size() - 1), 100);
  ApplyPreviewZoom();
  RefreshPreview();
}

void TPreviewDialog::Paint() {
  const TPreviewState& p = Preview();
  if (!p.PreviewBitmap || p.PreviewBitmap->Width() <= 0 || p.PreviewBitmap->Height() <= 0) return;
  // Centred in the area above the panel: a preview 600 wide in a client area 800 wide starts at
  // 400 - 300 = 100.
  PaintBitmap(Div(ClientWidth(), 2) - Div(p.PreviewBitmap->Width(), 2),
              Div(Panel1.Top() - 1, 2) - Div(p.PreviewBitmap->Height(), 2), *p.PreviewBitmap);
}

void TPreviewDialog::Resize() {
  TPreviewState& p = Preview();
  Panel1.SetTop(ClientHeight() - Panel1.Height());
  RadioGroup1.SetTop(Panel1.Top());
  p.PreviewAreaWidth = ClientWidth();
  p.PreviewAreaHeight = Panel1.Top() - 1;
  p.MeasureOnly = true;
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
  p.MeasureOnly = false;
  // A larger window leaves less to pan. For 1000 pixels at 100%, going from 600 to 800 wide lowers
  // the limit from 200 to 100, so an old offset may have to shrink before the drawing.
  ClampPreviewPan(false, 0, 0);
  RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
  RefreshPreview();
}
