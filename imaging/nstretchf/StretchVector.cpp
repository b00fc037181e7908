/*
 * Runs the inner loops of the resampling passes with AVX2 where the processor has it, in the same
 * fixed-point arithmetic as the portable loops. Callers ask VectorCodeEnabled first, then call a
 * kernel; its result says how many pixels or bytes it finished, or whether it did the work, and
 * the caller's scalar loop does the rest. Enlarging a row needs its taps repacked by PackTap
 * beforehand. Reducing columns goes through one array of 32-bit sums owned by the caller: the
 * first-row step or a plain fill starts it, whole and part rows add to it, and the store step
 * turns it into bytes.
 */
#include "imaging/nstretchf/StretchVector.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK_STRETCH_X86 1
#endif

namespace nstretchf {

namespace {

#ifdef ZK_STRETCH_X86
// Asked at run time because the kernels carry their own avx2 target attribute: the program may
// start on a processor without AVX2, where entering one would be an illegal instruction.
bool CpuHasVectorCode() { return __builtin_cpu_supports("avx2"); }
#else
bool CpuHasVectorCode() { return false; }
#endif

// Relaxed access is enough, since the flag guards no other data.
std::atomic<bool> gVectorWanted{true};

}  // namespace

// The processor is asked once, the flag on each call. The passes keep the answer they got at their
// start, so changing the flag affects later passes and not one already running.
bool VectorCodeEnabled() {
  static const bool cpu = CpuHasVectorCode();
  return cpu && gVectorWanted.load(std::memory_order_relaxed);
}

bool SetStretchVectorCode(bool enabled) { return gVectorWanted.exchange(enabled); }

// The offset is in bytes into the padded row, whose extra pixel on the left makes a first of -1
// land on offset 0. Each pair holds the earlier tap in its low 16 bits, the order in which the
// shuffles of EnlargeRowVector lay out the pixels.
TPackedTap PackTap(const TCubicTap& tap) {
  auto pair = [](Integer a, Integer b) {
    return static_cast<Integer>((static_cast<Cardinal>(a) & 0xFFFF) | (static_cast<Cardinal>(b) << 16));
  };
  // w = hi * 2^15 + lo with lo in 0 .. 32767, so both halves fit signed 16 bits for pmaddwd.
  auto lo = [](Integer w) { return w & 0x7FFF; };
  // The shift rounds down, so negative weights split correctly too: -100000 gives hi -4 and lo
  // 31072, and -4 * 32768 + 31072 is -100000 again.
  auto hi = [](Integer w) { return w >> 15; };
  const Integer* w = tap.weight;
  return {(tap.first + 1) * 3, pair(lo(w[0]), lo(w[1])), pair(hi(w[0]), hi(w[1])), pair(lo(w[2]), lo(w[3])),
          pair(hi(w[2]), hi(w[3]))};
}

#ifdef ZK_STRETCH_X86

// Returns the number of pixels written, count - 1 or 0, and the caller goes on from there. Each
// load takes 16 bytes though the four taps use 12, so padded needs readable slack after its last
// pixel.
__attribute__((target("avx2"))) Integer EnlargeRowVector(const Byte* padded, const TPackedTap* taps,
                                                         Byte* target, Integer count) {
  // Bytes b0 b1 g0 g1 r0 r1 of taps 0 and 1, and of taps 2 and 3, widened to 16 bits.
  const __m128i pick01 = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i pick23 = _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const __m128i round = _mm_set1_epi32(0x80000);
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi32(0xFF00000);
  // The last pixel is left to the caller: the 4-byte store would pass the row's end.
  const Integer n = count - 1;
  for (Integer i = 0; i < n; ++i) {
    const TPackedTap& t = taps[i];
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + t.offset));
    const __m128i v01 = _mm_shuffle_epi8(q, pick01);
    const __m128i v23 = _mm_shuffle_epi8(q, pick23);
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(v01, _mm_set1_epi32(t.hi01)),
                                     _mm_madd_epi16(v23, _mm_set1_epi32(t.hi23)));
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(v01, _mm_set1_epi32(t.lo01)),
                                     _mm_madd_epi16(v23, _mm_set1_epi32(t.lo23)));
    // Joins the halves again as hi * 2^15 + lo, which gives the scalar loop's sum. The clamp comes
    // before the shift because the shift is unsigned and would turn a negative sum into a large
    // value.
    __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 15), lo), round);
    s = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(s, zero), top), 20);
    s = _mm_packus_epi16(_mm_packus_epi32(s, s), zero);
    const int px = _mm_cvtsi128_si32(s);
    // The fourth byte is a zero that falls on the next pixel's blue, so pixels must be written in
    // rising order for the next one to overwrite it.
    std::memcpy(target + 3 * static_cast<size_t>(i), &px, 4);
  }
  return n > 0 ? n : 0;
}

