#pragma once
// Synchronisation objects of the class library: events with time-outs and a re-entrant critical section.

#include <condition_variable>
#include <mutex>

#include "platform/core/Pascal.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
constexpr Cardinal INFINITE = 0xFFFFFFFFu;

class TEvent {
 public:
  // An auto-reset event lets one waiter through per SetEvent and clears itself.
  TEvent(bool manualReset, bool initialState) : manual_(manualReset), set_(initialState) {}
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(Cardinal timeoutMs = INFINITE);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  std::recursive_mutex m_;
};
