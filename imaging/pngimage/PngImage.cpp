/*
 * Reads a PNG into an ordered list of chunks and turns that list back into pixels, bitmaps or a
 * file. Chunk 0, cast to TChunkIHDR, owns the bitmap, the alpha bytes and the low bytes, so pixel
 * access, resizing and conversion go through it. Loading creates an object for a chunk, hands it
 * to the list and lets it read its own data; saving lets the chunks write themselves in list
 * order. The gamma maps belong to the whole object and return to the identity whenever the chunks
 * are cleared.
 */
#include "imaging/pngimage/PngImage.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

namespace {

// Bit 0x20 is the lower-case bit of an ASCII letter: 'I' (0x49) has it clear, so IDAT is critical,
// while 't' (0x74) has it set, so tEXt may be ignored.
bool IsCritical(const TChunkName& name) { return (static_cast<Byte>(name[0]) & 0x20) == 0; }

// Reads exactly n bytes; false when the stream ends first.
bool ReadExact(TStream& stream, void* buffer, Int64 n) { return ReadUpTo(stream, buffer, n) == n; }

}  // namespace

// The canvas over no bitmap is what Canvas() hands out while there is no image, so its callers
// always get a valid reference.
TPNGObject::TPNGObject() : emptyCanvas_(std::make_unique<TCanvas>(nullptr)), chunks_(this) {
  ResetGammaMaps();
}

TPNGObject::~TPNGObject() { ClearChunks(); }

void TPNGObject::ResetGammaMaps() {
  for (int i = 0; i < 256; ++i) {
    GammaMap[static_cast<size_t>(i)] = static_cast<Byte>(i);
    InverseGammaMap[static_cast<size_t>(i)] = static_cast<Byte>(i);
  }
}

// The list holds plain pointers, so the chunks are deleted here before the count drops to zero.
// The gamma maps and the count of inflated text belong to the old image and must not carry over
// into the next load.
void TPNGObject::ClearChunks() {
  ResetGammaMaps();
  inflatedText_ = 0;
  for (Integer i = 0; i < chunks_.Count(); ++i) delete chunks_.GetChunk(i);
  chunks_.Resize(0);
}

// Takes ownership even when it fails: if the list cannot grow, the chunk is deleted before the
// exception goes on. Callers can therefore pass a new object directly.
void TPNGObject::AddChunk(TChunk* chunk) {
  try {
    chunks_.Add(chunk);
  } catch (...) {
    delete chunk;
    throw;
  }
}

TChunkIHDR* TPNGObject::GetHeader() const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!h) throw EPNGHeaderNotPresent();
  return h;
}

// Gives 0 without a header instead of raising as GetHeader does, so the size of a picture with no
// image can still be asked for.
Integer TPNGObject::GetWidth() const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  return h ? static_cast<Integer>(h->Width) : 0;
}

Integer TPNGObject::GetHeight() const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  return h ? static_cast<Integer>(h->Height) : 0;
}

// The other dimension is read from the current image. Without a header it is 0, so Resize raises
// EPNGInvalidNewSize for whatever value is given.
void TPNGObject::SetWidth(Integer value) { Resize(value, GetHeight()); }
void TPNGObject::SetHeight(Integer value) { Resize(GetWidth(), value); }

HPALETTE TPNGObject::GetPalette() const { return GetHeader()->DibPalette(); }

void TPNGObject::SetPalette(HPALETTE value) {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!h || !h->UsesPalette || !h->DibHandle() || !value) {
    // The call hands the palette over; one that is not taken must not leak.
    DeleteObject(value);
    if (!h) throw EPNGHeaderNotPresent();
    return;
  }
  // The colours go into the bitmap's own table as well as into the header's palette: GetPixels
  // reads the table and SetPixels searches the palette, so the two must agree.
  std::vector<TRGBQuad> quads;
  for (const auto& e : value->entries) quads.push_back(PaletteEntryToQuad(e));
  if (!quads.empty()) h->DibHandle()->SetDIBColorTable(0, static_cast<Cardinal>(quads.size()), quads.data());
  h->SetDibPalette(value);
}

