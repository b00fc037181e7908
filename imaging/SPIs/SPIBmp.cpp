/*
 * Loads pictures through Susie plug-ins, from a file or from memory, and turns them into ordinary
 * bitmaps. A run object tries candidate plug-ins until one returns two blocks, a DIB header and
 * its pixels, that pass CheckPluginDib. TSPIGraphic keeps that run, which owns the blocks, and
 * draws or writes BMP bytes from them. TSPIBitmap tries the plain BMP reader and the plug-ins in
 * an order set by the file name and takes over the result as its own pixels. The blocks are malloc
 * memory, and errors from progress handlers wait in the run until the plug-in has returned.
 */
#include "imaging/SPIs/SPIBmp.h"

#include <malloc.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Canvas.h"

namespace {
[[noreturn]] void CouldNotDecode() { throw EInvalidGraphic(spi::kCouldNotDecode); }
}  // namespace

// Checks the blocks against what the header claims before anything reads them. Both pointers must
// be the starts of malloc blocks, since their sizes come from malloc_usable_size. out is written
// only on success.
bool CheckPluginDib(const void* info, const void* bits, TSPIDibInfo& out) {
  if (!info || !bits || ::malloc_usable_size(const_cast<void*>(info)) < 40) return false;
  const auto* p = static_cast<const Byte*>(info);
  const DWORD size = ReadLe<DWORD>(p);
  const Int64 width = ReadLe<LONG>(p + 4);
  const Int64 height = ReadLe<LONG>(p + 8);
  const Word bitCount = ReadLe<Word>(p + 14);
  const DWORD compression = ReadLe<DWORD>(p + 16);
  const DWORD clrUsed = ReadLe<DWORD>(p + 32);
  if (size != 40 || compression != BI_RGB) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  // A negative height marks a top-down DIB. In 64 bits even the smallest LONG can be negated; the
  // INT_MAX test then rejects it, and the product below cannot overflow.
  const Int64 rows = height < 0 ? -height : height;
  if (width <= 0 || rows == 0 || rows > INT_MAX || width * rows > spi::kMaxPixels) return false;
  const Int64 maxColors = bitCount <= 8 ? (Int64{1} << bitCount) : 256;
  if (clrUsed > maxColors) return false;
  Integer colors = static_cast<Integer>(clrUsed);
  // A count of zero means the full table up to 8 bits per pixel, and no table above that.
  if (colors == 0) colors = bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes, so 3 rows
  // take 48.
  const Int64 image = (bitCount * width + 31) / 32 * 4 * rows;
  const Int64 header = 40 + 4 * Int64{colors};
  if (image > spi::kMaxImageBytes) return false;
  if (::malloc_usable_size(const_cast<void*>(info)) < static_cast<size_t>(header) ||
      ::malloc_usable_size(const_cast<void*>(bits)) < static_cast<size_t>(image))
    return false;
  out.Width = static_cast<Integer>(width);
  // The sign is kept, so users of Height that need a row count must drop it, as Draw does.
  out.Height = static_cast<Integer>(height);
  out.HeaderSize = header;
  out.ImageSize = image;
  out.Colors = colors;
  out.FourBit = bitCount == 4;
  return true;
}

// ---- the decoding run ----

TInSPIAbleData::TInSPIAbleData(TSPIGraphic* owner, std::string name) : Name(std::move(name)), Owner(owner) {}

TInSPIAbleData::~TInSPIAbleData() { FreeData(); }

void TInSPIAbleData::FreeInfoText() {
  std::free(Info.hInfo);
  Info.hInfo = nullptr;
}

// The pointers are cleared after freeing, so this can run again between attempts and in the
// destructor.
void TInSPIAbleData::FreeData() {
  std::free(HBInfo);
  std::free(HBm);
  HBInfo = HBm = nullptr;
  FreeInfoText();
}

// Ownership passes to the caller, who must free both blocks; FreeData then finds nothing left to
// free.
void TInSPIAbleData::ReleaseHandles(void*& info, void*& bits) {
  info = HBInfo;
  bits = HBm;
  HBInfo = HBm = nullptr;
}

