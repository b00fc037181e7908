/*
 * Wraps a QTimer whose timeout calls OnTimer; the setters all end in Restart, which begins the
 * count anew.
 */
#include "platform/ui/Timers.h"

#include <QTimer>
#include <algorithm>

TTimer::TTimer(Cardinal interval) : timer_(std::make_unique<QTimer>()), interval_(interval) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    // A handler running its own event loop can get here again; that tick is dropped.
    if (inHandler_ || !OnTimer) return;
    inHandler_ = true;
    try {
      OnTimer(this);
    } catch (...) {
      // Nothing may escape into Qt's loop; handlers report their own failures.
    }
    inHandler_ = false;
  });
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(Cardinal ms) {
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Restart();
}

void TTimer::SetPrecise(bool precise) {
  timer_->setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer);
  Restart();
}

void TTimer::Restart() {
  timer_->stop();
  // An interval of 0 stops the timer, whereas QTimer would fire continuously.
  if (enabled_ && interval_ > 0) timer_->start(static_cast<int>(std::min<Cardinal>(interval_, 0x7FFFFFFF)));
}
