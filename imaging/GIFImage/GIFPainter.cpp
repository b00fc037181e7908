/*
 * Plays an image's frames onto a canvas, either on its own thread or inside the caller's call,
 * with timing taken from a replaceable clock. The constructor fixes the background colour and
 * takes copies of the canvas only if some frame or option needs them. Animate then loops over
 * FrameReady, WaitForFrame and ShowFrame, which share the active frame, the delay, the remaining
 * loops and the previous disposal method. Work on the image, the canvas and the event handlers
 * goes through Step, which an asynchronous painter hands to Synchronize. Stop and Restart set a
 * flag before signalling the event, so a waiting thread wakes up and finds the flag set.
 */
#include "imaging/GIFImage/GIFPainter.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/core/Clock.h"
#include "platform/graphics/Canvas.h"

namespace {

class SystemClock : public TGIFPainterClock {
 public:
  DWORD Now() override { return timeGetTime(); }
  bool Wait(TEvent& event, Cardinal timeoutMs) override { return event.WaitFor(timeoutMs) == wrSignaled; }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
};

SystemClock g_systemClock;
std::atomic<TGIFPainterClock*> g_clock{nullptr};

TGIFPainterClock* CurrentClock() {
  TGIFPainterClock* c = g_clock.load();
  return c ? c : &g_systemClock;
}

// A copy of what the canvas shows in r, as a bitmap of r's size.
std::unique_ptr<TBitmap> CopyOfCanvas(TCanvas& canvas, const TRect& r) {
  auto b = std::make_unique<TBitmap>(r.Width(), r.Height(), pf24bit);
  b->Canvas().CopyMode = cmSrcCopy;
  b->Canvas().CopyRect(TRect{0, 0, r.Width(), r.Height()}, canvas, r);
  return b;
}

// Copies source onto dest with SRCCOPY whatever the destination's copy mode is.
void CopyArea(TCanvas& dest, const TRect& destRect, TCanvas& source, const TRect& srcRect) {
  const TCopyMode old = dest.CopyMode;
  dest.CopyMode = cmSrcCopy;
  dest.CopyRect(destRect, source, srcRect);
  dest.CopyMode = old;
}

}  // namespace

// Returns the clock that was installed before, so a caller can put it back; null selects the
// system clock. A painter picks up its clock when constructed, so a change here does not reach
// existing painters.
TGIFPainterClock* SetGIFPainterClock(TGIFPainterClock* clock) { return g_clock.exchange(clock); }

TGIFPainter::TGIFPainter(TGIFPainter** painterRef, TGIFPaintOptions options, const TRect& rect,
                         TCanvas& canvas, TGIFImage* image)
    : TThread(true),
      image_(image),
      canvas_(&canvas),
      rect_(rect),
      options_(options),
      speed_(image->AnimationSpeed),
      painterRef_(painterRef),
      clock_(CurrentClock()) {
  TGIFImageList& frames = image->Frames();
  // Without the event WaitForFrame does not block an asynchronous painter. That is how a negative
  // speed plays frames with no delay, while speed 0 keeps the event and waits on it indefinitely.
  if ((options & gpoAsynchronous) && (options & gpoAnimate) && frames.GetItemCount() > 1 && speed_ >= 0)
    event_ = std::make_unique<TEvent>(false, false);

  if (image->DrawBackgroundColor != clNone)
    background_ = image->DrawBackgroundColor;
  else if (image->GlobalColorMap().Count() == 0)
    background_ = ColorToRGB(clWindow);
  else
    background_ = image->ScreenBackground();

  // The buffers cost a bitmap of the whole area each, so the frames are scanned first. If nothing
  // clears or restores, backupBuffer_ stays null and ShowFrame paints straight onto the canvas.
  bool clearsBackground = (options & gpoClearOnLoop) != 0, restoresPrevious = false;
  for (Integer i = 0; i < frames.GetItemCount(); ++i) {
    if (const TGIFGraphicControlExtension* gce = frames.GetFrame(i)->ControlExtension()) {
      clearsBackground = clearsBackground || gce->DisposalMethod() == dmBackground;
      restoresPrevious = restoresPrevious || gce->DisposalMethod() == dmPrevious;
    }
  }
  // Must be copied before the first frame is painted: it holds what lay under the animation, and
  // ClearFrameArea restores from it when painting transparently.
  if (clearsBackground && (options & gpoTransparent)) backgroundBuffer_ = CopyOfCanvas(canvas, rect);
  if (clearsBackground || restoresPrevious) {
    backupBuffer_ = CopyOfCanvas(canvas, rect);
    backupBuffer_->Canvas().Brush().Color = background_;
    frameBuffer_ = std::make_unique<TBitmap>(rect.Width(), rect.Height(), pf24bit);
    frameBuffer_->Canvas().Brush().Color = background_;
  }
  if (Asynchronous()) {
    FreeOnTerminate = true;
    OnTerminate = [this](TObject*) { Detach(); };
  }
  if (painterRef_) *painterRef_ = this;
}

