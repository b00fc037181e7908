/*
 * Holds a GIF colour table of up to 256 entries and converts it from and to palettes and DIB
 * colour tables. The first count_ entries are valid; entries_ may be longer, as spare capacity.
 * The shared code sorts by use, while the global and local maps supply the pixel counting, the
 * renumbering and the target of warnings. Appending, removing, assigning and a sort that moves
 * entries end in TableChanged, which resets the palette of the image or frame.
 */
#include "imaging/GIFImage/GIFColorMap.h"

#include <algorithm>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"

TGIFColor TGIFColorMap::ColorToRGB(TColor color) {
  return {GetRValue(static_cast<DWORD>(color)), GetGValue(static_cast<DWORD>(color)),
          GetBValue(static_cast<DWORD>(color))};
}

TColor TGIFColorMap::RGBToColor(const TGIFColor& c) { return RGB(c.Red, c.Green, c.Blue); }

// Capacity starts at 16 and then grows in steps of 32 up to 256: 17 gives 32, 40 gives 64. Callers
// must keep n at 256 or less, since a larger request still gets only 256 entries.
void TGIFColorMap::EnsureCapacity(Integer n) {
  if (n < capacity_) return;
  Integer cap = n <= 16 ? 16 : ((n + 31) / 32) * 32;
  cap = std::min(cap, 256);
  entries_.resize(static_cast<size_t>(cap));
  capacity_ = cap;
}

void TGIFColorMap::ClearTable() {
  entries_.clear();
  entries_.shrink_to_fit();
  count_ = 0;
  capacity_ = 0;
  sorted_ = false;
}

// count_ stays 0 until the read has returned, so an exception leaves an empty table rather than a
// partly filled one.
void TGIFColorMap::ReadTable(TStream& stream, Integer count) {
  ClearTable();
  count = std::clamp(count, 0, 256);
  EnsureCapacity(count);
  ReadExact(stream, entries_.data(), Int64{count} * 3);
  count_ = count;
}

void TGIFColorMap::WriteTable(TStream& stream) const {
  if (count_ == 0) return;
  // GIF table sizes are powers of two, so the table is filled up with extra entries: at 3 bits, 5
  // colours are followed by 3 more. An empty table writes nothing.
  const Integer total = 1 << BitsForColorCount(count_);
  std::vector<TGIFColor> out(entries_.begin(), entries_.begin() + count_);
  out.resize(static_cast<size_t>(total));
  stream.WriteBuffer(out.data(), Int64{total} * 3);
}

Integer TGIFColorMap::FindColor(TColor color) const {
  const TGIFColor c = ColorToRGB(color);
  // The direction matters for duplicate colours: a sorted table yields the lowest matching index,
  // an unsorted one the highest.
  if (sorted_) {
    for (Integer i = 0; i < count_; ++i)
      if (entries_[static_cast<size_t>(i)] == c) return i;
  } else {
    for (Integer i = count_ - 1; i >= 0; --i)
      if (entries_[static_cast<size_t>(i)] == c) return i;
  }
  return -1;
}

Integer TGIFColorMap::AppendColor(TColor color) {
  if (count_ >= 256) RaiseGIFError(gifmsg::kTableOverflow);
  if (count_ >= capacity_) EnsureCapacity(count_ + 1);
  entries_[static_cast<size_t>(count_)] = ColorToRGB(color);
  const Integer index = count_++;
  sorted_ = false;
  TableChanged();
  return index;
}

Integer TGIFColorMap::FindOrAppendColor(TColor color) {
  const Integer i = FindColor(color);
  return i >= 0 ? i : AppendColor(color);
}

// Entries behind index move down by one. Pixel values are not renumbered here, unlike in
// SortByUsage.
void TGIFColorMap::RemoveColor(Integer index) {
  if (index < 0 || index >= count_) RaiseGIFError(gifmsg::kInvalidColorIndex);
  std::copy(entries_.begin() + index + 1, entries_.begin() + count_, entries_.begin() + index);
  --count_;
  sorted_ = false;
  TableChanged();
}

TColor TGIFColorMap::ColorAt(Integer index) {
  if (index < 0 || index >= count_) {
    // A bad index is reported and answered with the first colour; only an empty table, which has
    // none to offer, raises an error.
    NotifyWarning(kGIFWarningSeverity, gifmsg::kInvalidColorIndex);
    if (count_ == 0) RaiseGIFError(gifmsg::kTableEmpty);
    index = 0;
  }
  return RGBToColor(entries_[static_cast<size_t>(index)]);
}

