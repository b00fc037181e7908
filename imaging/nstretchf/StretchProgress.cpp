#include <atomic>
#include <ctime>

#include "imaging/nstretchf/nstretchf.h"

namespace {

Cardinal SystemTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Cardinal>(static_cast<UInt64>(ts.tv_sec) * 1000u +
                               static_cast<UInt64>(ts.tv_nsec) / 1000000u);
}

std::atomic<TStretchTickSource> gTickSource{&SystemTickCount};
// Shared by all calls, so that back-to-back stretches do not report more often than one.
std::atomic<Cardinal> gLastReport{0};

Cardinal Now() { return gTickSource.load(std::memory_order_relaxed)(); }

}  // namespace

void ReportStretchProgress(Integer percent, TStretchProgressProc progress) {
  if (!progress) return;
  if (percent == 0) {
    gLastReport.store(Now(), std::memory_order_relaxed);
    return;
  }
  // Unsigned difference: right across the wrap of the 32-bit tick count.
  if (Now() - gLastReport.load(std::memory_order_relaxed) < 50) return;
  progress(percent);
  gLastReport.store(Now(), std::memory_order_relaxed);
}

TStretchTickSource SetStretchTickSource(TStretchTickSource source) {
  return gTickSource.exchange(source ? source : &SystemTickCount);
}
