#include "imaging/nstretchf/StretchBuffer.h"

#include <sys/mman.h>

#include "imaging/nstretchf/StretchVector.h"

namespace nstretchf {

namespace {
constexpr Int64 kMaxBufferBytes = Int64{1} << 32;  // as much as one bitmap may hold
constexpr Int64 kHugePage = Int64{2} << 20;
}  // namespace

TPixelBuffer::TPixelBuffer(Integer width, Integer height) {
  if (width < 0 || height < 0) throw EInvalidGraphic(msg::kInvalidGraphic);
  const Int64 stride = BytesPerScanline(width, 24);
  Int64 bytes = stride * height + static_cast<Int64>(kVectorSlack);
  if (bytes > kMaxBufferBytes)
    throw EOutOfResources("Not enough storage is available to process this command");
  // Large buffers on huge pages where the system allows it: first touches of fresh memory otherwise cost
  // as much as the resampling itself.
  const bool huge = bytes >= kHugePage;
  if (huge) bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = huge ? std::aligned_alloc(static_cast<size_t>(kHugePage), static_cast<size_t>(bytes))
                 : std::malloc(static_cast<size_t>(bytes));
  if (!p) throw EOutOfResources("Not enough storage is available to process this command");
  if (huge) madvise(p, static_cast<size_t>(bytes), MADV_HUGEPAGE);
  data_.reset(static_cast<Byte*>(p));
  plane_ = {data_.get(), static_cast<std::ptrdiff_t>(stride), width, height};
}

}  // namespace nstretchf
