#pragma once
// Metafile file structure: header checks, record chains and the two record players.

#include <QString>
#include <cstring>
#include <vector>

#include "platform/core/Types.h"
#include "platform/graphics/MetafileDevice.h"

namespace mf {

// Little-endian reads within one record; anything outside it reads as zero, so callers check the
// sizes they depend on with Has() first.
class Reader {
 public:
  Reader(const Byte* p, size_t n) : p_(p), n_(n) {}
  size_t Size() const { return n_; }
  const Byte* Ptr(size_t off) const { return off <= n_ ? p_ + off : nullptr; }
  bool Has(size_t off, size_t len) const { return off <= n_ && len <= n_ - off; }
  // count elements of `elem` bytes from off, with the product checked.
  bool HasArray(size_t off, uint64_t count, size_t elem) const {
    return count <= (uint64_t{1} << 40) && Has(off, static_cast<size_t>(count * elem));
  }
  Byte U8(size_t off) const { return Has(off, 1) ? p_[off] : 0; }
  Word U16(size_t off) const { return Has(off, 2) ? static_cast<Word>(p_[off] | p_[off + 1] << 8) : 0; }
  SmallInt I16(size_t off) const { return static_cast<SmallInt>(U16(off)); }
  DWORD U32(size_t off) const {
    return Has(off, 4) ? DWORD(p_[off]) | DWORD(p_[off + 1]) << 8 | DWORD(p_[off + 2]) << 16 |
                             DWORD(p_[off + 3]) << 24
                       : 0;
  }
  Integer I32(size_t off) const { return static_cast<Integer>(U32(off)); }
  float F32(size_t off) const {
    const DWORD v = U32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

 private:
  const Byte* p_;
  size_t n_;
};

// --- EMF ---------------------------------------------------------------------------------------------

struct EmfHeader {
  Integer bounds[4] = {};  // device pixels, inclusive
  Integer frame[4] = {};   // 0.01 mm
  Integer deviceCx = 0, deviceCy = 0, mmCx = 0, mmCy = 0;
  Integer umCx = 0, umCy = 0;  // micrometres, when the header carries them
  DWORD bytes = 0;
  DWORD handles = 0;
  // Reference-device pixels per millimetre.
  double PxPerMmX() const;
  double PxPerMmY() const;
};

// Checks the header and the record chain; false when the file is not a usable EMF.
bool ParseEmf(const Byte* data, size_t size, EmfHeader& h);
void PlayEmf(const Byte* data, size_t size, const EmfHeader& h, Device& dev);

// --- WMF ---------------------------------------------------------------------------------------------

inline constexpr DWORD kPlaceableKey = 0x9AC6CDD7;

struct WmfHeader {
  bool placeable = false;
  SmallInt bbox[4] = {};  // left, top, right, bottom in logical units
  Word inch = 0;
  size_t start = 0;  // offset of the standard header
  Word objects = 0;
  bool hasExt = false;  // the first window extent of the records
  SmallInt extX = 0, extY = 0;
};

bool ParseWmf(const Byte* data, size_t size, WmfHeader& h);
void PlayWmf(const Byte* data, size_t size, const WmfHeader& h, Device& dev);

// --- shared --------------------------------------------------------------------------------------------

// Text in the code page of a font character set. `byteDx`, when given, holds one advance per byte and
// becomes one advance per UTF-16 unit in `unitDx`.
QString DecodeCharset(const Byte* bytes, size_t n, Byte charSet, const std::vector<double>* byteDx,
                      std::vector<double>* unitDx);

// GDI's stock objects (the index without its high bit).
bool StockPen(DWORD index, LogPen& pen);
bool StockBrush(DWORD index, LogBrush& brush);
bool StockFont(DWORD index, LogFont& font);

}  // namespace mf
