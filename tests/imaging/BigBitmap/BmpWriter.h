#pragma once
// Builds BMP files for tests: any header size, orientation, bit count, compression and colour table.

#include <cstring>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

namespace bmptest {

struct BmpSpec {
  Integer width = 1, height = 1;  // height > 0; topDown stores -height
  int bits = 24;
  DWORD compression = 0;
  int headerSize = 40;  // 12, 40, 52, 56, 108, 124
  bool topDown = false;
  std::vector<TRGBQuad> colors;  // written as given (3 bytes each for core headers)
  DWORD clrUsed = 0;
  DWORD masks[3] = {0, 0, 0};           // BI_BITFIELDS: in the header (> 40) or after it (40)
  std::vector<std::vector<Byte>> rows;  // image rows top first, each already padded; or
  std::vector<Byte> raw;                // the pixel bytes as stored (RLE), used when rows is empty
  Int64 sizeDelta = 0;                  // added to bfSize
};

inline void Put(std::vector<Byte>& v, size_t at, const void* p, size_t n) {
  if (v.size() < at + n) v.resize(at + n);
  std::memcpy(v.data() + at, p, n);
}
template <typename T>
void PutV(std::vector<Byte>& v, size_t at, T x) {
  Put(v, at, &x, sizeof x);
}

inline std::vector<Byte> MakeBmp(const BmpSpec& s) {
  std::vector<Byte> f(14, 0);
  f[0] = 'B';
  f[1] = 'M';
  size_t at = 14;
  if (s.headerSize == 12) {
    PutV<DWORD>(f, at, 12);
    PutV<Word>(f, at + 4, Word(s.width));
    PutV<Word>(f, at + 6, Word(s.height));
    PutV<Word>(f, at + 8, 1);
    PutV<Word>(f, at + 10, Word(s.bits));
    at += 12;
    for (const auto& c : s.colors) {
      Byte e[3] = {c.rgbBlue, c.rgbGreen, c.rgbRed};
      Put(f, at, e, 3);
      at += 3;
    }
  } else {
    std::vector<Byte> h(s.headerSize, 0);
    PutV<DWORD>(h, 0, DWORD(s.headerSize));
    PutV<Integer>(h, 4, s.width);
    PutV<Integer>(h, 8, s.topDown ? -s.height : s.height);
    PutV<Word>(h, 12, 1);
    PutV<Word>(h, 14, Word(s.bits));
    PutV<DWORD>(h, 16, s.compression);
    PutV<DWORD>(h, 32, s.clrUsed);
    if (s.headerSize > 40) Put(h, 40, s.masks, std::min<size_t>(12, s.headerSize - 40));
    h.resize(s.headerSize);
    Put(f, at, h.data(), h.size());
    at += h.size();
    if (s.headerSize == 40 && s.compression == 3) {
      Put(f, at, s.masks, 12);
      at += 12;
    }
    for (const auto& c : s.colors) {
      Put(f, at, &c, 4);
      at += 4;
    }
  }
  const size_t offBits = at;
  if (!s.rows.empty()) {
    for (Integer i = 0; i < s.height; ++i) {
      const auto& r = s.rows[s.topDown ? i : s.height - 1 - i];
      Put(f, at, r.data(), r.size());
      at += r.size();
    }
  } else if (!s.raw.empty()) {
    Put(f, at, s.raw.data(), s.raw.size());
    at += s.raw.size();
  }
  f.resize(at);
  PutV<DWORD>(f, 2, DWORD(Int64(f.size()) + s.sizeDelta));
  PutV<DWORD>(f, 10, DWORD(offBits));
  return f;
}

}  // namespace bmptest