// An exception thrown by the handler passes through to the caller, which matters when a plug-in is
// on the stack; SusieProgressCallback catches it there.
void TInSPIAbleData::Report(TProgressStage stage, Byte percent, bool redraw, const std::string& msg) {
  if (OnProgress) OnProgress(Owner, stage, percent, redraw, TRect{0, 0, 0, 0}, msg);
}

// Has to follow each preview or picture call, since it is here that an error caught during the
// callback is raised.
void TInSPIAbleData::AfterCall(Integer result) {
  // A failed call's blocks are the plug-in's leftovers: freed, never used.
  if (result != 0) {
    std::free(HBInfo);
    std::free(HBm);
    HBInfo = HBm = nullptr;
  }
  if (PendingError) {
    // Cleared before the rethrow so that the same error is not raised again after a later call.
    std::exception_ptr e = PendingError;
    PendingError = nullptr;
    std::rethrow_exception(e);
  }
}

// Makes one attempt with one plug-in at one offset. False may leave rejected blocks behind, which
// Load frees before the next attempt.
bool TInSPIAbleData::TryLoadBy(TInSPI* spi, Int64 offset, const Byte* header) {
  if (spi->IsSupported(Name, header + offset) == 0) return false;
  // The old text is freed first because the next line overwrites its pointer.
  FreeInfoText();
  Info = {};
  GetPictureInfo(spi, offset, &Info);  // its result decides nothing
  TSPIs* spis = GetSPIs();
  // With previews wanted, the full picture is still fetched when the plug-in has no preview
  // function or its preview lacks either block.
  if (spis && spis->GraphicPreview) {
    if (spi->GetPreviewProc) AfterCall(GetPreview(spi, offset, &HBInfo, &HBm));
    if (!HBInfo || !HBm) {
      std::free(HBInfo);
      std::free(HBm);
      HBInfo = HBm = nullptr;
      AfterCall(GetPicture(spi, offset, &HBInfo, &HBm));
    }
  } else {
    AfterCall(GetPicture(spi, offset, &HBInfo, &HBm));
  }
  TSPIDibInfo checked;
  return HBInfo && HBm && CheckPluginDib(HBInfo, HBm, checked);
}

// Returns normally even when no plug-in succeeds; the blocks are then null, and the caller has to
// test them. An error raised by AfterCall ends the whole search instead of moving on to the next
// plug-in.
void TInSPIAbleData::Load() {
  TSPIs* spis = GetSPIs();
  const bool macBinary = spis && spis->MacBinary;
  Report(psStarting, 0, false, "Loading Graphic by Susie Plugin");
  // The destructor sends the ending report on every way out, by return or by exception. Nothing
  // may escape from it, as that would terminate the program.
  struct Ending {
    TInSPIAbleData* run;
    ~Ending() {
      try {
        run->Report(psEnding, 100, true, "Loaded Graphic by Susie Plugin");
      } catch (...) {
        // A handler that fails at the end changes nothing about the run.
      }
    }
  } ending{this};
  FreeData();
  Report(psRunning, 1, false, "Seeking enabled Susie Plugins");
  std::vector<TSPI*> candidates;
  if (spis) {
    // A forced loader replaces the search by name and is the only candidate.
    if (spis->GraphicForcedLoader)
      candidates.push_back(spis->GraphicForcedLoader);
    else
      spis->GetSPIsForFile({&SPIClassOf<TInSPI>}, candidates, Name);
  }
  // Zero filled, so that input shorter than the header buffer is seen by the plug-ins as trailing
  // zeros.
  std::vector<Byte> header(static_cast<size_t>(spi::kHeaderBytes), 0);
  ReadHeader(header.data(), spi::kHeaderBytes);
  for (TSPI* s : candidates) {
    auto* in = static_cast<TInSPI*>(s);
    // Both offsets are tried with one plug-in before the next has its turn; the second skips a
    // MacBinary header and is used only when that option is on.
    for (Int64 offset : {Int64{0}, spi::kMacBinaryHeader}) {
      if (offset != 0 && !macBinary) break;
      if (!HasDataAt(offset)) break;
      Report(psRunning, 1, false, "Loading by [" + ExtractFileName(in->FileName()) + "]");
      if (TryLoadBy(in, offset, header.data())) return;
      FreeData();
    }
  }
}

