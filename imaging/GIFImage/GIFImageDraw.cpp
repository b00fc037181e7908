// The image side of drawing and animation: Draw, the own bitmap, and starting and stopping painters.
// Painters are only ever stopped cooperatively; the GUI thread waits for them serving main-thread calls,
// so a painter's last steps can still run, and no frame is freed while a painter may reach it.
#include <algorithm>
#include <memory>

#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/core/Clock.h"
#include "platform/graphics/Canvas.h"

namespace {
// Lets queued painter steps run while the GUI thread waits for a painter.
void ServePainters() {
  // Off the main thread this only sleeps; on it, the sleep is skipped when a queued call was
  // served, so a busy painter is not slowed.
  if (!IsMainThread() || !CheckSynchronize(5)) Sleep(1);
}

class PainterLock {
 public:
  // The thread that holds the section may enter it again; Draw relies on this when it calls
  // HaltDrawPainter and StartPainter.
  explicit PainterLock(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~PainterLock() { cs_.Leave(); }
  PainterLock(const PainterLock&) = delete;
  PainterLock& operator=(const PainterLock&) = delete;

 private:
  TCriticalSection& cs_;
};
}  // namespace

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  // The wait further down serves main-thread calls, and one of those may ask for this image to be
  // drawn again; the flag makes such a nested draw return at once.
  if (drawing_ || Frames().GetItemCount() == 0) return;
  drawing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{drawing_};

  const bool transparent = (DrawOptions & gpoTransparent) != 0;
  const bool tile = (DrawOptions & gpoTile) != 0;
  const bool direct = (DrawOptions & gpoDirectDraw) != 0;
  if (Frames().GetItemCount() == 1 || !(DrawOptions & gpoAnimate)) {
    Frames().GetFrame(0)->PaintFrame(canvas, rect, transparent, tile);
    return;
  }
  // Once the own bitmap exists, a repaint just copies its present contents; the painter goes on
  // composing into it undisturbed.
  if (ownBitmap_ && !direct) {
    BlitOwnBitmap(canvas, rect, ComposedBitmap());
    return;
  }
  {
    PainterLock lock(painterLock_);
    if (drawPainter_ && drawPainter_->Canvas() == &canvas && drawPainter_->Rect() == rect) return;
    HaltDrawPainter();
    TCanvas* target = &canvas;
    TRect area = rect;
    if (!direct) {
      // The animation is composed in the own bitmap over the picture it covers.
      TBitmap* own = EnsureOwnBitmap();
      // The painter works in the own bitmap's coordinates: a 100 x 50 image drawn at {10, 20, 210,
      // 120} gets the area {0, 0, 100, 50}, and the final blit scales it back.
      area = TRect{0, 0, own->Width(), own->Height()};
      own->Canvas().CopyRect(area, canvas, rect);
      target = &own->Canvas();
    }
    TGIFPainter* painter = StartPainter(&drawPainter_, *target, DrawOptions, area);
    if (painter) {
      painter->Launch();
      if (direct) return;
      // Frames whose disposal draws nothing would never start it: the first frame's step ends the wait.
      while (drawPainter_ && !drawPainter_->Started() && !drawPainter_->FirstFrameHandled() &&
             !drawPainter_->Terminated())
        ServePainters();
    } else if (direct) {
      return;
    }
  }
  BlitOwnBitmap(canvas, rect, ComposedBitmap());
}

void TGIFImage::BlitOwnBitmap(TCanvas& canvas, const TRect& rect, TBitmap* bitmap) {
  if (!bitmap) return;
  const Integer w = GetWidth(), h = GetHeight();
  if ((DrawOptions & gpoTile) && w > 0 && h > 0) {
    // The steps are the image's size, which is why zero width or height is ruled out first: the
    // loops would never advance.
    for (Integer y = rect.Top; y < rect.Bottom; y += h)
      for (Integer x = rect.Left; x < rect.Right; x += w)
        canvas.StretchDraw(TRect{x, y, x + w, y + h}, bitmap);
    return;
  }
  canvas.StretchDraw(rect, bitmap);
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** painterRef, TCanvas& canvas, TGIFPaintOptions options,
                                     const TRect& rect) {
  // Cleared first, so a refused start also leaves the caller's reference null.
  if (painterRef) *painterRef = nullptr;
  if (GetEmpty() || rect.Left >= rect.Right || rect.Top >= rect.Bottom) return nullptr;
  if (Frames().GetItemCount() == 1) options &= static_cast<TGIFPaintOptions>(~(gpoAsynchronous | gpoAnimate));
  TGIFPainter* painter;
  {
    PainterLock lock(painterLock_);
    // The unique_ptr holds the painter until the list has it, so a failing push_back frees it.
    auto made = std::make_unique<TGIFPainter>(painterRef, options, rect, canvas, this);
    painters_.push_back(made.get());
    painter = made.release();
    painter->OnAnimationStart = OnAnimationStart;
    painter->OnFrameDue = OnFrameDue;
    painter->OnFrameShown = OnFrameShown;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnAnimationEnd = OnAnimationEnd;
    if (painter->Asynchronous()) {
      // The painter goes back suspended; it does nothing until the caller launches it.
      painter->Priority = ThreadPriority;
      return painter;
    }
  }
  TGIFPainter::RunSynchronous(painter);
  if (painterRef) *painterRef = nullptr;
  return nullptr;
}

void TGIFImage::ReleasePainter(TGIFPainter* painter) {
  PainterLock lock(painterLock_);
  // The reference may already name a newer painter, so it is cleared only while it still points at
  // this one.
  if (painter->painterRef_ && *painter->painterRef_ == painter) *painter->painterRef_ = nullptr;
  painters_.erase(std::remove(painters_.begin(), painters_.end(), painter), painters_.end());
}

// Called with the lock held. ReleasePainter reads painterRef_, so the painter's own pointers are
// cleared after it.
bool TGIFImage::LetGoIfInStep(TGIFPainter* painter) {
  if (!painter->inStep_) return false;
  painter->Stop();
  ReleasePainter(painter);
  painter->image_ = nullptr;
  painter->painterRef_ = nullptr;
  return true;
}

void TGIFImage::StopPainters() {
  for (;;) {
    Integer waiting = 0;
    {
      PainterLock lock(painterLock_);
      if (painters_.empty()) break;
      // A copy is walked because LetGoIfInStep erases from painters_. With two asynchronous
      // painters and one in its step, the last is let go and waiting becomes 2; the passes repeat
      // until no asynchronous painter is listed.
      const std::vector<TGIFPainter*> listed = painters_;
      for (TGIFPainter* p : listed) {
        p->Stop();
        if (LetGoIfInStep(p)) continue;
        if (p->Asynchronous()) ++waiting;
      }
    }
    if (waiting == 0) break;
    // This pass has left its lock by now, since a painter needs it in ReleasePainter to unlink
    // itself.
    ServePainters();
  }
  HaltDrawPainter();
}

void TGIFImage::HaltDrawPainter() {
  for (;;) {
    {
      PainterLock lock(painterLock_);
      // Read afresh in each pass: the wait ends when ReleasePainter has set drawPainter_ to null
      // through the painter's reference.
      TGIFPainter* p = drawPainter_;
      if (!p) break;
      p->Stop();
      if (!p->Asynchronous() || LetGoIfInStep(p)) break;
    }
    ServePainters();
  }
  ownBitmap_.reset();
}

void TGIFImage::DropOwnBitmap() { HaltDrawPainter(); }

Integer TGIFImage::PainterCount() {
  PainterLock lock(painterLock_);
  return static_cast<Integer>(painters_.size());
}
