#pragma once
// Colour tables of a GIF: the global table of the header and the local table of a frame.

#include <utility>
#include <vector>

#include "imaging/GIFImage/GIFTypes.h"
#include "platform/core/Object.h"

class TGIFHeader;
class TGIFSubImage;

struct TGIFColor {
  Byte Red = 0, Green = 0, Blue = 0;
  friend constexpr bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// (use count, entry index) per entry.
struct TUsageCount {
  Integer Count = 0;
  Integer Index = 0;
};
using TColormapHistogram = std::vector<TUsageCount>;
// Old entry index -> new entry index.
using TColormapReverse = std::vector<Byte>;

class TGIFColorMap : public TPersistent {
 public:
  TGIFColorMap() = default;
  ~TGIFColorMap() override = default;

  static TGIFColor ColorToRGB(TColor color);
  static TColor RGBToColor(const TGIFColor& color);

  virtual void NotifyWarning(Byte severity, const std::string& message) = 0;
  virtual void CountUses(TColormapHistogram& histogram) = 0;
  virtual void RemapPixels(const TColormapReverse& map) = 0;
  virtual bool SortTable() = 0;
  virtual void TableChanged() = 0;

  void Assign(TPersistent* source) override;

  void ClearTable();
  void ReadTable(TStream& stream, Integer count);
  void WriteTable(TStream& stream) const;
  Integer FindColor(TColor color) const;
  Integer AppendColor(TColor color);
  Integer FindOrAppendColor(TColor color);
  void RemoveColor(Integer index);
  TColor ColorAt(Integer index);
  void TakePalette(HPALETTE palette);
  void TakeQuadTable(const TRGBQuad* quads, Integer count);
  // The colour table of the bitmap (its DIB colour table), up to 256 entries.
  void TakeDIBColorTable(const TBitmap& bitmap);
  // A new palette of Count entries, each flagged PC_NOCOLLAPSE; null for an empty table. Caller owns it.
  HPALETTE MakePalette() const;
  Integer ColorBits() const { return BitsForColorCount(count_); }
  bool SortByUsage();

  Integer Count() const { return count_; }
  Integer Capacity() const { return capacity_; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value) { sorted_ = value; }
  const TGIFColor& Entry(Integer index) const { return entries_[static_cast<size_t>(index)]; }
  const TGIFColor* Data() const { return entries_.data(); }

 protected:
  void EnsureCapacity(Integer n);

 private:
  std::vector<TGIFColor> entries_;  // capacity_ entries
  Integer count_ = 0;
  Integer capacity_ = 0;
  bool sorted_ = false;
};

constexpr Byte PC_NOCOLLAPSE = 4;

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
  TGIFHeader* Header() const { return header_; }

  void NotifyWarning(Byte severity, const std::string& message) override;
  void CountUses(TColormapHistogram& histogram) override;
  void RemapPixels(const TColormapReverse& map) override;
  bool SortTable() override;
  void TableChanged() override;

 private:
  TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
  TGIFSubImage* Frame() const { return frame_; }

  void NotifyWarning(Byte severity, const std::string& message) override;
  void CountUses(TColormapHistogram& histogram) override;
  void RemapPixels(const TColormapReverse& map) override;
  bool SortTable() override;
  void TableChanged() override;

 private:
  TGIFSubImage* frame_;
};