void TPNGObject::GetPixelInfo(Int64 width, Int64& rowSize, Integer& pixelStride) const {
  const TChunkIHDR* h = GetHeader();
  PngPixelInfo(h->ColorType, h->BitDepth, width, rowSize, pixelStride);
}

Byte* TPNGObject::GetScanline(Integer row) {
  TChunkIHDR* h = GetHeader();
  if (!h->DibHandle()) throw EPNGHeaderNotPresent();
  return h->DibRow(row);
}

Byte* TPNGObject::GetAlphaScanline(Integer row) {
  TChunkIHDR* h = GetHeader();
  if ((h->ColorType != 4 && h->ColorType != 6) || h->AlphaValues.empty()) return nullptr;
  if (row < 0 || static_cast<Cardinal>(row) >= h->Height)
    throw EInvalidGraphicOperation("Scan line index out of range");
  // Alpha is one byte per pixel with no padding between rows: at a width of 10, row 2 starts at
  // byte 20. The product is taken in 64 bits so that a large image does not overflow it.
  return h->AlphaValues.data() + static_cast<Int64>(row) * h->Width;
}

Byte* TPNGObject::GetLowByteScanline(Integer row) {
  TChunkIHDR* h = GetHeader();
  if (h->LowBytes.empty()) return nullptr;
  if (row < 0 || static_cast<Cardinal>(row) >= h->Height)
    throw EInvalidGraphicOperation("Scan line index out of range");
  return h->LowByteRow(row);
}

// Decides from the colour type first: types 4 and 6 count as alpha whether or not a tRNS chunk is
// present, types 0 and 2 can have one transparent colour at most, and type 3 depends on what its
// tRNS holds.
int TPNGObject::GetTransparencyKind() const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!h) return ptkNone;
  const TChunktRNS* trns = chunks_.FindChunk<TChunktRNS>();
  switch (h->ColorType) {
    case 0:
    case 2:
      return trns ? ptkSingleColor : ptkNone;
    case 3:
      if (!trns) return ptkNone;
      return trns->SingleColor ? ptkSingleColor : ptkAlpha;
    case 4:
    case 6:
      return ptkAlpha;
    default:
      return ptkNone;
  }
}

// The 0 for a missing tRNS chunk is also the value of black, so GetTransparencyKind has to be
// asked whether the colour means anything.
TColor TPNGObject::GetTransparentColor() const {
  const TChunktRNS* trns = chunks_.FindChunk<TChunktRNS>();
  return trns ? trns->GetTransparentColor() : 0;
}

void TPNGObject::SetIdatChunkLimit(Integer value) { idatChunkLimit_ = std::max<Integer>(value, 65535); }

// The canvas belongs to the present bitmap. Loading, clearing and Resize replace or free that
// bitmap, so fetch the canvas again afterwards rather than keeping the reference.
TCanvas& TPNGObject::Canvas() {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (h && h->DibHandle()) return h->DibHandle()->Canvas();
  return *emptyCanvas_;
}

// ---------------------------------------------------------------------------------------------------
// Loading and saving

