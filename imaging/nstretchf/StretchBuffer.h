#pragma once
// Intermediate pixel storage of the resampling passes: uninitialised (every pass writes all of it), with
// a little slack after the last row for whole-vector reads.

#include <cstdlib>
#include <memory>

#include "imaging/nstretchf/StretchKernels.h"

namespace nstretchf {

class TPixelBuffer {
 public:
  TPixelBuffer(Integer width, Integer height);
  const TPixelPlane& Plane() const { return plane_; }

 private:
  struct Free {
    void operator()(Byte* p) const { std::free(p); }
  };
  std::unique_ptr<Byte, Free> data_;
  TPixelPlane plane_;
};

}  // namespace nstretchf
