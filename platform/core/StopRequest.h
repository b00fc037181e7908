#pragma once
// A stop request (SIGTERM) as long work sees it. The signal handler raises a flag; loops that can run
// for seconds poll it where they already report progress and give up with EAbort, so that control gets
// back to the event loop, which closes the window. Each module (the viewer, each tools library) has its
// own copy of this unit: a library follows the viewer's flag once the viewer hands it over.

#include <csignal>

// Async-signal-safe.
void RaiseStopRequest() noexcept;
bool StopRequestRaised() noexcept;
// Raises EAbort once a stop was requested.
void CheckStopRequest();
// This module's flag, and another module's flag that this one follows too.
volatile std::sig_atomic_t* StopRequestFlag() noexcept;
void FollowStopRequestFlag(volatile std::sig_atomic_t* flag) noexcept;
// Tests: lowers the flag again.
void ResetStopRequest() noexcept;
