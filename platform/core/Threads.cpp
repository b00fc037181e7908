/*
 * Runs worker threads and passes their calls to the main thread through one queue shared by the
 * process. Synchronize and Queue append a Call and wake the main thread; CheckSynchronize takes
 * the batch, runs it and reports each call done, which releases a blocked Synchronize. TThread
 * uses the same queue for OnTerminate and the same mutex to announce its end, so a main thread
 * waiting for a worker must keep serving calls.
 */
#include "platform/core/Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {
// Shared by the queue and a blocked caller. error is set before done, and done changes under the
// queue mutex, so a caller that sees done can read error.
struct Call {
  std::function<void()> fn;
  bool waited = false;
  bool done = false;
  std::exception_ptr error;
};

struct SyncQueue {
  std::mutex m;
  std::condition_variable arrived;  // main thread: a call was queued or a thread ended
  std::condition_variable done;     // workers: a call has run
  std::deque<std::shared_ptr<Call>> calls;
  std::function<void()> wake;
};

SyncQueue& Q() {
  static SyncQueue* q = new SyncQueue;  // lives until exit; workers may still touch it at shutdown
  return *q;
}

void DefaultWake() {
  // Without an application nothing is posted, and the call stays queued until CheckSynchronize
  // runs.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
}

void Wake() {
  std::function<void()> w;
  {
    std::lock_guard<std::mutex> g(Q().m);
    // Copied so that it runs unlocked: a wake function that queues a call would otherwise deadlock
    // on this mutex.
    w = Q().wake;
  }
  if (w)
    w();
  else
    DefaultWake();
}

void Notify() {
  std::lock_guard<std::mutex> g(Q().m);
  Q().arrived.notify_all();
}
}  // namespace

// On Linux the main thread's id equals the process id.
bool IsMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void SetWakeMainThread(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(Q().m);
  Q().wake = std::move(wake);
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<Call>();
  call->fn = fn;
  call->waited = true;
  {
    std::lock_guard<std::mutex> g(Q().m);
    Q().calls.push_back(call);
    Q().arrived.notify_all();
  }
  Wake();
  std::unique_lock<std::mutex> l(Q().m);
  Q().done.wait(l, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

void Queue(std::function<void()> fn) {
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> g(Q().m);
    Q().calls.push_back(call);
    Q().arrived.notify_all();
  }
  Wake();
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) return false;
  std::deque<std::shared_ptr<Call>> batch;
  {
    std::unique_lock<std::mutex> l(Q().m);
    if (Q().calls.empty() && timeoutMs > 0)
      Q().arrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [] { return !Q().calls.empty(); });
    // Taking the whole batch lets calls run without the lock, so they may queue more; those wait
    // for the next round.
    batch.swap(Q().calls);
  }
  for (auto& c : batch) {
    try {
      c->fn();
    } catch (...) {
      // An exception from a call made by Queue is dropped, since no caller waits for it.
      if (c->waited) c->error = std::current_exception();
    }
    std::lock_guard<std::mutex> g(Q().m);
    c->done = true;
    Q().done.notify_all();
  }
  return !batch.empty();
}

TThread::TThread(bool createSuspended) {
  if (!createSuspended) Start();
}

TThread::~TThread() {
  if (started_ && thread_.joinable()) {
    Terminate();
    WaitFor();
    thread_.join();
  }
}

void TThread::Start() {
  bool expected = false;
  // Only the first Start creates a thread; later ones do nothing.
  if (!started_.compare_exchange_strong(expected, true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // An exception leaving a std::thread function would end the process.
    fatal_ = std::current_exception();
  }
  if (OnTerminate) {
    try {
      ::Synchronize([this] { OnTerminate(this); });
    } catch (...) {
    }
  }
  bool selfFree = FreeOnTerminate;
  // Destroying a joinable std::thread ends the process, and a thread cannot join itself, so it
  // detaches before the delete.
  if (selfFree) thread_.detach();
  finished_ = true;
  // Takes the mutex after finished_ is set, so a waiter between its test and its sleep does not
  // miss the notice.
  Notify();
  if (selfFree) delete this;
}

Integer TThread::WaitFor() {
  if (!started_) return ReturnValue;
  // A plain wait here would deadlock with a worker blocked in Synchronize, OnTerminate included.
  if (IsMainThread()) {
    while (!finished_) CheckSynchronize(20);
  } else {
    std::unique_lock<std::mutex> l(Q().m);
    Q().arrived.wait(l, [this] { return finished_.load(); });
  }
  return ReturnValue;
}
