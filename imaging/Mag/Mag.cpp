/*
 * Decodes and encodes MAG pictures and presents them as a graphic whose content may exist as an
 * encoded stream, a bitmap or both. Loading keeps the raw bytes in a data block, parses them and
 * decodes at once; GetBitmap decodes later when there is a stream but no bitmap. Changes of size
 * or palette go to the bitmap, and the writers encode it again when there is no stream or the
 * image counts as modified. Assign shares the data block between images, so new content goes into
 * a new block instead of overwriting the old one.
 */
#include "imaging/Mag/Mag.h"

#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

namespace {
[[noreturn]] void Broken(const char* detail = mag::kBrokenData) {
  throw EMagError(std::string(mag::kErrorPrefix) + detail);
}
[[noreturn]] void InvalidOperation(const char* detail) {
  throw EInvalidMagOperation(std::string(mag::kInvalidOperationPrefix) + detail);
}

// Reads a byte stream that must not run past its end.
struct TByteReader {
  const Byte* p;
  size_t left;
  Byte Next() {
    if (left == 0) Broken();
    --left;
    return *p++;
  }
};

TByteReader ReaderAt(const Byte* data, size_t size, size_t start, Cardinal offset) {
  // Offsets count from the start of the MAG header, not of the file. One that lands exactly on the
  // end gives an empty reader, which fails when its first byte is asked for.
  const size_t at = start + offset;
  if (offset > size || at > size) Broken();
  return {data + at, size - at};
}

void FillSpaces(std::string& s, size_t at, const std::string& text, size_t maxLength) {
  // Replaces as many characters as it inserts, so s keeps its length and later fields stay in
  // place. Longer text is cut, and shorter text leaves the old filling after it.
  s.replace(at, std::min(text.size(), maxLength), text.substr(0, maxLength));
}
}  // namespace

TMAGImage::TMAGImage() {
  NewMagData();
  ResetHeaderInfo();
}

TMAGImage::~TMAGImage() = default;

void TMAGImage::ResetHeaderInfo() {
  ColorMode = 0;
  Comment = "qor's TMAGImage Ver 1.01";
  UserName = ">?\?<";
  ScreenFlag = false;
  OriginY = 0;
  OriginX = 0;
}

void TMAGImage::NewMagData() {
  // Makes a new block instead of clearing the old one, which other images may still share after
  // Assign.
  data_ = std::make_shared<TMagData>();
  data_->FileHeader.assign(mag::kHeaderSize, ' ');
  data_->FileHeader.replace(0, 8, mag::kSignature);
  data_->FileHeader.replace(8, 4, mag::kMachine);
  data_->MagHeader.assign(mag::kHeaderSize, '\0');
}

void TMAGImage::NewBitmap() {
  bitmap_ = std::make_unique<TBitmap>();
  bitmap_->SetPixelFormat(pf4bit);
  bitmap_->SetWidth(8);
}

TBitmap* TMAGImage::GetBitmap() {
  if (!bitmap_) {
    NewBitmap();
    // Reached when the image was assigned from one that had not been decoded. DecodePixels puts
    // the finished bitmap in place of the blank one made above.
    if (data_->Stream) DecodePixels();
  }
  return bitmap_.get();
}

void TMAGImage::LoadFromStream(TStream& stream) { ReadMagData(stream.Size() - stream.Position(), stream); }

void TMAGImage::ReadData(TStream& stream) {
  const Integer size = stream.ReadValue<Integer>();
  ReadMagData(size, stream);
}

void TMAGImage::WriteData(TStream& stream) {
  if (!data_->Stream || Modified()) EncodeMagData();
  const Integer size = static_cast<Integer>(data_->Stream->Size());
  stream.WriteValue(size);
  data_->Stream->SaveToStream(stream);
}

void TMAGImage::SaveToStream(TStream& stream) {
  if (!data_->Stream || Modified()) EncodeMagData();
  data_->Stream->SaveToStream(stream);
}