TGIFPainter::~TGIFPainter() = default;

void TGIFPainter::Launch() {
  if (Asynchronous()) Start();
}

// Ends the painter without waiting for it. A thread that was never launched is started here, so
// that it runs through to its end and is released by FreeOnTerminate; a synchronous painter only
// needs the flag.
void TGIFPainter::Stop() {
  Terminate();
  if (!Asynchronous()) return;
  if (event_) event_->SetEvent();
  Priority = tpNormal;
  if (Suspended()) Start();
}

void TGIFPainter::Restart() {
  restart_ = true;
  if (event_) event_->SetEvent();
}

// Takes ownership of the painter. The error is copied out before the delete and rethrown after it,
// so a failed animation still detaches and frees its painter.
void TGIFPainter::RunSynchronous(TGIFPainter* painter) {
  painter->Execute();
  painter->Detach();
  const std::exception_ptr error = painter->error_;
  delete painter;
  if (error) std::rethrow_exception(error);
}

// Cuts the links to the image and to the caller's reference. When called from a handler inside a
// step, the buffers stay allocated, because the drawing code further up the stack still holds
// references to their canvases; the destructor frees them later.
void TGIFPainter::Detach() {
  if (image_) image_->ReleasePainter(this);
  image_ = nullptr;
  painterRef_ = nullptr;
  if (!inStep_) {
    backupBuffer_.reset();
    frameBuffer_.reset();
    backgroundBuffer_.reset();
  }
}

// Runs fn where the image may be touched. Gone() is asked inside run, since the painter can be
// detached between the request and the moment Synchronize executes it. Once terminated nothing
// runs any more, so OnAnimationEnd does not fire for a stopped painter.
void TGIFPainter::Step(const std::function<void()>& fn) {
  if (Terminated()) return;
  auto run = [&] {
    if (Gone()) return;
    inStep_ = true;
    try {
      fn();
    } catch (...) {
      inStep_ = false;
      throw;
    }
    inStep_ = false;
  };
  if (Asynchronous())
    ::Synchronize(run);
  else
    run();
}

void TGIFPainter::Fire(const TNotifyEvent& event) {
  if (event && !Gone()) event(this);
}

void TGIFPainter::Execute() {
  try {
    Animate();
  } catch (...) {
    // Whatever stopped the animation ends the painter; a synchronous one hands it to Draw's caller.
    error_ = std::current_exception();
    Terminate();
  }
}

void TGIFPainter::Animate() {
  do {
    Step([&] {
      activeFrame_ = 0;
      Fire(OnAnimationStart);
      started_ = false;
      restart_ = false;
    });
    // One pass is the default; a loop extension met in ShowFrame replaces the count during that
    // pass. A count of 3 drops to 2 after the first pass, which gives three passes in all.
    loopsLeft_ = 1;
    loopStart_ = 0;
    loopSeen_ = false;
    // With 0 the first frame of an asynchronous painter skips WaitForFrame and appears at once.
    delay_ = Asynchronous() ? 0 : 1;
    previousDisposal_ = dmNoDisposal;
    lastTick_ = clock_->Now();
    carry_ = 0;
    while ((loopsLeft_ != 0 || (options_ & gpoLoopForever)) && !Terminated() && !restart_) {
      activeFrame_ = loopStart_;
      if (started_) Step([&] { Fire(OnLoopRestart); });
      while (!Terminated() && !restart_ && FrameReady()) {
        if (delay_ >= 1)
          WaitForFrame();
        else
          std::this_thread::yield();
        if (Terminated()) break;
        Step([&] { ShowFrame(); });
        if (Terminated() || !(options_ & gpoAnimate)) break;
      }
      // A count of -1 means endless and is left alone, so it never reaches the 0 that ends the
      // loop.
      if (loopsLeft_ > 0) --loopsLeft_;
      if (!((options_ & gpoAnimate) && (options_ & gpoLoop))) break;
    }
  } while (restart_ && !Terminated());
  activeFrame_ = -1;
  Step([&] { Fire(OnAnimationEnd); });
}

