#pragma once
// TGIFPainter: plays the frames of one TGIFImage onto one canvas and rectangle, waiting each frame's delay
// (12 ms per unit), applying disposal methods, honouring the looping extension and firing paint events.
//
// An asynchronous painter's thread only keeps time. Everything that touches the image, its frames or the
// canvas (checking the frame, rendering, drawing, the events) runs on the GUI thread through the
// main-thread call queue, so the GUI thread never meets a painter half-way through a frame it changes.

#include <atomic>
#include <memory>

#include "imaging/GIFImage/GIFImage.h"
#include "platform/core/SyncObjs.h"
#include "platform/core/Threads.h"

// The painter's time source. The default is timeGetTime, the wait event with a time-out and Sleep;
// tests put a fake clock here.
class TGIFSubImage;

class TGIFPainterClock {
 public:
  virtual ~TGIFPainterClock() = default;
  virtual DWORD Now() = 0;
  // Waits on the painter's event for at most timeoutMs (INFINITE: until set); true when the event ended it.
  virtual bool Wait(TEvent& event, Cardinal timeoutMs) = 0;
  virtual void Sleep(DWORD ms) = 0;
};

// The clock new painters use; null restores the system clock. Returns the previous one.
TGIFPainterClock* SetGIFPainterClock(TGIFPainterClock* clock);

// Milliseconds per delay unit, and the delays in units.
constexpr Integer kGIFDelayUnitMs = 12;
constexpr Integer kGIFDefaultDelay = 10;
constexpr Integer kGIFMinimumDelay = 3;
constexpr Integer kGIFMaximumDelay = 1000;  // synchronous painters only

class TGIFPainter : public TThread {
 public:
  // Made by TGIFImage::StartPainter, on the GUI thread.
  TGIFPainter(TGIFPainter** painterRef, TGIFPaintOptions options, const TRect& rect, TCanvas& canvas,
              TGIFImage* image);
  ~TGIFPainter() override;

  // Resumes an asynchronous painter.
  void Launch();
  // Ends the animation at the next step: terminates and wakes the wait.
  void Stop();
  // Starts the animation again from frame 0.
  void Restart();

  TGIFImage* Image() const { return image_; }
  TCanvas* Canvas() const { return canvas_; }
  const TRect& Rect() const { return rect_; }
  TGIFPaintOptions Options() const { return options_; }
  bool Asynchronous() const { return (options_ & gpoAsynchronous) != 0; }
  bool Started() const { return started_; }
  // The first frame's step has run, whether or not its disposal let it draw anything.
  bool FirstFrameHandled() const { return firstHandled_; }
  // -1 when not painting. An OnFrameShown handler may set the next frame.
  Integer ActiveFrame() const { return activeFrame_; }
  void SetActiveFrame(Integer value) { activeFrame_ = value; }

  TNotifyEvent OnAnimationStart, OnFrameDue, OnFrameShown, OnLoopRestart, OnAnimationEnd;

 protected:
  void Execute() override;

 private:
  friend class TGIFImage;

  // Runs a synchronous painter to its end in the calling thread, then frees it; raises again what
  // stopped it.
  static void RunSynchronous(TGIFPainter* painter);
  void Animate();
  // Runs fn on the GUI thread (directly for a synchronous painter); nothing once terminated.
  void Step(const std::function<void()>& fn);
  void Fire(const TNotifyEvent& event);
  bool FrameReady();
  void ShowFrame();
  void WaitForFrame();
  void SleepSynchronous(Int64 wait);
  void DrawPlain(TGIFSubImage& frame);
  void DrawWithDisposal(TGIFSubImage& frame, Integer disposal);
  void ClearFrameArea(TGIFSubImage& frame);
  // Unlinks from the image and forgets it (GUI thread).
  void Detach();
  bool Gone() const { return Terminated() || !image_; }

  TGIFImage* image_;
  TCanvas* canvas_;
  TRect rect_;
  TGIFPaintOptions options_;
  Integer speed_;
  std::atomic<Integer> activeFrame_{-1};
  std::atomic<bool> restart_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> firstHandled_{false};
  TGIFPainter** painterRef_;
  TGIFPainterClock* clock_;
  std::unique_ptr<TEvent> event_;
  TColor background_ = clBlack;
  std::unique_ptr<TBitmap> backupBuffer_, frameBuffer_, backgroundBuffer_;
  std::exception_ptr error_;
  // Set on the GUI thread while one of this painter's steps runs there.
  bool inStep_ = false;

  // Animation state (painter thread).
  Integer loopsLeft_ = 1, loopStart_ = 0, delay_ = 0;
  bool loopSeen_ = false;
  Integer previousDisposal_ = 1;
  DWORD lastTick_ = 0;
  Integer carry_ = 0;
};
