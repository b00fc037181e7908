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
bool CpuHasVectorCode() { return __builtin_cpu_supports("avx2"); }
#else
bool CpuHasVectorCode() { return false; }
#endif

std::atomic<bool> gVectorWanted{true};

}  // namespace

bool VectorCodeEnabled() {
  static const bool cpu = CpuHasVectorCode();
  return cpu && gVectorWanted.load(std::memory_order_relaxed);
}

bool SetStretchVectorCode(bool enabled) { return gVectorWanted.exchange(enabled); }

TPackedTap PackTap(const TCubicTap& tap) {
  auto pair = [](Integer a, Integer b) {
    return static_cast<Integer>((static_cast<Cardinal>(a) & 0xFFFF) | (static_cast<Cardinal>(b) << 16));
  };
  // w = hi * 2^15 + lo with lo in 0 .. 32767, so both halves fit signed 16 bits for pmaddwd.
  auto lo = [](Integer w) { return w & 0x7FFF; };
  auto hi = [](Integer w) { return w >> 15; };
  const Integer* w = tap.weight;
  return {(tap.first + 1) * 3, pair(lo(w[0]), lo(w[1])), pair(hi(w[0]), hi(w[1])), pair(lo(w[2]), lo(w[3])),
          pair(hi(w[2]), hi(w[3]))};
}

#ifdef ZK_STRETCH_X86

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
    __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 15), lo), round);
    s = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(s, zero), top), 20);
    s = _mm_packus_epi16(_mm_packus_epi32(s, s), zero);
    const int px = _mm_cvtsi128_si32(s);
    std::memcpy(target + 3 * static_cast<size_t>(i), &px, 4);
  }
  return n > 0 ? n : 0;
}

__attribute__((target("avx2"))) size_t EnlargeColumnsVector(const Byte* const rows[4],
                                                            const Integer weight[4], Byte* target, size_t n) {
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
  for (size_t j = 0; j < n; ++j) s[j] = 0x20000u + r[j] * weight;
  return n;
}

__attribute__((target("avx2"))) size_t AddWholeRowVector(const Byte* row, Cardinal* sum, size_t n) {
  const Byte* __restrict r = row;
  Cardinal* __restrict s = sum;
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
    const UInt64 v = (static_cast<UInt64>(s[j]) * scale) >> 40;
    d[j] = static_cast<Byte>(v > 255 ? 255 : v);
  }
  return n;
}

#else

Integer EnlargeRowVector(const Byte*, const TPackedTap*, Byte*, Integer) { return 0; }
size_t EnlargeColumnsVector(const Byte* const[4], const Integer[4], Byte*, size_t) { return 0; }
size_t ReduceFirstRowVector(const Byte*, Cardinal, Cardinal*, size_t) { return 0; }
size_t AddWholeRowVector(const Byte*, Cardinal*, size_t) { return 0; }
size_t AddPartRowVector(const Byte*, Cardinal, Cardinal*, size_t) { return 0; }
size_t StoreReducedVector(const Cardinal*, Cardinal, Byte*, size_t) { return 0; }

#endif

}  // namespace nstretchf