void TPNGObject::LoadFromStream(TStream& stream) {
  // The old image goes before the first byte is read, so a failed load does not bring it back. An
  // exception further down leaves the chunks added so far in the list.
  ClearChunks();
  Byte signature[8];
  if (!ReadExact(stream, signature, 8) || std::memcmp(signature, kPngSignature, 8) != 0)
    throw EPNGInvalidFileHeader();
  const TChunkName ihdr = MakeChunkName("IHDR"), idat = MakeChunkName("IDAT"), iend = MakeChunkName("IEND"),
                   chrm = MakeChunkName("cHRM"), ztxt = MakeChunkName("zTXt");
  bool imageDataSeen = false;
  // The index counts chunks as they stand in the file, the skipped ones too, so 1 means the first
  // chunk of the file and not the first one in the list.
  for (Integer index = 1;; ++index) {
    Byte head[8];
    if (!ReadExact(stream, head, 4) || !ReadExact(stream, head + 4, 4)) throw EPngUnexpectedEnd();
    // Held in 64 bits, so that adding the 4 CRC bytes to a length near the 32-bit limit cannot
    // wrap round.
    const Int64 length = ReadBE32(head);
    TChunkName name;
    std::memcpy(name.data(), head + 4, 4);
    if (index == 1 && name != ihdr) throw EPNGIHDRNotFirst();
    // Each header allocates a whole image; a second one would let a few bytes ask for any amount.
    if (index > 1 && name == ihdr) throw EPngInvalidIHDR();
    // The image data chunk read every consecutive IDAT itself; later ones and cHRM are passed over, and
    // so are compressed texts once their total is spent or when they are not wanted.
    if (name == chrm || (name == idat && imageDataSeen) ||
        (name == ztxt && (SkipCompressedTexts || TextBudgetSpent()))) {
      // Steps over the data and its CRC. A chunk passed over here never enters the list, so a
      // later save does not write it.
      stream.Seek(length + 4, soCurrent);
      continue;
    }
    // The chunk joins the list before it loads, so the list already owns it if loading throws.
    TChunk* chunk = CreateChunkForName(this, name).release();
    AddChunk(chunk);
    // A plain TChunk means that no special class exists for the name. The exact type is compared
    // because the special classes derive from TChunk too. An unknown chunk that is not critical is
    // loaded and kept.
    if (typeid(*chunk) == typeid(TChunk) && IsCritical(name)) throw EPNGUnknownCriticalChunk();
    const bool ok = chunk->LoadChunk(stream, name, length);
    // Set even when LoadChunk returned false: image data that ends the load early still counts as
    // seen, and the picture is kept instead of raising EPNGNoImageData.
    if (name == idat) imageDataSeen = true;
    if (!ok || name == iend) break;
  }
  if (!imageDataSeen) throw EPNGNoImageData();
}

// IHDR is checked for its place but passed over like the other non-text chunks, so the list ends
// up without a header and the object cannot be drawn from or saved afterwards.
void TPNGObject::LoadTextChunksFromStream(TStream& stream) {
  ClearChunks();
  Byte signature[8];
  if (!ReadExact(stream, signature, 8) || std::memcmp(signature, kPngSignature, 8) != 0)
    throw EPNGInvalidFileHeader();
  const TChunkName ihdr = MakeChunkName("IHDR"), iend = MakeChunkName("IEND"), text = MakeChunkName("tEXt"),
                   ztxt = MakeChunkName("zTXt");
  for (Integer index = 1;; ++index) {
    Byte head[8];
    // The texts before a cut or a length beyond the file are kept: the walk just ends there.
    if (!ReadExact(stream, head, 8)) {
      if (index == 1) throw EPngUnexpectedEnd();
      break;
    }
    const Int64 length = ReadBE32(head);
    TChunkName name;
    std::memcpy(name.data(), head + 4, 4);
    if (index == 1 && name != ihdr) throw EPNGIHDRNotFirst();
    // The four extra bytes are the CRC: a chunk of 100 bytes needs 104 left in the stream, and
    // with 103 the walk ends.
    if (name == iend || length + 4 > stream.Remaining()) break;
    if ((name != text && name != ztxt) || (name == ztxt && TextBudgetSpent())) {
      stream.Seek(length + 4, soCurrent);  // data and CRC, never read
      continue;
    }
    TChunk* chunk = CreateChunkForName(this, name).release();
    AddChunk(chunk);
    // A text that fails to load ends the walk but stays in the list, as it was added before
    // loading.
    if (!chunk->LoadChunk(stream, name, length)) break;
  }
}

