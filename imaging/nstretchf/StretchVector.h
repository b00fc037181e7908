#pragma once
// Vector forms of the inner loops, used when the processor has AVX2. Each does a prefix of the work,
// returns how much, and leaves the rest to the portable loop; results are the same byte for byte.

#include <cstddef>

#include "imaging/nstretchf/StretchKernels.h"

namespace nstretchf {

// Bytes that intermediate rows and buffers keep after their end for whole-vector reads.
constexpr size_t kVectorSlack = 32;

bool VectorCodeEnabled();

// A cubic tap for the row kernel: byte offset of the first tap in the padded row and the weight pairs
// (0,1) and (2,3) split into their low 15 bits and the rest, as two 16-bit halves each.
struct TPackedTap {
  Integer offset;
  Integer lo01, hi01, lo23, hi23;
};
TPackedTap PackTap(const TCubicTap& tap);

// Target pixels 0 .. count - 1 of one row from the padded source row; returns the pixels done.
Integer EnlargeRowVector(const Byte* padded, const TPackedTap* taps, Byte* target, Integer count);
// The reducing width pass of eight rows at once, rows `stride` bytes apart from `first`; target rows in
// `targets`. Needs sourceWidth > targetWidth and at most kMaxReductionPerPass source pixels per target.
// False (nothing done) where the vector form does not apply.
bool ReduceEightRowsVector(const Byte* first, std::ptrdiff_t stride, Integer sourceWidth,
                           const TBoundary* bounds, Integer targetWidth, Cardinal scale,
                           Byte* const targets[8]);
// One target row from four source rows; returns the bytes done.
size_t EnlargeColumnsVector(const Byte* const rows[4], const Integer weight[4], Byte* target, size_t n);
// sum = 0x20000 + row * weight; sum += row << 18; sum += row * weight; target = bits 40..47 of sum * scale.
size_t ReduceFirstRowVector(const Byte* row, Cardinal weight, Cardinal* sum, size_t n);
size_t AddWholeRowVector(const Byte* row, Cardinal* sum, size_t n);
size_t AddPartRowVector(const Byte* row, Cardinal weight, Cardinal* sum, size_t n);
size_t StoreReducedVector(const Cardinal* sum, Cardinal scale, Byte* target, size_t n);

}  // namespace nstretchf
