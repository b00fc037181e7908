/*
 * Holds this module's stop flag and a pointer to another's; polling checks both, and a reset
 * lowers only the first.
 */
#include "platform/core/StopRequest.h"

#include "platform/core/Exceptions.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t* volatile gFollowed = nullptr;
}  // namespace

void RaiseStopRequest() noexcept { gStop = 1; }

bool StopRequestRaised() noexcept {
  // One copy serves both the null test and the read, even if the pointer changes between them.
  volatile std::sig_atomic_t* followed = gFollowed;
  return gStop != 0 || (followed && *followed != 0);
}

void CheckStopRequest() {
  if (StopRequestRaised()) throw EAbort("Operation aborted");
}

volatile std::sig_atomic_t* StopRequestFlag() noexcept { return &gStop; }

void FollowStopRequestFlag(volatile std::sig_atomic_t* flag) noexcept {
  if (flag != &gStop) gFollowed = flag;
}

void ResetStopRequest() noexcept { gStop = 0; }