// Returns false past the last frame or at a blank one, which ends the pass rather than skipping
// the frame.
bool TGIFPainter::FrameReady() {
  bool ready = false;
  Step([&] {
    TGIFImageList& frames = image_->Frames();
    const Integer index = activeFrame_;
    if (index < 0 || index >= frames.GetItemCount()) return;
    TGIFSubImage* frame = frames.GetFrame(index);
    if (frame->IsBlank()) return;
    ready = true;
    // Rendered before the wait, so that rendering time counts against the delay.
    if (delay_ >= 1) frame->RenderedBitmap();
  });
  return ready && !Terminated();
}

void TGIFPainter::WaitForFrame() {
  const DWORD now = clock_->Now();
  Int64 wait;
  if (speed_ > 0) {
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. carry_ is the wait planned last time, so late is the overrun. Only half of it is
    // taken off the next delay, which spreads the correction: 140 ms elapsed against 100 planned
    // shortens the next wait by 20 ms before scaling.
    const Int64 late = static_cast<Int64>(static_cast<DWORD>(now - lastTick_)) - carry_;
    const Int64 units = Int64{delay_} * kGIFDelayUnitMs - late / 2;
    if (units < INT_MIN || units > INT_MAX) {
      wait = Int64{kGIFMaximumDelay} * kGIFDelayUnitMs;
      carry_ = 0;
    } else {
      // Speed is a percentage: 200 halves the wait and 50 doubles it. The range check above is
      // needed because MulDiv takes an Integer.
      wait = MulDiv(static_cast<Integer>(units), 100, speed_);
      carry_ = static_cast<Integer>(wait);
    }
  } else {
    wait = Asynchronous() ? -1 : Int64{kGIFMaximumDelay} * kGIFDelayUnitMs;
  }
  lastTick_ = now;
  if (!Asynchronous()) {
    SleepSynchronous(wait);
    return;
  }
  if ((wait > 0 || speed_ == 0) && event_) {
    // A signalled event means the wait was cut short by Stop or Restart. Timing starts afresh from
    // now, otherwise the unused part would count as being early and lengthen the next wait.
    if (clock_->Wait(*event_, wait < 0 ? INFINITE : static_cast<Cardinal>(wait))) {
      carry_ = 0;
      lastTick_ = clock_->Now();
    }
  }
}

void TGIFPainter::SleepSynchronous(Int64 wait) {
  // Even a frame that is already late sleeps once, so the loop below gets to CheckSynchronize for
  // each frame.
  wait = std::max<Int64>(wait, 1);
  while (wait > 0 && !Terminated() && !restart_) {
    const DWORD start = clock_->Now();
    // Sleeping in slices of at most 100 ms lets a stop or restart take effect soon, as there is no
    // event to wake this painter. The time really slept is subtracted, not the time asked for.
    clock_->Sleep(static_cast<DWORD>(std::min<Int64>(wait, 100)));
    wait -= static_cast<DWORD>(clock_->Now() - start);
    // Other painters' steps keep coming while this one sleeps on the GUI thread.
    if (IsMainThread()) CheckSynchronize(0);
  }
}

void TGIFPainter::ShowFrame() {
  Fire(OnFrameDue);
  if (Gone()) return;
  TGIFImageList& frames = image_->Frames();
  // Read after OnFrameDue, so a handler that moves activeFrame_ decides which frame is drawn.
  const Integer index = activeFrame_;
  if (index < 0 || index >= frames.GetItemCount()) return;
  TGIFSubImage* frame = frames.GetFrame(index);

  Integer disposal = dmNoDisposal;
  TGIFExtensionList& extensions = frame->Extensions();
  for (Integer i = 0; i < extensions.GetItemCount(); ++i) {
    TGIFExtension* ext = extensions.Extension(i);
    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
      // Only the first loop extension met in a run counts. Later passes begin at its frame, so
      // frames before it are shown once.
      if (loopSeen_) continue;
      loopSeen_ = true;
      loopsLeft_ = loop->LoopCount();
      if ((loopsLeft_ == 0 || (options_ & gpoLoopForever)) && Asynchronous()) loopsLeft_ = -1;
      loopStart_ = index;
    } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(ext)) {
      disposal = gce->DisposalMethod();
    }
  }
  if (backupBuffer_)
    DrawWithDisposal(*frame, disposal);
  else
    DrawPlain(*frame);
  previousDisposal_ = disposal;
  firstHandled_ = true;
  if (Gone()) return;

  delay_ = kGIFDefaultDelay;
  // A missing or zero delay keeps the default; anything else is raised to the minimum. The upper
  // cap applies only to synchronous painting, which holds up its caller.
  if (const TGIFGraphicControlExtension* gce = frame->ControlExtension(); gce && gce->DelayTime() > 0) {
    delay_ = std::max<Integer>(gce->DelayTime(), kGIFMinimumDelay);
    if (!Asynchronous()) delay_ = std::min(delay_, kGIFMaximumDelay);
  }
  Fire(OnFrameShown);
  // Advances only if no handler has changed activeFrame_ meanwhile, so a jump made by a handler is
  // kept.
  if (activeFrame_ == index) activeFrame_ = index + 1;
}

