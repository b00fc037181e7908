#pragma once
// The class library's timer: fires OnTimer on the GUI thread every Interval milliseconds while Enabled.
// Changing Interval or Enabled restarts the count. A handler that runs long (a modal dialog) does not
// make ticks pile up.

#include <functional>
#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Pascal.h"

class QTimer;

class TTimer : public TObject {
 public:
  explicit TTimer(Cardinal interval = 1000);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  Cardinal Interval() const { return interval_; }
  void SetInterval(Cardinal ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Keeps ticks to the millisecond; by default a tick may come up to 5 % early or late so that the
  // system can group wake-ups.
  void SetPrecise(bool precise);
  std::function<void(TObject*)> OnTimer;

 private:
  void Restart();
  std::unique_ptr<QTimer> timer_;
  Cardinal interval_;
  bool enabled_ = false;
  bool inHandler_ = false;
};