void TPNGObject::SaveToStream(TStream& stream) {
  // Without a header the bytes would be no PNG that anyone could read back.
  if (!dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0))) throw EPNGHeaderNotPresent();
  stream.WriteBuffer(kPngSignature, 8);
  // List order is file order, so whoever builds the list must put IHDR first and IEND last.
  for (Integer i = 0; i < chunks_.Count(); ++i) chunks_.GetChunk(i)->SaveChunk(stream);
}

// ---------------------------------------------------------------------------------------------------
// Assignment

void TPNGObject::Assign(TPersistent* source) {
  if (!source) {
    ClearChunks();
    return;
  }
  if (auto* png = dynamic_cast<TPNGObject*>(source)) {
    AssignFromPNG(*png);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(source)) {
    // ColorToRGB turns a system colour into real red, green and blue values, which is what a file
    // can store.
    AssignFromHandle(*bmp, bmp->Transparent(), ColorToRGB(bmp->TransparentColor()));
    return;
  }
  TGraphic::Assign(source);
}

// Builds a complete chunk list from a bitmap: IHDR, then PLTE for indexed pixels, tRNS if
// transparent, IDAT and IEND. An empty bitmap leaves the picture empty.
void TPNGObject::AssignFromHandle(const TBitmap& bitmap, bool transparent, TColor color) {
  ClearChunks();
  if (bitmap.Empty()) return;
  const int bits = bitmap.BitsPerPixel();
  auto* h = new TChunkIHDR(this);
  AddChunk(h);
  h->Width = static_cast<Cardinal>(bitmap.Width());
  h->Height = static_cast<Cardinal>(bitmap.Height());
  // Below 16 bits a pixel is a palette index and keeps its depth, so a 4-bit bitmap becomes colour
  // type 3 with depth 4. From 16 bits up it becomes type 2 with 8 bits per channel.
  if (bits < 16) {
    h->ColorType = 3;
    h->BitDepth = static_cast<Byte>(bits);
  } else {
    h->ColorType = 2;
    h->BitDepth = 8;
  }
  h->CompressionMethod = h->FilterMethod = h->InterlaceMethod = 0;
  // The size, colour type and depth must be filled in before this call, because the bitmap used
  // below is laid out from them.
  h->PrepareImageData();

  // The pixels and colour table in the header's layout.
  TBitmap* dib = h->DibHandle();
  const Integer w = bitmap.Width(), height = bitmap.Height();
  if (h->UsesPalette) {
    for (Integer y = 0; y < height; ++y)
      std::memcpy(dib->ScanLine(y), bitmap.ConstScanLine(y), static_cast<size_t>(h->DibRowBytes));
    std::vector<TRGBQuad> table = bitmap.ColorTable();
    // Pads the table with black to its full size, 16 entries for 4 bits, so that each index a
    // pixel can hold has a colour.
    table.resize(size_t{1} << bits, TRGBQuad{});
    dib->SetColorTable(table);
  } else {
    const TPixelFormat pf = bitmap.PixelFormat();
    for (Integer y = 0; y < height; ++y) {
      Byte* d = dib->ScanLine(y);
      const Byte* s = bitmap.ConstScanLine(y);
      if (pf == pf24bit) {
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
      } else if (pf == pf32bit || pf == pfDevice) {
        // Four source bytes become three; the fourth byte of the pixel is dropped, so no alpha is
        // taken from a 32-bit bitmap.
        for (Integer x = 0; x < w; ++x) {
          d[3 * x] = s[4 * x];
          d[3 * x + 1] = s[4 * x + 1];
          d[3 * x + 2] = s[4 * x + 2];
        }
      } else {
        for (Integer x = 0; x < w; ++x) {
          const TColor c = bitmap.GetPixelColor(x, y);
          d[3 * x] = GetBValue(c);
          d[3 * x + 1] = GetGValue(c);
          d[3 * x + 2] = GetRValue(c);
        }
      }
    }
  }

  TChunkPLTE* plte = nullptr;
  TChunktRNS* trns = nullptr;
  // These calls fix the order in the file, and PNG requires PLTE before tRNS and both before IDAT.
  if (h->UsesPalette) AddChunk(plte = new TChunkPLTE(this));
  if (transparent) AddChunk(trns = new TChunktRNS(this));
  AddChunk(new TChunkIDAT(this));
  AddChunk(new TChunkIEND(this));

  if (plte) {
    plte->EntryCount = 1 << bits;
    std::vector<TPaletteEntry> entries;
    for (const auto& q : dib->ColorTable()) entries.push_back(QuadToPaletteEntry(q));
    entries.resize(static_cast<size_t>(plte->EntryCount), TPaletteEntry{});
    h->SetDibPalette(CreatePalette(entries));
  }
  if (trns) trns->SetTransparentColor(color);
}