void TMAGImage::ReadMagData(Int64 size, TStream& stream) {
  if (size < 0) size = 0;
  // The former picture is dropped before anything is read, so a load that fails does not bring it
  // back.
  NewMagData();
  palette_.reset();
  NewBitmap();
  auto bytes = std::make_unique<TMemoryStream>();
  // Never more than the source holds: a short stream fails with the read error before any allocation.
  if (size > stream.Remaining()) throw EReadError(msg::kReadError);
  bytes->SetSize(size);
  stream.ReadBuffer(bytes->Memory(), size);
  data_->Stream = std::move(bytes);

  const TMagLayout l = ParseMagFileHeader(data_->Stream->Memory(), static_cast<size_t>(size));
  data_->FileHeader = l.FileHeader;
  data_->MagHeader.assign(reinterpret_cast<const char*>(data_->Stream->Memory() + l.MagHeaderStart),
                          mag::kHeaderSize);
  Comment = l.Comment;
  UserName = l.FileHeader.substr(mag::kUserNameOffset, mag::kUserNameLength);
  const TMagHeader& h = l.Header;
  ScreenFlag = (h.ScreenMode & 1) != 0;
  OriginY = h.YStart;
  OriginX = h.XStart;
  // Computed in 64 bits, so the product can be compared with the pixel limit before it is narrowed
  // or used to allocate.
  const Int64 w = MagImageWidth(h), ht = MagImageHeight(h);
  if (w <= 0 || ht <= 0) Broken();
  if (w * ht > mag::kMaxPixels) Broken(mag::kTooLarge);
  data_->Width = static_cast<Integer>(w);
  data_->Height = static_cast<Integer>(ht);
  ColorMode = h.Is256() ? 1 : 0;
  // Rounds the origin down to a multiple of the aligned width: with a step of 8, an XStart of 13
  // becomes 8.
  OriginX = static_cast<Word>(OriginX - OriginX % MagAlignedWidth(h.Is256()));
  DecodePixels();
}

// Rebuilds the bitmap from the stored stream. Flag A says whether a position's flags differ from
// the line above, flag B holds the differences, and the resulting nibbles choose between two new
// pixel bytes and a copy of two earlier ones. The headers are parsed again because GetBitmap calls
// this without a preceding load.
void TMAGImage::DecodePixels() {
  const Byte* data = data_->Stream->Memory();
  const size_t size = static_cast<size_t>(data_->Stream->Size());
  const TMagLayout l = ParseMagFileHeader(data, size);
  const TMagHeader& h = l.Header;
  const bool is256 = h.Is256();
  const Int64 w = MagImageWidth(h), ht = MagImageHeight(h);
  if (w <= 0 || ht <= 0) Broken();
  if (w * ht > mag::kMaxPixels) Broken(mag::kTooLarge);
  const Integer width = static_cast<Integer>(w), height = static_cast<Integer>(ht);

  const int colours = is256 ? 256 : 16;
  const size_t paletteAt = l.MagHeaderStart + mag::kHeaderSize;
  if (size - paletteAt < static_cast<size_t>(colours) * 3) Broken();
  TByteReader flagA = ReaderAt(data, size, l.MagHeaderStart, h.FlagAOffset);
  TByteReader flagB = ReaderAt(data, size, l.MagHeaderStart, h.FlagBOffset);
  TByteReader pixels = ReaderAt(data, size, l.MagHeaderStart, h.PixelOffset);

  // Everything that can fail is checked before the bitmap changes.
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(is256 ? pf8bit : pf4bit);
  b->SetSize(width, height);
  palette_.reset(CreateMagPalette(data + paletteAt, colours));
  b->SetPalette(CopyPalette(palette_.get()));

  // A unit is two bytes, 4 pixels at 16 colours or 2 at 256, and a flag position covers two units.
  // At 16 colours, a width of 640 gives 160 units and 80 positions.
  const Integer units = is256 ? width / 2 : width / 4;
  const Integer positions = units / 2;
  std::vector<Byte> lineFlags(static_cast<size_t>(positions), 0);
  Byte aByte = 0;
  int aBits = 0;
  for (Integer y = 0; y < height; ++y) {
    if ((y & 63) == 0) CheckStopRequest();
    Byte* row = b->ScanLine(y);
    for (Integer f = 0; f < positions; ++f) {
      // Flag A bits are taken from the highest down and run on across line ends; aBits is not
      // reset for a new row.
      if (aBits == 0) {
        aByte = flagA.Next();
        aBits = 8;
      }
      --aBits;
      // Flags persist from line to line, so a clear bit repeats the value above. With a set bit,
      // an old 0x10 and a flag B byte of 0x11 give 0x01: new pixels on the left, copy 1 on the
      // right.
      if ((aByte >> aBits) & 1) lineFlags[static_cast<size_t>(f)] ^= flagB.Next();
      const Byte flags = lineFlags[static_cast<size_t>(f)];
      for (int half = 0; half < 2; ++half) {
        const Integer u = 2 * f + half;
        const int v = half == 0 ? flags >> 4 : flags & 15;
        Byte* target = row + 2 * u;
        if (v == 0) {
          target[0] = pixels.Next();
          target[1] = pixels.Next();
          continue;
        }
        const Integer sy = y - mag::kCopyDy[v], su = u - mag::kCopyDx[v];
        if (sy < 0 || su < 0) Broken();
        // The source is in the bitmap being built, so units must be filled from top to bottom and
        // left to right.
        std::memcpy(target, b->ScanLine(sy) + 2 * su, 2);
      }
    }
  }
  // Swapped in after the last line, so broken data or a stop request leaves the previous bitmap in
  // place.
  bitmap_ = std::move(b);
  Changed(this);
}