#define ZK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Pixel j of eight rows `stride` apart (and the byte after it); the last pixel is fetched from one byte
// earlier, so that no read passes the end of the row. Plain loads: gathers are slow on many processors.
ZK_AVX2_INLINE __m256i LoadPixel(const Byte* base, std::ptrdiff_t stride, Integer j, Integer last) {
  // Stepping back one byte needs a pixel before the last one, so last must be at least 1; the
  // caller's size check ensures that.
  const Byte* p = base + 3 * static_cast<std::ptrdiff_t>(j) - (j < last ? 0 : 1);
  auto word = [](const Byte* q) {
    int v;
    std::memcpy(&v, q, 4);
    return v;
  };
  __m128i a = _mm_cvtsi32_si128(word(p));
  __m128i b = _mm_cvtsi32_si128(word(p + 4 * stride));
  a = _mm_insert_epi32(a, word(p + stride), 1);
  b = _mm_insert_epi32(b, word(p + 5 * stride), 1);
  a = _mm_insert_epi32(a, word(p + 2 * stride), 2);
  b = _mm_insert_epi32(b, word(p + 6 * stride), 2);
  a = _mm_insert_epi32(a, word(p + 3 * stride), 3);
  b = _mm_insert_epi32(b, word(p + 7 * stride), 3);
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
  return j < last ? v : _mm256_srli_epi32(v, 8);
}

ZK_AVX2_INLINE void AddWeighted(__m256i v, Cardinal weight, __m256i& sb, __m256i& sg, __m256i& sr) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
  sb = _mm256_add_epi32(sb, _mm256_mullo_epi32(_mm256_and_si256(v, low), w));
  sg = _mm256_add_epi32(sg, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 8), low), w));
  sr = _mm256_add_epi32(sr, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), low), w));
}

// Bits 40..47 of sum * scale, saturated; even and odd lanes separately.
ZK_AVX2_INLINE __m256i ScaledBytes(__m256i sum, __m256i scale) {
  // The multiply reads only the low half of each 64-bit lane, hence the two rounds. Example:
  // pixels 10 and 20 reduced to one have scale 2^21 and sum 30 * 2^18 + 2^17 = 7995392; the
  // product shifted by 40 is 15.
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, scale), 40);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sum, 32), scale), 40);
  return _mm256_min_epu32(_mm256_or_si256(even, _mm256_slli_epi64(odd, 32)), _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) bool ReduceEightRowsVector(const Byte* first, std::ptrdiff_t stride,
                                                           Integer sourceWidth, const TBoundary* bounds,
                                                           Integer targetWidth, Cardinal scale,
                                                           Byte* const targets[8]) {
  // Lanes are rows: each step fetches one pixel (and one byte more) of all eight rows.
  if (sourceWidth <= targetWidth || targetWidth < 1) return false;
  // At 64 white pixels a sum reaches 4278321152 with its rounding term and still fits 32 bits; 65
  // would wrap. Both refusals come before any write, so the caller can redo the rows one by one.
  if (Int64{sourceWidth} > Int64{kMaxReductionPerPass} * targetWidth) return false;
  const Integer last = sourceWidth - 1;
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
  const __m256i halfMask = _mm256_set1_epi32(0xFFFF);
  const __m256i round = _mm256_set1_epi32(0x20000);
  const __m256i scaleV = _mm256_set1_epi32(static_cast<int>(scale));
  alignas(32) Cardinal out[8];
  for (Integer k = 0; k < targetWidth; ++k) {
    // Example, 5 pixels to 2: the boundaries are 0, 2.5 and 5. Target 0 takes pixels 0 and 1 whole
    // and half of 2; target 1 takes the other half of 2, then 3 and 4. The final boundary has
    // index 5, past the row, but fraction 0, so that pixel is never fetched.
    const TBoundary lo = bounds[k], hi = bounds[k + 1];
    __m256i sb = round, sg = round, sr = round;
    if (lo.fraction != 0x40000)
      AddWeighted(LoadPixel(first, stride, lo.index, last), 0x40000 - lo.fraction, sb, sg, sr);
    // Whole pixels: blue and red in the two halves of one sum, green in another; at most 64 pixels of
    // 255 fit 16 bits.
    __m256i br = _mm256_setzero_si256(), g = _mm256_setzero_si256();
    for (Integer j = lo.index + 1; j < hi.index; ++j) {
      const __m256i v = LoadPixel(first, stride, j, last);
      br = _mm256_add_epi32(br, _mm256_and_si256(v, pairs));
      g = _mm256_add_epi32(g, _mm256_and_si256(_mm256_srli_epi32(v, 8), low));
    }
    sb = _mm256_add_epi32(sb, _mm256_slli_epi32(_mm256_and_si256(br, halfMask), 18));
    sr = _mm256_add_epi32(sr, _mm256_slli_epi32(_mm256_srli_epi32(br, 16), 18));
    sg = _mm256_add_epi32(sg, _mm256_slli_epi32(g, 18));
    if (hi.fraction != 0) AddWeighted(LoadPixel(first, stride, hi.index, last), hi.fraction, sb, sg, sr);
    const __m256i px = _mm256_or_si256(
        _mm256_or_si256(ScaledBytes(sb, scaleV), _mm256_slli_epi32(ScaledBytes(sg, scaleV), 8)),
        _mm256_slli_epi32(ScaledBytes(sr, scaleV), 16));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), px);
    const size_t at = 3 * static_cast<size_t>(k);
    // Three single-byte stores per row, so the last pixel writes nothing past its row's end.
    for (int i = 0; i < 8; ++i) {
      Byte* d = targets[i] + at;
      d[0] = static_cast<Byte>(out[i]);
      d[1] = static_cast<Byte>(out[i] >> 8);
      d[2] = static_cast<Byte>(out[i] >> 16);
    }
  }
  return true;
}

