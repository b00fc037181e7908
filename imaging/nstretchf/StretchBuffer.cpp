#include "imaging/nstretchf/StretchBuffer.h"

#include <new>

#include "imaging/nstretchf/StretchVector.h"

namespace nstretchf {

namespace {
constexpr Int64 kMaxBufferBytes = Int64{1} << 32;  // as much as one bitmap may hold
}

TPixelBuffer::TPixelBuffer(Integer width, Integer height) {
  if (width < 0 || height < 0) throw EInvalidGraphic(msg::kInvalidGraphic);
  const Int64 stride = BytesPerScanline(width, 24);
  const Int64 bytes = stride * height + kVectorSlack;
  if (bytes > kMaxBufferBytes)
    throw EOutOfResources("Not enough storage is available to process this command");
  data_.reset(new (std::nothrow) Byte[static_cast<size_t>(bytes)]);
  if (!data_) throw EOutOfResources("Not enough storage is available to process this command");
  plane_ = {data_.get(), static_cast<std::ptrdiff_t>(stride), width, height};
}

}  // namespace nstretchf