// ---- file input ----

TInSPIAbleFromFile::TInSPIAbleFromFile(TSPIGraphic* owner, const std::string& fileName)
    : TInSPIAbleData(owner, fileName) {}

void TInSPIAbleFromFile::ReadHeader(Byte* buffer, Int64 count) {
  try {
    // Sharing is not denied, so a file that another program has open can still be read.
    TFileStream f(Name, fmOpenRead | fmShareDenyNone);
    Int64 done = 0;
    // One Read may deliver less than asked for, so reading goes on until the buffer is full or
    // nothing more comes.
    while (done < count) {
      const Int64 n = f.Read(buffer + done, count - done);
      if (n <= 0) break;
      done += n;
    }
  } catch (const Exception&) {
    // What could not be read stays zero.
  }
}

// The file's length is not looked at here; the plug-in receives the name and the offset and deals
// with the range itself.
bool TInSPIAbleFromFile::HasDataAt(Int64) const { return true; }

// The flag 0 says that the first argument is a file name and the second an offset into that file.
Integer TInSPIAbleFromFile::GetPictureInfo(TInSPI* spi, Int64 offset, SusiePictureInfo* info) {
  return spi->GetPictureInfo(Name.c_str(), static_cast<Integer>(offset), 0, info);
}

Integer TInSPIAbleFromFile::GetPreview(TInSPI* spi, Int64 offset, void** info, void** bits) {
  // The run's address travels as the callback's data and is cast back in SusieProgressCallback, so
  // the run must stay alive during the call.
  return spi->GetPreview(Name.c_str(), static_cast<Integer>(offset), 0, info, bits, SusieProgressCallback,
                         reinterpret_cast<intptr_t>(this));
}

Integer TInSPIAbleFromFile::GetPicture(TInSPI* spi, Int64 offset, void** info, void** bits) {
  return spi->GetPicture(Name.c_str(), static_cast<Integer>(offset), 0, info, bits, SusieProgressCallback,
                         reinterpret_cast<intptr_t>(this));
}

// ---- memory input ----

TInSPIAbleFromStream::TInSPIAbleFromStream(TSPIGraphic* owner, const std::string& name, TStream& stream)
    : TInSPIAbleData(owner, name) {
  // A memory stream is borrowed, not copied, so it must stay alive and unchanged while loading.
  // Other streams are copied from their beginning; in both cases the whole content counts,
  // whatever the current position.
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    Data = m->Memory();
    Size = m->Size();
    return;
  }
  copy_ = std::make_unique<TMemoryStream>();
  stream.SetPosition(0);
  copy_->LoadFromStream(stream);
  Data = copy_->Memory();
  Size = copy_->Size();
}

void TInSPIAbleFromStream::ReadHeader(Byte* buffer, Int64 count) {
  // Copies no more than there is; the rest of the buffer keeps the caller's zeros.
  if (Data && Size > 0) std::memcpy(buffer, Data, static_cast<size_t>(std::min(count, Size)));
}

// A plug-in's length is 32 bits: data beyond that cannot be handed over.
bool TInSPIAbleFromStream::HasDataAt(Int64 offset) const {
  // The first test also rejects an offset at or beyond the end: 100 bytes at offset 100 leave
  // nothing to decode.
  return Size - offset > 0 && Size - offset <= INT_MAX;
}

Integer TInSPIAbleFromStream::GetPictureInfo(TInSPI* spi, Int64 offset, SusiePictureInfo* info) {
  // The flag 1 says that the first argument is the data itself and the second its length, here
  // what remains after the offset.
  return spi->GetPictureInfo(reinterpret_cast<const char*>(Data + offset),
                             static_cast<Integer>(Size - offset), 1, info);
}