__attribute__((target("avx2"))) size_t EnlargeColumnsVector(const Byte* const rows[4],
                                                            const Integer weight[4], Byte* target, size_t n) {
  // The restrict promises let the compiler vectorise this plain loop. Near the image's ends
  // several of the four pointers may be the same row, which is fine as they are only read; target
  // must not overlap them.
  const Byte* __restrict r0 = rows[0];
  const Byte* __restrict r1 = rows[1];
  const Byte* __restrict r2 = rows[2];
  const Byte* __restrict r3 = rows[3];
  Byte* __restrict d = target;
  const Integer w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3];
  for (size_t j = 0; j < n; ++j) {
    Integer s = 0x80000 + r0[j] * w0 + r1[j] * w1 + r2[j] * w2 + r3[j] * w3;
    s = s < 0 ? 0 : (s > 0xFF00000 ? 0xFF00000 : s);
    d[j] = static_cast<Byte>(s >> 20);
  }
  return n;
}

__attribute__((target("avx2"))) size_t ReduceFirstRowVector(const Byte* row, Cardinal weight, Cardinal* sum,
                                                            size_t n) {
  const Byte* __restrict r = row;
  Cardinal* __restrict s = sum;
  // Assigns rather than adds, so it discards the previous target row's sums and must run before
  // the other steps; the rounding term enters here once.
  for (size_t j = 0; j < n; ++j) s[j] = 0x20000u + r[j] * weight;
  return n;
}

__attribute__((target("avx2"))) size_t AddWholeRowVector(const Byte* row, Cardinal* sum, size_t n) {
  const Byte* __restrict r = row;
  Cardinal* __restrict s = sum;
  // A shift by 18 is the full weight 0x40000 of a wholly covered row.
  for (size_t j = 0; j < n; ++j) s[j] += static_cast<Cardinal>(r[j]) << 18;
  return n;
}

__attribute__((target("avx2"))) size_t AddPartRowVector(const Byte* row, Cardinal weight, Cardinal* sum,
                                                        size_t n) {
  const Byte* __restrict r = row;
  Cardinal* __restrict s = sum;
  for (size_t j = 0; j < n; ++j) s[j] += r[j] * weight;
  return n;
}

__attribute__((target("avx2"))) size_t StoreReducedVector(const Cardinal* sum, Cardinal scale, Byte* target,
                                                          size_t n) {
  const Cardinal* __restrict s = sum;
  Byte* __restrict d = target;
  for (size_t j = 0; j < n; ++j) {
    // The product needs 64 bits, as both factors can use nearly all of their 32.
    const UInt64 v = (static_cast<UInt64>(s[j]) * scale) >> 40;
    d[j] = static_cast<Byte>(v > 255 ? 255 : v);
  }
  return n;
}

#else

// On other processors each kernel reports that nothing was done, which leaves the whole range to
// the callers' portable loops.
Integer EnlargeRowVector(const Byte*, const TPackedTap*, Byte*, Integer) { return 0; }
bool ReduceEightRowsVector(const Byte*, std::ptrdiff_t, Integer, const TBoundary*, Integer, Cardinal,
                           Byte* const[8]) {
  return false;
}
size_t EnlargeColumnsVector(const Byte* const[4], const Integer[4], Byte*, size_t) { return 0; }
size_t ReduceFirstRowVector(const Byte*, Cardinal, Cardinal*, size_t) { return 0; }
size_t AddWholeRowVector(const Byte*, Cardinal*, size_t) { return 0; }
size_t AddPartRowVector(const Byte*, Cardinal, Cardinal*, size_t) { return 0; }
size_t StoreReducedVector(const Cardinal*, Cardinal, Byte*, size_t) { return 0; }

#endif

}  // namespace nstretchf
