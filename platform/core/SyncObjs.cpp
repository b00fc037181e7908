/*
 * Builds an event from a flag, a mutex and a condition variable; waiters test the flag, so a
 * SetEvent made before WaitFor still counts.
 */
#include "platform/core/SyncObjs.h"

#include <chrono>

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(m_);
  set_ = false;
}

TWaitResult TEvent::WaitFor(Cardinal timeoutMs) {
  std::unique_lock<std::mutex> l(m_);
  auto ready = [this] { return set_; };
  if (timeoutMs == INFINITE) {
    cv_.wait(l, ready);
  } else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), ready)) {
    return wrTimeout;
  }
  // Cleared under the lock, so one waiter consumes the signal.
  if (!manual_) set_ = false;
  return wrSignaled;
}
