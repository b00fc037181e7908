/*
 * Reads the monotonic clock in whole milliseconds, which setting the system time does not disturb;
 * the 32-bit counters keep its low half.
 */
#include "platform/core/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

UInt64 GetTickCount64() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

DWORD timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