void TMAGImage::Draw(TCanvas& canvas, const TRect& rect) { canvas.StretchDraw(rect, GetBitmap()); }

bool TMAGImage::Equals(TGraphic* graphic) const {
  auto* other = dynamic_cast<TMAGImage*>(graphic);
  // Equality means sharing one data block, as after Assign. Two separate loads of the same file
  // compare as different.
  return other && other->data_ == data_;
}

bool TMAGImage::GetEmpty() const {
  if (data_->Stream) return false;
  return !bitmap_ || bitmap_->Empty();
}

// Without a bitmap the size comes from the data block, so asking for it does not start a decode.
Integer TMAGImage::GetWidth() const { return bitmap_ ? bitmap_->Width() : data_->Width; }
Integer TMAGImage::GetHeight() const { return bitmap_ ? bitmap_->Height() : data_->Height; }

HPALETTE TMAGImage::GetPalette() const { return bitmap_ ? bitmap_->GetPalette() : palette_.get(); }

void TMAGImage::SetWidth(Integer value) {
  const Integer a = ColorMode == 0 ? 8 : 4;
  // Rounds up to whole flag positions: 8 pixels at 16 colours, 4 at 256. A value of 10 becomes 16
  // or 12.
  const Int64 w = (Int64{value} + a - 1) / a * a;
  // The right edge must fit the header's 16-bit XEnd, which the encoder computes from width and
  // origin.
  if (w + OriginX > 65535) InvalidOperation(mag::kRangeOver);
  GetBitmap()->SetWidth(static_cast<Integer>(w));
  Changed(this);
}

void TMAGImage::SetHeight(Integer value) {
  if (Int64{value} + OriginY > 65535) InvalidOperation(mag::kRangeOver);
  GetBitmap()->SetHeight(value);
  Changed(this);
}

void TMAGImage::SetPalette(HPALETTE value) {
  GetBitmap()->SetPalette(value);
  SetPaletteModified(true);
  Changed(this);
}

void TMAGImage::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                        HPALETTE palette) {
  GetBitmap()->LoadFromClipboardFormat(format, data, palette);
}

void TMAGImage::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  GetBitmap()->SaveToClipboardFormat(format, data, palette);
}

