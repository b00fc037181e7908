#pragma once
// A test-only look at the heap: while a probe lives, every allocation request (operator new, malloc and
// calloc under the address sanitizer; operator new and mmap without it) is counted and the largest one
// kept. Link the test with zk_allocprobe. One probe at a time.

#include <cstddef>

namespace zktest {

class AllocationProbe {
 public:
  // Requests of at least `bigFrom` bytes are counted apart (BigCount): the copies of a picture.
  explicit AllocationProbe(size_t bigFrom = ~size_t{0});
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;
  // Bytes of the largest single request since the probe started.
  size_t Largest() const;
  // Requests since the probe started.
  size_t Count() const;
  // Requests of at least bigFrom bytes since the probe started.
  size_t BigCount() const;
  // The most heap bytes that requests made since the probe started held at once; 0 where the heap cannot
  // be watched this way (builds without the address sanitizer).
  size_t PeakLive() const;
};

}  // namespace zktest
