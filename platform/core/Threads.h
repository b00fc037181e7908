#pragma once
// Threads and the main-thread call queue. A worker hands a call to the main (GUI) thread with
// Synchronize and blocks until the main thread has run it; the main thread runs queued calls from its
// event loop, or from CheckSynchronize, which serves only those calls (so a main thread waiting for a
// worker can keep the worker moving without handling any other event).

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "platform/core/Object.h"

bool IsMainThread();

// On the main thread fn runs at once. Elsewhere it is queued, the main thread is woken, and the caller
// blocks until fn has run there; an exception thrown by fn is raised again in the caller.
void Synchronize(const std::function<void()>& fn);
// Queues fn for the main thread without waiting.
void Queue(std::function<void()> fn);

// Main thread only: runs every queued call. With timeoutMs > 0 it first waits up to that long for a call
// to arrive (or a thread to finish). True when a call ran.
bool CheckSynchronize(int timeoutMs = 0);

// How a queued call wakes the main thread's event loop. The default posts to the QCoreApplication when
// one exists; the event loop then runs CheckSynchronize.
void SetWakeMainThread(std::function<void()> wake);

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
 public:
  explicit TThread(bool createSuspended);
  // Terminates and waits for a running thread. A derived class whose Execute uses its own members must
  // call Terminate and WaitFor in its own destructor.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Resume() { Start(); }
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Suspended() const { return !started_; }
  bool Finished() const { return finished_; }
  // Waits for the end of Execute (and OnTerminate); on the main thread it serves synchronized calls
  // meanwhile. Returns ReturnValue.
  Integer WaitFor();

  // When set, the object deletes itself after OnTerminate; nobody may touch it after Start then.
  bool FreeOnTerminate = false;
  // Runs on the main thread after Execute.
  TNotifyEvent OnTerminate;
  TThreadPriority Priority = tpNormal;
  Integer ReturnValue = 0;
  // What escaped Execute, if anything.
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  static void Synchronize(const std::function<void()>& fn) { ::Synchronize(fn); }

 private:
  void Run();
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;
};