// A null palette leaves the table empty, and the change is still announced.
void TGIFColorMap::TakePalette(HPALETTE palette) {
  ClearTable();
  if (palette) {
    std::vector<TPaletteEntry> pe(256);
    const Cardinal n = GetPaletteEntries(palette, 0, 256, pe.data());
    EnsureCapacity(static_cast<Integer>(n));
    for (Cardinal i = 0; i < n; ++i) entries_[i] = {pe[i].peRed, pe[i].peGreen, pe[i].peBlue};
    count_ = static_cast<Integer>(n);
  }
  TableChanged();
}

void TGIFColorMap::TakeQuadTable(const TRGBQuad* quads, Integer count) {
  ClearTable();
  count = std::clamp(count, 0, 256);
  EnsureCapacity(count);
  for (Integer i = 0; i < count; ++i)
    entries_[static_cast<size_t>(i)] = {quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
  count_ = count;
  if (count > 0) TableChanged();
}

void TGIFColorMap::TakeDIBColorTable(const TBitmap& bitmap) {
  TRGBQuad quads[256];
  const Cardinal n = bitmap.GetDIBColorTable(0, 256, quads);
  TakeQuadTable(quads, static_cast<Integer>(n));
  // TakeQuadTable announces only a non-empty table, so the empty case is announced here.
  if (n == 0) TableChanged();
}

HPALETTE TGIFColorMap::MakePalette() const {
  if (count_ == 0) return nullptr;
  std::vector<TPaletteEntry> pe(static_cast<size_t>(count_));
  for (Integer i = 0; i < count_; ++i) {
    const TGIFColor& c = entries_[static_cast<size_t>(i)];
    // PC_NOCOLLAPSE asks GDI to give the colour its own system palette entry instead of matching
    // it to an existing one.
    pe[static_cast<size_t>(i)] = {c.Red, c.Green, c.Blue, PC_NOCOLLAPSE};
  }
  return CreatePalette(pe);
}

void TGIFColorMap::Assign(TPersistent* source) {
  if (auto* src = dynamic_cast<TGIFColorMap*>(source)) {
    if (src == this) return;
    entries_ = src->entries_;
    count_ = src->count_;
    capacity_ = src->capacity_;
    sorted_ = src->sorted_;
    TableChanged();
    return;
  }
  TPersistent::Assign(source);
}

// Puts the most used colours first, renumbers the pixels to match and cuts off unused entries.
// With uses 0, 5, 2 the new order is old 1, 2, 0; the map turns pixel 0 into 2, 1 into 0 and 2
// into 1, and count_ becomes 2. The result is false only for fewer than two colours. The stable
// sort keeps equally used colours in their order.
bool TGIFColorMap::SortByUsage() {
  if (count_ < 2) return false;
  sorted_ = true;
  TColormapHistogram histogram(static_cast<size_t>(count_));
  for (Integer i = 0; i < count_; ++i) histogram[static_cast<size_t>(i)] = {0, i};
  CountUses(histogram);
  std::stable_sort(histogram.begin(), histogram.end(),
                   [](const TUsageCount& a, const TUsageCount& b) { return a.Count > b.Count; });
  bool changed = false;
  for (Integer i = 0; i < count_; ++i)
    if (histogram[static_cast<size_t>(i)].Index != i) changed = true;
  // A table already in order returns before the pixels are touched and keeps its unused entries.
  if (!changed) return true;
  TColormapReverse map(static_cast<size_t>(count_));
  for (Integer i = 0; i < count_; ++i)
    map[static_cast<size_t>(histogram[static_cast<size_t>(i)].Index)] = static_cast<Byte>(i);
  RemapPixels(map);
  // Sized like entries_, not count_, so that capacity_ stays true after the swap.
  std::vector<TGIFColor> moved(entries_.size());
  Integer used = count_;
  for (Integer i = 0; i < count_; ++i) {
    moved[static_cast<size_t>(i)] = entries_[static_cast<size_t>(histogram[static_cast<size_t>(i)].Index)];
    // The first unused entry marks the new end, as the sort has put unused ones last. At least one
    // entry remains, because the order can change only if some count is above zero.
    if (histogram[static_cast<size_t>(i)].Count == 0 && used == count_) used = i;
  }
  entries_.swap(moved);
  count_ = used;
  TableChanged();
  return true;
}

namespace {

// Pixel values beyond the table are neither counted nor remapped.
void CountFramePixels(TGIFSubImage& frame, TColormapHistogram& histogram) {
  const Byte* p = frame.Pixels();
  if (!p) return;
  // A byte can index all 256 counters, so the pixel loop needs no range test; counters beyond the
  // table are dropped afterwards. Totals add up over several frames and stop at the Integer
  // maximum.
  Int64 counts[256] = {};
  const Int64 n = frame.PixelsSize();
  for (Int64 i = 0; i < n; ++i) ++counts[p[i]];
  const size_t limit = std::min<size_t>(histogram.size(), 256);
  for (size_t i = 0; i < limit; ++i)
    histogram[i].Count = static_cast<Integer>(
        std::min<Int64>(Int64{histogram[i].Count} + counts[i], std::numeric_limits<Integer>::max()));
}

void RemapFrame(TGIFSubImage& frame, const TColormapReverse& map) {
  if (Byte* p = frame.Pixels()) {
    Byte lut[256];
    // Values beyond the map translate to themselves.
    for (int i = 0; i < 256; ++i)
      lut[i] = i < static_cast<int>(map.size()) ? map[static_cast<size_t>(i)] : static_cast<Byte>(i);
    const Int64 n = frame.PixelsSize();
    for (Int64 i = 0; i < n; ++i) p[i] = lut[p[i]];
    frame.DropBitmap();
    frame.DropMask();
  }
  // The transparent index is a table index too and has to move with its colour, even in a frame
  // without pixels.
  if (frame.Transparent()) {
    TGIFGraphicControlExtension* gce = frame.ControlExtension();
    if (gce && gce->TransparentIndex() < map.size())
      gce->SetTransparentIndexRaw(map[gce->TransparentIndex()]);
  }
}

}  // namespace

void TGIFGlobalColorMap::NotifyWarning(Byte severity, const std::string& message) {
  if (TGIFImageBase* image = header_->Image()) image->NotifyWarning(this, severity, message);
}

void TGIFGlobalColorMap::CountUses(TColormapHistogram& histogram) {
  TGIFImageBase* image = header_->Image();
  if (!image) return;
  for (Integer i = 0; i < image->Frames().GetItemCount(); ++i) {
    TGIFSubImage* frame = image->Frames().GetFrame(i);
    // Frames that draw through another table are passed over. RemapPixels must use the same test,
    // or pixels would be renumbered for a table they do not use.
    if (&frame->ColorTableInUse() == this) CountFramePixels(*frame, histogram);
  }
}

void TGIFGlobalColorMap::RemapPixels(const TColormapReverse& map) {
  TGIFImageBase* image = header_->Image();
  if (!image) return;
  for (Integer i = 0; i < image->Frames().GetItemCount(); ++i) {
    TGIFSubImage* frame = image->Frames().GetFrame(i);
    if (&frame->ColorTableInUse() == this) RemapFrame(*frame, map);
  }
}

bool TGIFGlobalColorMap::SortTable() {
  TGIFImageBase* image = header_->Image();
  // Without an image or frames there are no uses to sort by.
  if (!image || image->Frames().GetItemCount() == 0) return false;
  return SortByUsage();
}

void TGIFGlobalColorMap::TableChanged() {
  if (TGIFImageBase* image = header_->Image()) image->SetPalette(nullptr);
}

void TGIFLocalColorMap::NotifyWarning(Byte severity, const std::string& message) {
  if (TGIFImageBase* image = frame_->Image()) image->NotifyWarning(this, severity, message);
}

// A local table belongs to one frame, so there is no list to walk.
void TGIFLocalColorMap::CountUses(TColormapHistogram& histogram) { CountFramePixels(*frame_, histogram); }

void TGIFLocalColorMap::RemapPixels(const TColormapReverse& map) { RemapFrame(*frame_, map); }

bool TGIFLocalColorMap::SortTable() { return SortByUsage(); }

void TGIFLocalColorMap::TableChanged() { frame_->ReplacePalette(nullptr); }
