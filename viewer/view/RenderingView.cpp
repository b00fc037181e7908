// Rendering the visible part of the image into the display buffer, painting the buffer, scrolling.
#include <QScopedValueRollback>
#include <algorithm>
#include <new>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Clock.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Cursors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"

namespace {
constexpr char kCannotShowSize[] = "このサイズは表示出来ません。読込サイズに戻します。";
constexpr DWORD kSlowRenderMs = 150;

TZoomedView ViewOf(const TView& view, const TForm1& form, Integer width, Integer height, bool big) {
  TZoomedView z;
  z.ImageWidth = width;
  z.ImageHeight = height;
  z.OriginX = view.ViewOriginX;
  z.OriginY = view.ViewOriginY;
  z.ViewWidth = view.ViewWidth;
  z.ViewHeight = view.ViewHeight;
  z.ZoomPercent = view.ZoomPercent;
  z.FitZoom = view.FitZoom;
  z.HorzBarVisible = form.ScrollBar1()->Visible();
  z.VertBarVisible = form.ScrollBar2()->Visible();
  z.ExtendMode = ReadSetting("CgExtendMode");
  z.Big = big;
  return z;
}

void TakeViewChanges(TView& view, const TRenderPlan& p) {
  if (p.OriginXReset) {
    view.ViewOriginX = 0;
    view.ViewWidth = p.ViewWidth;
  }
  if (p.OriginYReset) {
    view.ViewOriginY = 0;
    view.ViewHeight = p.ViewHeight;
  }
}

// Button face over the part of the display buffer that a 1:1 view of the image leaves uncovered, so
// that scrolling past the edge never shows the pixels of an earlier render.
void ClearBeyondImage(TBitmap& buffer, Integer originX, Integer originY, Integer width, Integer height) {
  const Integer right = std::max(0, width - originX), bottom = std::max(0, height - originY);
  if (right >= buffer.Width() && bottom >= buffer.Height()) return;
  TCanvas& c = buffer.Canvas();
  c.Brush().Color = clBtnFace;
  c.Brush().Style = bsSolid;
  c.FillRect(TRect{right, 0, buffer.Width(), buffer.Height()});
  c.FillRect(TRect{0, bottom, buffer.Width(), buffer.Height()});
}
}  // namespace

void TForm1::ReopenAtLoadSize() {
  TDocument& doc = Document();
  const QScopedValueRollback reopening(reopening_, true);
  SetScreenCursor(crHourGlass);
  try {
    {
      const QScopedValueRollback reloading(doc.ReloadingForZoom, true);
      // A pasted image is shown again from WorkBitmap, never replaced by what the clipboard holds now.
      QScopedValueRollback fromWorkBitmap(doc.ClipboardReload);
      if (doc.CurrentName == zk::kClipboardName) doc.ClipboardReload = true;
      OpenImage(doc.CurrentName);
    }
    ResetViewAfterLoad();
  } catch (...) {
    SetScreenCursor(crDefault);
    throw;
  }
  SetScreenCursor(crDefault);
}

void TForm1::RenderView() {
  TDocument& doc = Document();
  if (!doc.WorkBitmap || !View().DisplayBuffer) return;
  // The JPEG is decoded into WorkBitmap the first time it is shown.
  if (doc.HoldsJpeg && doc.JpegHolder &&
      (doc.WorkBitmap->Width() != doc.JpegHolder->Width() ||
       doc.WorkBitmap->Height() != doc.JpegHolder->Height())) {
    bool decoded = false;
    try {
      doc.JpegHolder->HandBitmapTo(*doc.WorkBitmap);
      doc.WorkBitmap->SetPixelFormat(pf24bit);
      decoded = true;
    } catch (const EOutOfMemory&) {
    } catch (const std::bad_alloc&) {
    }
    if (!decoded) {
      doc.WorkBitmap->SetSize(0, 0);
      ShowErrorMessage(kCannotShowSize);
      // Once only: a reload that cannot decode either leaves the view empty.
      if (!reopening_) ReopenAtLoadSize();
      return;
    }
  }
  if (doc.HoldsBig) {
    RenderViewBig();
    return;
  }
  TBitmap& image = *doc.WorkBitmap;
  if (image.PixelFormat() != pf24bit) image.SetPixelFormat(pf24bit);
  TBitmap& buffer = *View().DisplayBuffer;
  // One image pixel per screen pixel.
  if (View().ZoomPercent == 100) {
    ClearBeyondImage(buffer, View().ViewOriginX, View().ViewOriginY, image.Width(), image.Height());
    BitBlt(buffer.Canvas().Handle(), 0, 0, View().ViewWidth, View().ViewHeight, image.Canvas().Handle(),
           View().ViewOriginX, View().ViewOriginY, SRCCOPY);
    return;
  }
  const TRenderPlan plan = PlanZoomedView(ViewOf(View(), *this, image.Width(), image.Height(), false));
  TakeViewChanges(View(), plan);
  const DWORD start = timeGetTime();
  if (plan.Filter == 1) {
    // The caption is the resampler's progress line; it always comes back.
    const std::string caption = Caption();
    try {
      DrawPlannedView(image, plan, clBtnFace, buffer);
    } catch (...) {
      SetCaption(caption);
      throw;
    }
    SetCaption(caption);
  } else {
    DrawPlannedView(image, plan, clBtnFace, buffer);
  }
  View().SlowRender = timeGetTime() - start > kSlowRenderMs;
}