void TMAGImage::AssignTo(TPersistent* dest) {
  if (auto* g = dynamic_cast<TGraphic*>(dest)) {
    g->Assign(GetBitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TMAGImage::Assign(TPersistent* source) {
  if (auto* m = dynamic_cast<TMAGImage*>(source)) {
    if (m == this) return;
    // The encoded data is shared, while the palette and bitmap are copied, so drawing into one
    // image's bitmap does not alter the other's.
    data_ = m->data_;
    Comment = m->Comment;
    UserName = m->UserName;
    ColorMode = m->ColorMode;
    ScreenFlag = m->ScreenFlag;
    OriginY = m->OriginY;
    OriginX = m->OriginX;
    palette_.reset(m->palette_ ? CopyPalette(m->palette_.get()) : nullptr);
    bitmap_.reset();
    if (m->bitmap_) {
      bitmap_ = std::make_unique<TBitmap>();
      bitmap_->Assign(m->bitmap_.get());
    }
    SetPaletteModified(true);
    Changed(this);
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(source)) {
    NewMagData();
    NewBitmap();
    palette_.reset();
    bitmap_->Assign(g);
    ResetHeaderInfo();
    TPixelFormat pf = bitmap_->PixelFormat();
    // MAG holds 16 or 256 colours, so 1-bit sources widen to 4 bits and formats other than 4 and 8
    // become 8-bit.
    if (pf == pf1bit) {
      bitmap_->SetPixelFormat(pf4bit);
    } else if (pf != pf4bit && pf != pf8bit) {
      bitmap_->SetPixelFormat(pf8bit);
    }
    pf = bitmap_->PixelFormat();
    const Integer a = pf == pf4bit ? 8 : 4;
    const Integer w = bitmap_->Width();
    if (w % a != 0) bitmap_->SetWidth((w + a - 1) / a * a);
    ColorMode = pf == pf4bit ? 0 : 1;
    SetPaletteModified(true);
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

namespace {
// The copy value for unit u of line y: the one this position had on the previous line when it still
// fits, else the first of 1..15 that references the same two bytes; 0 when none does.
int FindMagCopyPosition(TBitmap& b, Integer y, Integer u, int previous) {
  const Byte* here = b.ScanLine(y) + 2 * u;
  auto fits = [&](int v) {
    const Integer sy = y - mag::kCopyDy[v], su = u - mag::kCopyDx[v];
    if (sy < 0 || su < 0) return false;
    return std::memcmp(b.ScanLine(sy) + 2 * su, here, 2) == 0;
  };
  // Keeping the previous line's value makes that nibble's difference zero. When both nibbles of a
  // position keep theirs, no flag B byte is written.
  if (previous != 0 && fits(previous)) return previous;
  for (int v = 1; v < 16; ++v)
    if (fits(v)) return v;
  return 0;
}
}  // namespace

void TMAGImage::EncodeMagData() {
  // Encodes from an existing bitmap and does not decode one. The check comes before NewMagData, so
  // a refusal leaves the stored data as it was.
  if (!bitmap_) InvalidOperation(mag::kNotHaveDib);
  TBitmap& b = *bitmap_;
  const bool is256 = ColorMode != 0;
  NewMagData();
  const Integer width = b.Width(), height = b.Height();
  const Integer units = is256 ? width / 2 : width / 4;
  const Integer positions = units / 2;
  // One bit per flag position, whole bytes, made even.
  Int64 flagASize = (Int64{positions} * height + 7) / 8;
  // An 8 x 8 image has one position a line: 8 bits make 1 byte, which is raised to 2.
  flagASize += flagASize & 1;
  const int colours = is256 ? 256 : 16;

  std::string fileHeader = data_->FileHeader;
  FillSpaces(fileHeader, mag::kUserNameOffset, UserName, mag::kUserNameLength);
  TMagHeader h;
  h.XStart = OriginX;
  h.YStart = OriginY;
  h.XEnd = static_cast<Word>(width + OriginX - 1);
  h.YEnd = static_cast<Word>(height + OriginY - 1);
  h.ScreenMode = static_cast<Byte>((is256 ? 0x80 : 0) | (ScreenFlag ? 1 : 0));
  // Counted from the start of the MAG header: 32 bytes of header plus the palette, so 80 for 16
  // colours and 800 for 256.
  h.FlagAOffset = static_cast<Cardinal>(colours * 3 + 32);
  h.FlagBOffset = static_cast<Cardinal>(h.FlagAOffset + flagASize);

  std::vector<Byte> flagA(static_cast<size_t>(flagASize), 0), flagB, pixels;
  std::vector<Byte> prevFlags(static_cast<size_t>(positions), 0);
  Int64 bit = 0;
  const bool indexedOk = b.PixelFormat() == (is256 ? pf8bit : pf4bit);
  // Must come before the first ScanLine, since the units are compared and copied as raw row bytes
  // in this format.
  if (!indexedOk) b.SetPixelFormat(is256 ? pf8bit : pf4bit);
  for (Integer y = 0; y < height; ++y) {
    const Byte* row = b.ScanLine(y);
    for (Integer f = 0; f < positions; ++f, ++bit) {
      const Byte prev = prevFlags[static_cast<size_t>(f)];
      const int hi = FindMagCopyPosition(b, y, 2 * f, prev >> 4);
      const int lo = FindMagCopyPosition(b, y, 2 * f + 1, prev & 15);
      for (int half = 0; half < 2; ++half)
        if ((half == 0 ? hi : lo) == 0) {
          const Byte* unit = row + 2 * (2 * f + half);
          pixels.push_back(unit[0]);
          pixels.push_back(unit[1]);
        }
      const Byte flags = static_cast<Byte>(hi << 4 | lo);
      const Byte diff = flags ^ prev;
      if (diff != 0) {
        // The highest bit comes first, matching the decoder: bit 10 falls in byte 1 with mask
        // 0x20.
        flagA[static_cast<size_t>(bit / 8)] |= static_cast<Byte>(0x80 >> (bit % 8));
        flagB.push_back(diff);
      }
      prevFlags[static_cast<size_t>(f)] = flags;
    }
  }
  // The padding byte counts in FlagBSize and so moves PixelOffset, but no flag A bit refers to it,
  // so decoding does not consume it.
  if (flagB.size() & 1) flagB.push_back(0);
  h.FlagBSize = static_cast<Cardinal>(flagB.size());
  h.PixelOffset = h.FlagBOffset + h.FlagBSize;
  h.PixelSize = static_cast<Cardinal>(pixels.size());

  auto s = std::make_unique<TMemoryStream>();
  s->WriteBuffer(fileHeader.data(), mag::kHeaderSize);
  std::string comment = Comment;
  // Brings the comment to an odd length before the end mark: "abcd" gains a space, "abc" stays,
  // and an empty comment becomes one space.
  if (comment.size() % 2 == 0) comment += ' ';
  s->WriteBuffer(comment.data(), static_cast<Int64>(comment.size()));
  s->WriteValue(mag::kCommentEnd);
  Byte mh[mag::kHeaderSize] = {};
  h.Write(mh);
  s->WriteBuffer(mh, mag::kHeaderSize);
  const std::vector<Byte> pal = ConvertPaletteToMag(b.GetPalette(), colours);
  s->WriteBuffer(pal.data(), static_cast<Int64>(pal.size()));
  // Palette, flag A, flag B and pixels must follow the header in this order without gaps, because
  // the offsets above were computed that way.
  s->WriteBuffer(flagA.data(), static_cast<Int64>(flagA.size()));
  s->WriteBuffer(flagB.data(), static_cast<Int64>(flagB.size()));
  s->WriteBuffer(pixels.data(), static_cast<Int64>(pixels.size()));
  data_->FileHeader = fileHeader;
  data_->MagHeader.assign(reinterpret_cast<const char*>(mh), mag::kHeaderSize);
  data_->Width = width;
  data_->Height = height;
  data_->Stream = std::move(s);
  // The new stream now matches the bitmap, so the next save can write it without encoding again.
  SetModified(false);
}

// Must run before TPicture can choose this class for MAG files; FinalizeMagUnit undoes it.
void InitializeMagUnit() { TPicture::RegisterFileFormat<TMAGImage>("MAG", "MAki chan Graphic format"); }

void FinalizeMagUnit() { TPicture::UnregisterGraphicClass<TMAGImage>(); }