void TPNGObject::AssignFromPNG(const TPNGObject& source) {
  // Without this test, ClearChunks would delete the very chunks that are about to be copied.
  if (&source == this) return;
  // The settings for saving are taken over; OnRowDecoded and SkipCompressedTexts stay as they are
  // in this object.
  Interlacing = source.Interlacing;
  SetIdatChunkLimit(source.IdatChunkLimit());
  DeflateLevel = source.DeflateLevel;
  FilterSet = source.FilterSet;
  ClearChunks();
  for (Integer i = 0; i < source.chunks_.Count(); ++i) {
    const TChunk* s = source.chunks_.GetChunk(i);
    TChunk* c = s->NewOfSameClass(this);
    // Added before its contents are copied, so the list frees the new chunk if CopyFrom throws.
    // The source order is kept, which puts the header at index 0 first.
    AddChunk(c);
    c->CopyFrom(*s);
  }
  // The copied pixels already carry the source's gamma; a save must take it back out the same way.
  GammaMap = source.GammaMap;
  // Both maps are set after ClearChunks, which would otherwise reset them to the identity.
  InverseGammaMap = source.InverseGammaMap;
}

void TPNGObject::AssignTo(TPersistent* dest) {
  if (auto* png = dynamic_cast<TPNGObject*>(dest)) {
    png->AssignFromPNG(*this);
    return;
  }
  auto* bmp = dynamic_cast<TBitmap*>(dest);
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!bmp || !h || !h->DibHandle()) {
    TGraphic::AssignTo(dest);
    return;
  }
  // Alpha is tested first because blended colours need not be in a palette: a 4-bit indexed image
  // with alpha becomes 24-bit. There is no 2-bit bitmap format, so depth 2 widens to 4 bits.
  const int kind = GetTransparencyKind();
  TPixelFormat pf;
  if (kind == ptkAlpha)
    pf = pf24bit;
  else if (h->BitDepth == 1)
    pf = pf1bit;
  else if (h->BitDepth == 2 || h->BitDepth == 4)
    pf = pf4bit;
  else if ((h->BitDepth == 8 || h->BitDepth == 16) && (h->ColorType == 0 || h->ColorType == 2))
    pf = pf24bit;
  else if (h->BitDepth == 8 && h->ColorType == 3)
    pf = pf8bit;
  else
    throw Exception("");
  bmp->SetPixelFormat(pf);
  // An indexed bitmap takes the image's colours; with its default table the drawing would land on the
  // nearest of those instead.
  if (pf != pf24bit) bmp->SetColorTable(h->DibHandle()->ColorTable());
  bmp->SetSize(GetWidth(), GetHeight());
  Draw(bmp->Canvas(), Rect(0, 0, GetWidth(), GetHeight()));
  // A single transparent colour can be passed on as a bitmap property. Alpha cannot, so it ends up
  // blended into the pixels by Draw.
  if (kind == ptkSingleColor) {
    bmp->SetTransparentColor(GetTransparentColor());
    bmp->SetTransparent(true);
  }
}

