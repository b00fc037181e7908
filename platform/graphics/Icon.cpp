/*
 * Reads an icon file into a list of entries, each with its own copy of its bytes, and turns one
 * entry at a time into a 32-bit image and a 1-bit mask for drawing. LoadFromStream checks the
 * directory, probes every entry's header, picks the best one and has Decode unpack it.
 * SetCurrentEntry runs Decode again on another entry. Decode replaces the shown image only as its
 * last step, so bad data leaves the previous picture in place. Saving writes back the kept file
 * bytes, whichever entry is shown.
 */
#include "platform/graphics/Icon.h"

#include <QImage>
#include <algorithm>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/graphics/Canvas.h"

namespace {

// ProbeEntry applies this before Decode allocates: 4096 x 4096 pixels at 4 bytes each is 64 MiB.
constexpr Integer kMaxIconSide = 4096;
// Bounds both the extent of the file read and the sum of the entries' copies.
constexpr Int64 kMaxIconFile = Int64{256} << 20;
// The format counts entries to 65,535; real icons hold a few dozen. Entries past this many are not
// read, so a small file of many entries cannot make every user of the icon (its list, its bitmaps in the
// work folder) do work per entry.
constexpr Word kMaxIconEntries = 256;

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

bool IsPng(const std::vector<Byte>& d) {
  static const Byte sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

// A value with the top bit set comes out negative, and ProbeEntry then refuses it as a size.
Integer Be32(const Byte* p) {
  return static_cast<Integer>((DWORD{p[0]} << 24) | (DWORD{p[1]} << 16) | (DWORD{p[2]} << 8) | p[3]);
}

// Size and depth of an entry from its own header.
bool ProbeEntry(TIconEntry& e) {
  if (IsPng(e.data)) {
    // Signature (8), chunk length and type (8), then width at 16 and height at 20, so 24 bytes
    // must be there.
    if (e.data.size() < 24) return false;
    e.png = true;
    e.width = Be32(e.data.data() + 16);
    e.height = Be32(e.data.data() + 20);
    e.bitCount = 32;
  } else {
    // Decode reads header fields up to byte 36 without another length test and relies on this one.
    if (e.data.size() < 40 || ReadLe<DWORD>(e.data.data()) < 40) return false;
    e.width = ReadLe<Integer>(e.data.data() + 4);
    // The stored height counts the colour rows and the mask rows together: 64 means a 32-pixel
    // icon. A negative height fails the test below.
    e.height = ReadLe<Integer>(e.data.data() + 8) / 2;
    e.bitCount = ReadLe<Word>(e.data.data() + 14);
  }
  return e.width > 0 && e.height > 0 && e.width <= kMaxIconSide && e.height <= kMaxIconSide;
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromStream(TStream& stream) {
  Byte head[6];
  if (stream.Read(head, 6) != 6) InvalidIcon();
  const Word stored = ReadLe<Word>(head + 4);
  // Type 1 is an icon; a cursor file, type 2, is refused.
  if (ReadLe<Word>(head) != 0 || ReadLe<Word>(head + 2) != 1 || stored == 0) InvalidIcon();
  const Word count = std::min(stored, kMaxIconEntries);
  const Int64 dirBytes = 16 * Int64{count};
  if (dirBytes > stream.Remaining()) InvalidIcon();
  std::vector<Byte> file(static_cast<size_t>(6 + dirBytes));
  std::memcpy(file.data(), head, 6);
  WriteLe<Word>(file.data() + 4, count);  // the icon as read, should it be written again
  stream.ReadBuffer(file.data() + 6, dirBytes);
  Int64 end = 6 + dirBytes;
  for (Word i = 0; i < count; ++i) {
    const Byte* d = file.data() + 6 + 16 * i;
    const Int64 size = ReadLe<DWORD>(d + 8), offset = ReadLe<DWORD>(d + 12);
    // Offsets count from the start of the file, so data may not begin inside the directory. Both
    // values are below 2^32, so their Int64 sum cannot overflow.
    if (size == 0 || offset < 6 + dirBytes) InvalidIcon();
    end = std::max(end, offset + size);
  }
  // Tested before the resize, so a directory that claims more than the stream holds costs no
  // memory.
  if (end > kMaxIconFile || end - static_cast<Int64>(file.size()) > stream.Remaining()) InvalidIcon();
  const size_t have = file.size();
  file.resize(static_cast<size_t>(end));
  stream.ReadBuffer(file.data() + have, end - static_cast<Int64>(have));

  std::vector<TIconEntry> entries;
  int best = -1;
  // Entries may share their bytes in the file; each keeps a copy, so the copies together are bounded too.
  Int64 copied = 0;
  for (Word i = 0; i < count; ++i) {
    const Byte* d = file.data() + 6 + 16 * i;
    const DWORD size = ReadLe<DWORD>(d + 8), offset = ReadLe<DWORD>(d + 12);
    // For example, 256 entries that all point at the same 2 MiB are refused at the 129th, when the
    // sum reaches 258 MiB.
    copied += size;
    if (copied > kMaxIconFile) InvalidIcon();
    TIconEntry e;
    e.data.assign(file.begin() + offset, file.begin() + offset + size);
    if (!ProbeEntry(e)) InvalidIcon();
    entries.push_back(std::move(e));
    const auto& n = entries.back();
    if (best < 0) {
      best = i;
      continue;
    }
    const auto& b = entries[best];
    const Int64 area = Int64{n.width} * n.height, bestArea = Int64{b.width} * b.height;
    // A 48 x 48 entry at 8 bits beats a 32 x 32 one at 32 bits (2304 against 1024 pixels). On a
    // full tie the earlier entry stays.
    if (area > bestArea || (area == bestArea && n.bitCount > b.bitCount)) best = i;
  }
  // Decoding happens in a separate icon, so an entry that fails there leaves this one as it was.
  TIcon fresh;
  fresh.entries_ = std::move(entries);
  fresh.Decode(best);
  entries_ = std::move(fresh.entries_);
  file_ = std::move(file);
  current_ = best;
  image_.Assign(&fresh.image_);
  mask_.Assign(&fresh.mask_);
  hasAlpha_ = fresh.hasAlpha_;
  Changed(this);
}

void TIcon::SetCurrentEntry(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size()))
    throw EInvalidGraphicOperation("Icon index out of range");
  // Decode comes first: if it throws, current_ still names the entry that is shown.
  Decode(index);
  current_ = index;
  Changed(this);
}

void TIcon::Decode(int index) {
  const TIconEntry& e = entries_[static_cast<size_t>(index)];
  TBitmap image(e.width, e.height, pf32bit), mask(e.width, e.height, pf1bit);
  bool alpha = false;
  if (e.png) {
    QImage q = QImage::fromData(e.data.data(), static_cast<int>(e.data.size()), "PNG");
    // The row copy below uses the entry's width and height, so the decoded picture must match them
    // exactly.
    if (q.isNull() || q.width() != e.width || q.height() != e.height) InvalidIcon();
    q = q.convertToFormat(QImage::Format_ARGB32);
    for (Integer y = 0; y < e.height; ++y)
      std::memcpy(image.ScanLine(y), q.constScanLine(y), 4 * size_t(e.width));
    // Set even for an opaque PNG, so Draw blends it and does not use the mask.
    alpha = true;
  } else {
    const Byte* p = e.data.data();
    const DWORD headerSize = ReadLe<DWORD>(p);
    const int bits = ReadLe<Word>(p + 14);
    const DWORD compression = ReadLe<DWORD>(p + 16), used = ReadLe<DWORD>(p + 32);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) InvalidIcon();
    if (compression != 0) InvalidIcon();
    // A 4-bit entry with a used count of 0 has 16 colours; a count above 256 is cut to 256.
    const DWORD tableCount = bits <= 8 ? (used ? std::min<DWORD>(used, 256) : 1u << bits) : 0;
    const Int64 colorStride = BytesPerScanline(e.width, bits), maskStride = BytesPerScanline(e.width, 1);
    const Int64 table = headerSize, pixels = table + 4 * Int64{tableCount};
    // A 32 x 32 entry at 4 bits: 40 header bytes and 64 of colours put the pixels at 104, the mask
    // at 104 + 16 * 32 = 616 and the end at 744.
    const Int64 maskAt = pixels + colorStride * e.height;
    if (headerSize > e.data.size() || maskAt > static_cast<Int64>(e.data.size())) InvalidIcon();
    // The colour rows are required but the mask is not; without it the mask bitmap stays as
    // constructed.
    const bool hasMask = maskAt + maskStride * e.height <= static_cast<Int64>(e.data.size());
    std::vector<TRGBQuad> colors(tableCount);
    if (tableCount) std::memcpy(colors.data(), p + table, 4 * size_t{tableCount});
    for (Integer y = 0; y < e.height; ++y) {
      // Rows are stored bottom up: y = 0 takes the last stored row.
      const Byte* src = p + pixels + colorStride * (e.height - 1 - y);
      Byte* dst = image.ScanLine(y);
      for (Integer x = 0; x < e.width; ++x) {
        // A pixel may name a colour past a short table; it gets a zeroed colour instead of a read
        // beyond the vector.
        auto entry = [&](DWORD i) { return i < tableCount ? colors[i] : TRGBQuad{}; };
        TRGBQuad c;
        switch (bits) {
          case 1:
            // The highest bit is the leftmost pixel: x = 10 is byte 1, shifted right by 5.
            c = entry((src[x >> 3] >> (7 - (x & 7))) & 1);
            break;
          case 4:
            c = entry((x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4));
            break;
          case 8:
            c = entry(src[x]);
            break;
          case 24:
            c = {src[3 * x], src[3 * x + 1], src[3 * x + 2], 0};
            break;
          default:
            c = {src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
            break;
        }
        // The fourth byte of a table colour is not alpha; left in, it could switch the icon to
        // blending.
        if (bits != 32) c.rgbReserved = 0;
        // A 32-bit entry whose alpha bytes are all 0 counts as having no alpha and is drawn
        // through its mask.
        alpha = alpha || c.rgbReserved != 0;
        std::memcpy(dst + 4 * x, &c, 4);
      }
      if (hasMask)
        std::memcpy(mask.ScanLine(y), p + maskAt + maskStride * (e.height - 1 - y),
                    static_cast<size_t>(maskStride));
    }
  }
  image_.Assign(&image);
  mask_.Assign(&mask);
  hasAlpha_ = alpha;
}

void TIcon::SaveToStream(TStream& stream) {
  if (!file_.empty()) stream.WriteBuffer(file_.data(), static_cast<Int64>(file_.size()));
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty()) return;
  const Integer w = image_.Width(), h = image_.Height();
  if (hasAlpha_) {
    // Premultiplied copy for the blend.
    TBitmap pre(w, h, pf32bit);
    for (Integer y = 0; y < h; ++y) {
      const Byte* s = image_.ConstScanLine(y);
      Byte* d = pre.ScanLine(y);
      for (Integer x = 0; x < 4 * w; x += 4) {
        const unsigned a = s[x + 3];
        // AlphaBlend expects colours already multiplied by alpha. Adding 127 rounds to nearest:
        // 100 at alpha 129 gives 51, where plain division gives 50.
        for (int c = 0; c < 3; ++c) d[x + c] = static_cast<Byte>((s[x + c] * a + 127) / 255);
        d[x + 3] = static_cast<Byte>(a);
      }
    }
    ::AlphaBlend(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), pre.Canvas().Handle(), 0,
                 0, w, h, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    return;
  }
  // The AND must come first: it blackens the canvas where the mask is 0, and the XOR then sets the
  // colours there. In the other order the AND would wipe them out.
  TBitmap& mask = const_cast<TBitmap&>(mask_);
  TBitmap& image = const_cast<TBitmap&>(image_);
  ::StretchBlt(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), mask.Canvas().Handle(), 0,
               0, w, h, SRCAND);
  ::StretchBlt(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), image.Canvas().Handle(), 0,
               0, w, h, SRCINVERT);
}

void TIcon::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TIcon*>(source)) {
    if (other == this) return;
    // The decoded bitmaps are copied along with the entries, so nothing is decoded again.
    entries_ = other->entries_;
    file_ = other->file_;
    current_ = other->current_;
    image_.Assign(&other->image_);
    mask_.Assign(&other->mask_);
    hasAlpha_ = other->hasAlpha_;
    Changed(this);
    return;
  }
  if (!source) {
    entries_.clear();
    file_.clear();
    current_ = -1;
    image_.Assign(nullptr);
    mask_.Assign(nullptr);
    hasAlpha_ = false;
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}