void TGIFPainter::DrawPlain(TGIFSubImage& frame) {
  frame.PaintFrame(*canvas_, rect_, (options_ & gpoTransparent) != 0, (options_ & gpoTile) != 0);
  started_ = true;
}

// Every copy onto the canvas may run the owner's change handlers, which may stop this painter and
// change the image; nothing of the image is touched after that.
void TGIFPainter::DrawWithDisposal(TGIFSubImage& frame, Integer disposal) {
  const bool transparent = (options_ & gpoTransparent) != 0, tile = (options_ & gpoTile) != 0;
  const TRect area{0, 0, rect_.Width(), rect_.Height()};
  const bool clearFirst = (options_ & gpoClearOnLoop) && activeFrame_ == 0;
  TCanvas& backup = backupBuffer_->Canvas();
  const bool afterKept = previousDisposal_ == dmNone || previousDisposal_ == dmNoDisposal;
  const bool afterCleared = previousDisposal_ == dmBackground || previousDisposal_ == dmPrevious;

  if (disposal == dmNone || disposal == dmNoDisposal || disposal == dmBackground) {
    if (clearFirst) ClearFrameArea(frame);
    frame.PaintFrame(backup, area, transparent, tile);
    CopyArea(*canvas_, rect_, backup, area);
    started_ = true;
    // Clears the backup only. The canvas goes on showing this frame until the next one is copied
    // over it.
    if (disposal == dmBackground && !Gone()) ClearFrameArea(frame);
  } else if (disposal == dmPrevious && afterKept) {
    // Straight onto the canvas: the backup keeps the picture from before this frame.
    if (clearFirst) ClearFrameArea(frame);
    started_ = true;
    frame.PaintFrame(*canvas_, rect_, transparent, tile);
  } else if (disposal == dmPrevious && afterCleared) {
    if (clearFirst) ClearFrameArea(frame);
    // The canvas still shows the previous frame, which should be gone by now, so the picture is
    // composed in the work bitmap from the backup. The backup itself stays without this frame,
    // ready for the next one.
    TCanvas& work = frameBuffer_->Canvas();
    CopyArea(work, area, backup, area);
    frame.PaintFrame(work, area, transparent, tile);
    started_ = true;
    CopyArea(*canvas_, rect_, work, area);
  }
  // Disposal methods 4 to 7 are not drawn.
}

void TGIFPainter::ClearFrameArea(TGIFSubImage& frame) {
  TCanvas& backup = backupBuffer_->Canvas();
  const TRect area{0, 0, rect_.Width(), rect_.Height()};
  const Integer screenW = image_->GetWidth(), screenH = image_->GetHeight();
  const Integer fw = frame.Width(), fh = frame.Height();
  // Tiles repeat every logical screen; a screen of size 0 would never advance, so the frame steps.
  const Integer stepX = screenW > 0 ? screenW : fw, stepY = screenH > 0 ? screenH : fh;
  // Visits the frame's rectangle in each repeated screen. With a screen 100 wide, Left 10 and an
  // area 250 wide, the tiles start at 10, 110 and 210.
  auto eachTile = [&](auto&& clear) {
    if (stepX <= 0 || stepY <= 0) return;
    for (Integer y = frame.Top(); y < area.Bottom; y += stepY)
      for (Integer x = frame.Left(); x < area.Right; x += stepX) clear(TRect{x, y, x + fw, y + fh});
  };
  const bool tile = (options_ & gpoTile) != 0;
  if ((options_ & gpoTransparent) && backgroundBuffer_) {
    TCanvas& under = backgroundBuffer_->Canvas();
    if (tile)
      eachTile([&](const TRect& r) { CopyArea(backup, r, under, r); });
    else
      CopyArea(backup, frame.FrameDestRect(area), under, frame.FrameDestRect(area));
    return;
  }
  if (tile && fw != screenW && fh != screenH) {
    backup.Brush().Color = image_->DrawBackgroundColor != clNone ? image_->DrawBackgroundColor : background_;
    eachTile([&](const TRect& r) { backup.FillRect(r); });
    return;
  }
  backup.Brush().Color = background_;
  backup.FillRect(frame.FrameDestRect(area));
}