Integer TInSPIAbleFromStream::GetPreview(TInSPI* spi, Int64 offset, void** info, void** bits) {
  return spi->GetPreview(reinterpret_cast<const char*>(Data + offset), static_cast<Integer>(Size - offset), 1,
                         info, bits, SusieProgressCallback, reinterpret_cast<intptr_t>(this));
}

Integer TInSPIAbleFromStream::GetPicture(TInSPI* spi, Int64 offset, void** info, void** bits) {
  return spi->GetPicture(reinterpret_cast<const char*>(Data + offset), static_cast<Integer>(Size - offset), 1,
                         info, bits, SusieProgressCallback, reinterpret_cast<intptr_t>(this));
}

// Called by the plug-in during a preview or picture call: returning 0 lets it go on, 1 asks it to
// stop.
extern "C" int32_t SusieProgressCallback(int32_t num, int32_t denom, intptr_t data) {
  auto* run = reinterpret_cast<TInSPIAbleData*>(data);
  if (!run || !run->OnProgress) return 0;
  // Nothing may unwind through the plug-in's frames: an abort asks it to stop, any other error too, and
  // that error is raised once the plug-in has returned.
  try {
    // Maps the plug-in's progress to 2..99: 0 of 10 gives 2, 10 of 10 gives 97 + 2 = 99. Seeking
    // reports 1 and the ending 100, so the bar does not run backwards within an attempt.
    const Integer percent = MulDiv(num, 97, denom) + 2;
    // A count beyond its total would wrap in a Byte without the clamp.
    run->Report(psRunning, static_cast<Byte>(std::clamp(percent, 0, 255)), false, "");
    return 0;
  } catch (const EAbort&) {
    // An abort is not stored, so what follows depends on the result the plug-in returns.
    return 1;
  } catch (...) {
    // The first error is kept, even if the plug-in goes on calling.
    if (!run->PendingError) run->PendingError = std::current_exception();
    return 1;
  }
}

// ---- TSPIGraphic ----

TSPIGraphic::~TSPIGraphic() { FreeImage(); }

// Dropping the run frees the plug-in's blocks. The cached size and palette describe those blocks,
// so they have to go at the same time.
void TSPIGraphic::FreeImage() {
  run_.reset();
  palette_.reset();
  infoValid_ = false;
}

// The old picture is released before the new one is read, so a failed load leaves the graphic
// empty.
void TSPIGraphic::LoadFromFile(const std::string& fileName) {
  FreeImage();
  run_ = std::make_unique<TInSPIAbleFromFile>(this, fileName);
  LoadData();
}

void TSPIGraphic::LoadFromStream(TStream& stream) { LoadFromStreamWithName(stream, ""); }

void TSPIGraphic::LoadFromStreamWithName(TStream& stream, const std::string& name) {
  FreeImage();
  run_ = std::make_unique<TInSPIAbleFromStream>(this, name, stream);
  LoadData();
}

void TSPIGraphic::LoadData() {
  try {
    // The handler is copied into the run before Load, which already reports progress at its start.
    run_->OnProgress = OnProgress;
    run_->Load();
    // Turns a search without success, which Load does not raise itself, into EInvalidGraphic.
    if (!run_->HBInfo || !run_->HBm) CouldNotDecode();
  } catch (...) {
    FreeImage();
    throw;
  }
  Changed(this);
}

bool TSPIGraphic::GetEmpty() const { return !run_ || !run_->HBInfo || !run_->HBm; }