void TPNGObject::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                         HPALETTE palette) {
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(format, data, palette);
  AssignFromHandle(bitmap, false, 0);
}

void TPNGObject::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  TBitmap bitmap;
  bitmap.SetSize(GetWidth(), GetHeight());
  Draw(bitmap.Canvas(), Rect(0, 0, GetWidth(), GetHeight()));
  bitmap.SaveToClipboardFormat(format, data, palette);
}

// ---------------------------------------------------------------------------------------------------
// Pixels and size

namespace {

// Pixels are packed from the high bits down. With 1 bit, x = 10 is bit 5 of byte 1; with 4 bits, x
// = 3 is the low half of byte 1.
unsigned ReadIndex(const Byte* row, Integer x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
      return row[x];
  }
}

// Changes only the bits of pixel x and keeps its neighbours in the same byte: writing 5 at x = 2
// with 4 bits turns 0xAB into 0x5B.
void WriteIndex(Byte* row, Integer x, int bits, unsigned index) {
  switch (bits) {
    case 1: {
      const Byte bit = static_cast<Byte>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<Byte>(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      Byte& v = row[x >> 1];
      v = (x & 1) ? static_cast<Byte>((v & 0xF0) | (index & 0x0F))
                  : static_cast<Byte>((v & 0x0F) | (index << 4));
      break;
    }
    default:
      row[x] = static_cast<Byte>(index);
      break;
  }
}

}  // namespace

// A point outside the image gives 0, the same value as a black pixel. Alpha is not applied to the
// returned colour.
TColor TPNGObject::GetPixels(Integer x, Integer y) {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!h || !h->DibHandle() || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
  const Byte* row = h->DibRow(y);
  switch (h->ColorType) {
    case 0:
    case 3: {
      const int bits = h->DibBitCount();
      const unsigned index = ReadIndex(row, x, bits);
      if (h->ColorType == 3) {
        // The colour-table entry already went through the gamma map when the palette was read.
        const auto& table = h->DibHandle()->ColorTable();
        if (index >= table.size()) return 0;
        return RGB(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue);
      }
      // Spreads a grey index over 0 to 255 before the gamma lookup: with 4 bits, index 5 gives 5 *
      // 255 / 15 = 85, and with 1 bit, index 1 gives 255.
      const Byte v = GammaMap[index * 255 / ((1u << bits) - 1)];
      return RGB(v, v, v);
    }
    case 4:
      return RGB(row[x], row[x], row[x]);
    case 2:
    case 6:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default:
      return 0;
  }
}

