/*
 * Feeds heap requests into process-wide atomic counters, which a probe zeroes, switches on and
 * reads. Under the address sanitizer its malloc and free hooks do the feeding; otherwise the
 * replaced operator new and mmap do, and frees go unseen. Because the counters are shared, a
 * second probe would wipe the numbers of the first, and the end of either stops the watch for
 * both.
 */
#include "tests/support/AllocationProbe.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZK_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_PROBE_ASAN 1
#endif
#endif

namespace {
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0}, gCount{0}, gBigFrom{~size_t{0}}, gBigCount{0};
std::atomic<long long> gLive{0}, gPeakLive{0};

// fetch_add returns the old total, hence the second addition of delta. A failed exchange reloads
// peak, so the loop ends once another thread has stored a higher one. Changes of +100, +50, -100
// and +20 leave 70 live and a peak of 150.
[[maybe_unused]] void NoteLive(long long delta) {
  const long long now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long peak = gPeakLive.load(std::memory_order_relaxed);
  while (now > peak && !gPeakLive.compare_exchange_weak(peak, now)) {
  }
}

void Note(size_t n) {
  if (!gWatching.load(std::memory_order_relaxed)) return;
  gCount.fetch_add(1, std::memory_order_relaxed);
  if (n >= gBigFrom.load(std::memory_order_relaxed)) gBigCount.fetch_add(1, std::memory_order_relaxed);
  size_t seen = gLargest.load(std::memory_order_relaxed);
  while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
  }
}
}  // namespace

#ifdef ZK_PROBE_ASAN
#include <sanitizer/allocator_interface.h>
namespace {
// The sanitizer's allocator sees every request (new, malloc, calloc) and tells its hooks.
// Blocks freed that were allocated before the probe started count as negative: the peak is that of
// what the watched work added.
void MallocHook(const volatile void*, size_t n) {
  Note(n);
  if (gWatching.load(std::memory_order_relaxed)) NoteLive(static_cast<long long>(n));
}
void FreeHook(const volatile void* p) {
  if (gWatching.load(std::memory_order_relaxed) && p)
    NoteLive(-static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}
void Install() {
  // The static runs the installation once per process; a second pair of hooks would count each
  // request twice.
  static const bool installed = [] {
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
    return true;
  }();
  (void)installed;
}
}  // namespace
#else
namespace {
void* Allocate(size_t n) {
  Note(n);
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // takes one byte; Note has still recorded it as 0.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void Install() {}
}  // namespace
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// Large pixel blocks are mappings of their own.
extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (flags & MAP_ANONYMOUS) Note(length);
  // Goes straight to the kernel, since a call to mmap by name would land in this function again. A
  // failure comes back as -1, which is MAP_FAILED.
  return reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}
#endif

namespace zktest {

AllocationProbe::AllocationProbe(size_t bigFrom) {
  Install();
  gLargest = 0;
  gCount = 0;
  gBigFrom = bigFrom;
  gBigCount = 0;
  gLive = 0;
  gPeakLive = 0;
  // Switched on last, so that counting starts from zeroed counters and the new threshold.
  gWatching = true;
}

AllocationProbe::~AllocationProbe() { gWatching = false; }

size_t AllocationProbe::Largest() const { return gLargest.load(); }
size_t AllocationProbe::Count() const { return gCount.load(); }
size_t AllocationProbe::BigCount() const { return gBigCount.load(); }
#ifdef ZK_PROBE_ASAN
size_t AllocationProbe::PeakLive() const { return static_cast<size_t>(std::max(0LL, gPeakLive.load())); }
#else
size_t AllocationProbe::PeakLive() const { return 0; }
#endif

}  // namespace zktest