// Fills info_ and palette_ on first use, so each method that reads them calls this first. An empty
// graphic is cached too, with zero sizes and no palette; FreeImage makes the cache invalid again.
void TSPIGraphic::UpdateInfo() const {
  if (infoValid_) return;
  info_ = {};
  palette_.reset();
  if (!GetEmpty() && CheckPluginDib(run_->HBInfo, run_->HBm, info_)) {
    std::vector<TPaletteEntry> entries(static_cast<size_t>(info_.Colors));
    const Byte* table = static_cast<const Byte*>(run_->HBInfo) + 40;
    // The colour table follows the 40-byte header as blue, green, red and an unused byte, while
    // palette entries start with red.
    for (Integer i = 0; i < info_.Colors; ++i)
      entries[static_cast<size_t>(i)] = {table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
    if (info_.Colors > 0) palette_.reset(CreatePalette(entries));
  }
  infoValid_ = true;
}

Integer TSPIGraphic::GetWidth() const {
  UpdateInfo();
  return info_.Width;
}

Integer TSPIGraphic::GetHeight() const {
  UpdateInfo();
  return info_.Height;
}

HPALETTE TSPIGraphic::GetPalette() const {
  UpdateInfo();
  return palette_.get();
}

bool TSPIGraphic::FourBit() const {
  UpdateInfo();
  return info_.FourBit;
}

void TSPIGraphic::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty()) return;
  UpdateInfo();
  HDC dc = canvas.Handle();
  HPALETTE old = nullptr;
  if (palette_) {
    // The palette is selected as a background palette and has to be realized before the pixels are
    // drawn; the old one goes back at the end, so that the DC does not keep a handle this object
    // may delete.
    old = SelectPalette(dc, palette_.get(), true);
    RealizePalette(dc);
  }
  // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining them, which
  // would spoil colours.
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0, info_.Width,
                info_.Height < 0 ? -info_.Height : info_.Height, run_->GetBits(), run_->GetInfo(),
                DIB_RGB_COLORS, canvas.CopyMode);
  SetStretchBltMode(dc, oldMode);
  if (palette_) SelectPalette(dc, old, true);
}

// Writes a complete BMP file: a 14-byte file header, then the two blocks. An empty graphic writes
// nothing.
void TSPIGraphic::SaveToStream(TStream& stream) {
  UpdateInfo();
  if (GetEmpty()) return;
  Byte fh[14] = {'B', 'M'};
  WriteLe<DWORD>(fh + 2, static_cast<DWORD>(info_.HeaderSize + info_.ImageSize + 14));
  // The pixels start after both headers and the colour table: with 256 colours at 14 + 40 + 1024 =
  // 1078.
  WriteLe<DWORD>(fh + 10, static_cast<DWORD>(info_.HeaderSize + 14));
  stream.WriteBuffer(fh, sizeof fh);
  stream.WriteBuffer(run_->HBInfo, info_.HeaderSize);
  stream.WriteBuffer(run_->HBm, info_.ImageSize);
}

// Hands the picture over as a bitmap and leaves this graphic empty. It goes by way of BMP bytes in
// memory, so the bitmap's own reader does the conversion.
std::unique_ptr<TBitmap> TSPIGraphic::MoveToGraphic() {
  auto b = std::make_unique<TBitmap>();
  {
    TMemoryStream m;
    SaveToStream(m);
    const bool fourBit = FourBit();
    // A copy is needed because palette_ keeps its own handle, which FreeImage deletes.
    TPaletteHandle palette(CopyPalette(GetPalette()));
    run_.reset();  // the plug-in's blocks go as soon as the BMP image exists
    m.SetPosition(0);
    b->LoadFromStream(m);
    // The bitmap takes over the copy here; in the other case the local handle deletes it.
    if (fourBit && palette) b->SetPalette(palette.release());
  }
  FreeImage();
  return b;
}

// ---- TSPIBitmap ----

TSPIBitmap::TSPIBitmap() = default;

// Each attempt sends its own ending; these are held back so that listeners get a single one, from
// Finish.
void TSPIBitmap::ForwardProgress(TObject* sender, TProgressStage stage, Byte percent, bool redraw,
                                 const TRect& r, const std::string& msg) {
  if (stage != psEnding) Progress(sender, stage, percent, redraw, r, msg);
}

void TSPIBitmap::Finish() {
  Progress(this, psEnding, 100, true, TRect{0, 0, Width(), Height()}, "Loaded Graphic");
}