// Writes colour only: points outside are ignored, and the alpha and low bytes keep their values,
// so a fully transparent pixel stays invisible.
void TPNGObject::SetPixels(Integer x, Integer y, TColor color) {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  if (!h || !h->DibHandle() || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return;
  color = ColorToRGB(color);
  Byte* row = h->DibRow(y);
  switch (h->ColorType) {
    case 0:
    case 3: {
      // Indexed and grey images take the closest palette colour, so reading the pixel back may
      // give another colour than was written. If the lookup fails, the pixel stays unchanged.
      const Cardinal index = GetNearestPaletteIndex(h->DibPalette(), static_cast<COLORREF>(color));
      if (index != CLR_INVALID) WriteIndex(row, x, h->DibBitCount(), index);
      break;
    }
    case 4:
      // Grey with alpha has one colour byte per pixel, and the red part supplies it: RGB(200, 10,
      // 10) is stored as grey 200.
      row[x] = GetRValue(color);
      break;
    case 2:
    case 6:
      row[3 * x] = GetBValue(color);
      row[3 * x + 1] = GetGValue(color);
      row[3 * x + 2] = GetRValue(color);
      break;
    default:
      break;
  }
}

// Crops or extends at the right and bottom without scaling. The new buffers are built completely
// before the header is touched, so a failure leaves the old image whole.
void TPNGObject::Resize(Integer width, Integer height) {
  if (width < 1 || height < 1) throw EPNGInvalidNewSize();
  TChunkIHDR* h = GetHeader();
  TBitmap* old = h->DibHandle();
  if (!old) throw EPNGHeaderNotPresent();
  const int bits = h->DibBitCount();
  const Int64 rowBytes = BytesPerScanline(width, bits);
  const Int64 dibBytes = rowBytes * height;
  const bool hasAlpha = !h->AlphaValues.empty();
  const bool hasLow = !h->LowBytes.empty();
  // The limit covers all buffers together and is checked before allocating. With row bytes of 300,
  // a 100 by 50 image with alpha but no low bytes needs 15000 + 5000 = 20000.
  const Int64 total = dibBytes + (hasAlpha ? Int64{width} * height : 0) + (hasLow ? dibBytes : 0);
  if (total > kMaxPngImageBytes) throw EPNGOutMemory();

  const Integer oldW = static_cast<Integer>(h->Width), oldH = static_cast<Integer>(h->Height);
  const Integer rows = std::min(height, oldH), cols = std::min(width, oldW);
  // The shorter of the two row lengths, so the copy stays inside both the old and the new row.
  const size_t rowCopy = static_cast<size_t>(std::min<Int64>(rowBytes, h->DibRowBytes));
  std::unique_ptr<TBitmap> dib;
  std::vector<Byte> alpha, low;
  try {
    dib = std::make_unique<TBitmap>(width, height, old->PixelFormat());
    if (h->UsesPalette) dib->SetColorTable(old->ColorTable());
    for (Integer y = 0; y < rows; ++y) std::memcpy(dib->ScanLine(y), old->ConstScanLine(y), rowCopy);
    if (hasAlpha) {
      // New area starts opaque: growing from 4 to 6 columns leaves alpha 255 in columns 4 and 5 of
      // each row.
      alpha.assign(static_cast<size_t>(Int64{width} * height), 255);
      for (Integer y = 0; y < rows; ++y)
        std::memcpy(alpha.data() + static_cast<Int64>(y) * width,
                    h->AlphaValues.data() + static_cast<Int64>(y) * oldW, static_cast<size_t>(cols));
    }
    if (hasLow) {
      // The low bytes follow the bitmap's row length, not the pixel width, and start at zero in
      // new area.
      low.assign(static_cast<size_t>(dibBytes), 0);
      for (Integer y = 0; y < rows; ++y)
        std::memcpy(low.data() + y * rowBytes, h->LowBytes.data() + static_cast<Int64>(y) * h->DibRowBytes,
                    rowCopy);
    }
  } catch (const std::bad_alloc&) {
    throw EPNGOutMemory();
  } catch (const EOutOfMemory&) {
    throw EPNGOutMemory();
  }
  // From here the header changes. Bitmap, side buffers, size and row length must change together,
  // since row addresses are computed from all of them.
  h->ReplaceDib(std::move(dib));
  h->AlphaValues.swap(alpha);
  h->LowBytes.swap(low);
  h->Width = static_cast<Cardinal>(width);
  h->Height = static_cast<Cardinal>(height);
  h->DibRowBytes = static_cast<Integer>(rowBytes);
}

// ---------------------------------------------------------------------------------------------------
// Unit start and end

void InitializePngUnit() {
  // The chunk classes come first, so that they are in place by the time a picture can be asked to
  // load a PNG.
  RegisterStandardChunkClasses();
  TPicture::RegisterFileFormat<TPNGObject>("PNG", "Portable Network Graphics");
}

void FinalizePngUnit() {
  // The reverse order of the start: PNG stops being offered as a picture format before its chunk
  // classes go.
  TPicture::UnregisterGraphicClass<TPNGObject>();
  FreeChunkClassRegistry();
}