void TForm1::RenderViewBig() {
  auto* big = Document().BigImage.get();
  TBitmap& buffer = *View().DisplayBuffer;
  if (!big || big->GetEmpty()) return;
  if (View().ZoomPercent == 100) {
    ClearBeyondImage(buffer, View().ViewOriginX, View().ViewOriginY, big->Width(), big->Height());
    CopyBigView(*big, View().ViewOriginX, View().ViewOriginY, View().ViewWidth, View().ViewHeight, buffer);
    SetScreenCursor(crDefault);
    return;
  }
  const TRenderPlan plan = PlanZoomedView(ViewOf(View(), *this, big->Width(), big->Height(), true));
  TakeViewChanges(View(), plan);
  const DWORD start = timeGetTime();
  DrawPlannedBigView(*big, plan, buffer, View().ZoomPercent <= 100);
  View().SlowRender = timeGetTime() - start > kSlowRenderMs;
  SetScreenCursor(crDefault);
}

void TForm1::RedrawImage() {
  RenderView();
  Refresh();
}

void TForm1::FormPaint() {
  Document().DragOutName.clear();
  if (View().ScrollGuard || !View().DisplayBuffer) return;
  TBitmap& buffer = *View().DisplayBuffer;
  const Integer cw = ClientWidth(), ch = ClientHeight();
  if (buffer.Width() >= cw && buffer.Height() >= ch) {
    PaintBitmap(0, 0, buffer);
    return;
  }
  // The view is smaller than the client area: the button face around it, painted directly.
  PaintBitmap(0, 0, buffer);
  const Integer bw = buffer.Width(), bh = buffer.Height();
  if (bw < cw) PaintRect(TRect{bw, 0, cw, ch}, clBtnFace);
  if (bh < ch) PaintRect(TRect{0, bh, std::min(bw, cw), ch}, clBtnFace);
}

Integer TForm1::WMEraseBkgnd() { return View().Scrolling && !View().ScrollGuard ? 1 : 0; }

bool TForm1::WireScrollBars() {
  scrollBar1_->OnChange = [this](TObject* sender) { ScrollBar1Change(sender); };
  scrollBar2_->OnChange = [this](TObject* sender) { ScrollBar2Change(sender); };
  scrollBar1_->SetSmallChange(10);  // the form's small change, also the key step
  scrollBar2_->SetSmallChange(10);
  scrollBar1_->SetLargeChange(100);
  scrollBar2_->SetLargeChange(100);
  return true;
}

void TForm1::ResetScrollPositions() {
  // Every reset of the view (zoom, orientation, image) starts the next drag afresh.
  pointer_.DragScrolling = false;
  const QScopedValueRollback guard(View().ScrollGuard, true);
  scrollBar1_->SetPosition(0);
  scrollBar2_->SetPosition(0);
}

void TForm1::FollowScrollBar(bool horizontal) {
  if (View().ScrollGuard) return;
  View().Scrolling = true;
  struct Done {
    TView& view;
    ~Done() { view.Scrolling = false; }
  } done{View()};
  const TScrollBar& bar = horizontal ? *scrollBar1_ : *scrollBar2_;
  Integer& origin = horizontal ? View().ViewOriginX : View().ViewOriginY;
  // The bar counts image pixels; a playing animation is placed, and dragged, in client pixels.
  const bool animation = GifAnimationShows();
  const Integer to = animation ? TruncInt(bar.Position() * (View().ZoomPercent / 100.0L)) : bar.Position();
  // A drag after the bar carries on from the bar's place.
  (horizontal ? pointer_.DragAnchorX : pointer_.DragAnchorY) += to - origin;
  origin = to;
  RenderView();
  Refresh();
  if (animation) MoveGifSurface(horizontal, -to);
}

void TForm1::ScrollBar1Change(TObject*) { FollowScrollBar(true); }

void TForm1::ScrollBar2Change(TObject*) { FollowScrollBar(false); }

void TForm1::FormKeyDown(Word& key, TShiftState shift) {
  // Keys wait while a list window of the tools library is open.
  if (ListWindowOpen()) return;
  if ((key == VK_PRIOR || key == VK_NEXT) && scrollBar2_->Visible()) {
    const Integer direction = key == VK_PRIOR ? -1 : 1;
    TScrollBar* bar = shift == ssCtrl ? scrollBar1_.get() : scrollBar2_.get();
    bar->SetPosition(bar->Position() + direction * bar->SmallChange());
  }
}

void TForm1::MakeVisiblePartBitmap() {
  Integer w = std::max(View().ViewWidth, 1), h = std::max(View().ViewHeight, 1);
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  const Extended scale = View().ZoomPercent / 100.0L;
  w = static_cast<Integer>(std::min<Int64>(w, Trunc(iw * scale)));
  h = static_cast<Integer>(std::min<Int64>(h, Trunc(ih * scale)));
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (scrollBar1_->Visible()) {
    // The bars lie over the view; a view no larger than they are keeps one pixel.
    w = std::max(w - scrollBar2_->Width(), 1);
    h = std::max(h - scrollBar1_->Height(), 1);
  }
  TBitmap& part = *View().VisiblePartBitmap;
  part.SetPixelFormat(pf24bit);
  part.SetSize(w, h);
  BitBlt(part.Canvas().Handle(), 0, 0, w, h, View().DisplayBuffer->Canvas().Handle(), 0, 0, SRCCOPY);
}