namespace {
bool IsBmpName(const std::string& name) { return UpperCase(SpiFileExtension(name)) == ".BMP"; }
}  // namespace

// Tries both readers and keeps the first that succeeds. An Exception from a reader only leads to
// the next attempt; if both fail, AssignLoadedGraphic receives null and raises the error.
void TSPIBitmap::LoadEither(bool bmpFirst, const std::function<void(TGraphic&, bool plain)>& load,
                            const std::function<void()>& rewind) {
  struct Ending {
    TSPIBitmap* b;
    ~Ending() {
      try {
        b->Finish();
      } catch (...) {
      }
    }
  } ending{this};
  // Declared after ending, whose destructor therefore runs later, when the new picture is assigned
  // and Finish can report its size.
  std::unique_ptr<TGraphic> result;
  for (int attempt = 0; attempt < 2 && !result; ++attempt) {
    // With bmpFirst the attempts are plain, then plug-in; without it both comparisons turn round
    // and the plug-ins go first.
    const bool plain = (attempt == 0) == bmpFirst;
    std::unique_ptr<TGraphic> g;
    if (plain)
      g = std::make_unique<TBitmap>();
    else
      g = std::make_unique<TSPIGraphic>();
    g->OnProgress = [this](TObject* s, TProgressStage st, Byte p, bool rd, const TRect& r,
                           const std::string& m) { ForwardProgress(s, st, p, rd, r, m); };
    try {
      load(*g, plain);
      result = std::move(g);
    } catch (const Exception&) {
      // The failed reader may have consumed part of the stream, so the next one needs the old
      // position back.
      if (rewind) rewind();
    }
  }
  AssignLoadedGraphic(std::move(result));
}

void TSPIBitmap::LoadFromFile(const std::string& fileName) {
  LoadEither(IsBmpName(fileName), [&](TGraphic& g, bool) { g.LoadFromFile(fileName); });
}

void TSPIBitmap::LoadFromStream(TStream& stream) { LoadFromStreamWithName(stream, ""); }

void TSPIBitmap::LoadFromStreamWithName(TStream& stream, const std::string& name) {
  // Taken before either reader moves the stream, and restored after a failed attempt.
  const Int64 start = stream.Position();
  LoadEither(
      IsBmpName(name),
      [&](TGraphic& g, bool plain) {
        if (plain)
          g.LoadFromStream(stream);
        else
          static_cast<TSPIGraphic&>(g).LoadFromStreamWithName(stream, name);
      },
      [&] { stream.SetPosition(start); });
}

// A plug-in picture is moved, which frees its blocks early; a plain bitmap is assigned directly.
// TBitmap::Assign is named in full to bypass this class's own override.
void TSPIBitmap::AssignLoadedGraphic(std::unique_ptr<TGraphic> graphic) {
  if (!graphic) CouldNotDecode();
  if (auto* s = dynamic_cast<TSPIGraphic*>(graphic.get())) {
    std::unique_ptr<TBitmap> b = s->MoveToGraphic();
    TBitmap::Assign(b.get());
    return;
  }
  TBitmap::Assign(graphic.get());
}

// Unlike MoveToGraphic this leaves the source intact: its BMP bytes are written to memory and read
// back into a temporary bitmap.
void TSPIBitmap::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TSPIGraphic*>(source)) {
    TBitmap b;
    TMemoryStream m;
    s->SaveToStream(m);
    m.SetPosition(0);
    b.LoadFromStream(m);
    TBitmap::Assign(&b);
    // The source keeps its palette, so this bitmap gets a copy. As in MoveToGraphic, it is set
    // only for 4-bit pictures.
    if (s->FourBit() && s->GetPalette()) SetPalette(CopyPalette(s->GetPalette()));
    return;
  }
  TBitmap::Assign(source);
}

void InitializeSPIBmpUnit() { TSPIs::SetGraphicClass(GraphicClassOf<TSPIBitmap>()); }

void FinalizeSPIBmpUnit() { TPicture::UnregisterGraphicClass<TSPIBitmap>(); }
