/*
 * Reads a compound document by pulling named streams out of it, inflating them in memory and
 * turning the results into a page bitmap and a layer table. ReadPmdDocument drives the path:
 * ReadStorageStream fetches the raw bytes, UnpackPmdPreview or UnpackPmdStream inflates them, and
 * the settings text then gives the page height. That height, converted to pixels, sets the scale
 * that brings layer positions and sizes to the preview's size. Claimed lengths are checked before
 * the output is allocated, and results stay in local variables until the whole document has been
 * read.
 */
#include "common/PmdDocument.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Files.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/graphics/PixelLimit.h"

namespace {
struct TPaperRow {
  Integer code;
  const char* display;
  const char* codeName;
  Integer width, height;
};
constexpr TPaperRow kPapers[] = {
    {9, "A4 210x297mm", "DMPAPER_A4", 210, 297},
    {11, "A5 148x210mm", "DMPAPER_A5", 148, 210},
    {13, "B5 182x257mm", "DMPAPER_B5", 182, 257},
    {43, "はがき 100x148mm", "DMPAPER_JAPANESE_POSTCARD", 100, 148},
    {78, "A5横 210x148mm", "DMPAPER_A5_ROTATED", 210, 148},
    {82, "はがき横 148x100mm", "DMPAPER_DBL_JAPANESE_POSTCARD_ROTATED", 148, 100},
};
// Has no row in kPapers because its size comes from the caller. It is also the last code that
// PmdPageHeightMm tries.
constexpr Integer kUserPaper = 256;

// Hexadecimal values may carry a C prefix, which is swapped for the Pascal one before conversion:
// "0x1F" becomes "$1F" and reads as 31. A missing key or text that is no number gives def.
Integer IniInteger(const TIniDocument& d, const std::string& key, Integer def) {
  const std::optional<std::string> v = d.Get(pmd::kSection, key);
  if (!v) return def;
  const std::string& s = *v;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    return StrToIntDef(std::string("$").append(s, 2), def);
  return StrToIntDef(s, def);
}
}  // namespace

void PaperSizeInfo(Integer code, TPaperSize& info) {
  for (const TPaperRow& r : kPapers)
    if (r.code == code) {
      info = {r.display, r.codeName, r.width, r.height};
      return;
    }
  if (code == kUserPaper) {
    info.DisplayName = "ユーザー定義";
    info.CodeName = "DMPAPER_USER";
    return;
  }
  // An unknown code clears the whole record, so nothing of an earlier lookup stays in it.
  info = {};
}

// The fraction is cut off, not rounded: 297 mm gives 1122.66 and so 1122 pixels.
Integer MmToPixels(Integer mm) { return TruncInt(static_cast<Extended>(mm) * 3.78L); }

// Three zeros before at least one digit guarantee four characters to cut from the end: 7 gives
// "0007" and 102 gives "0102". Numbers above 9999 would lose their leading digits.
std::string IndexedKey(const std::string& name, Integer number) {
  const std::string digits = "000" + std::to_string(number);
  return name + digits.substr(digits.size() - 4);
}

std::string ReadStorageStream(TStgManager& manager, const std::string& name) {
  if (!manager.OpenStream(name)) throw EPmdError("missing stream " + name);
  TStrmObject* s = manager.CurrentStream();
  s->SetPosition(0);
  std::string bytes(static_cast<size_t>(s->Size()), '\0');
  s->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return bytes;
}

namespace {
// Up to `want` bytes of the stream's start, inflated (fewer when the stream is shorter or damaged).
std::string InflatedStart(const std::string& packed, size_t want) {
  std::string out(want, '\0');
  z_stream z{};
  // With four bytes or fewer there is nothing after the length prefix. The size is tested before
  // inflateInit, so this return leaves no inflate state to free.
  if (packed.size() <= 4 || inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + 4));
  z.avail_in = static_cast<uInt>(std::min<size_t>(packed.size() - 4, UINT_MAX));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(want);
  int r = Z_OK;
  while (z.avail_out > 0 && r == Z_OK) r = inflate(&z, Z_NO_FLUSH);
  // avail_out is the part left unfilled, so the text shrinks to the bytes really produced; callers
  // must check its size before reading fields.
  out.resize(want - z.avail_out);
  inflateEnd(&z);
  return out;
}
}  // namespace

std::string UnpackPmdPreview(const std::string& packed) {
  // Room for the file header, the largest info header, colour masks and 256 four-byte colours,
  // 1174 bytes in all. The length prefix plays no part yet, as it is the claim to be checked.
  const std::string head = InflatedStart(packed, 14 + 124 + 12 + 1024);
  const auto* h = reinterpret_cast<const Byte*>(head.data());
  if (head.size() < 14 + 12 || ReadLe<Word>(h) != 0x4D42) throw EPmdError("preview is not a bitmap");
  const DWORD hsize = ReadLe<DWORD>(h + 14);
  Int64 width = 0, height = 0, bits = 0, compression = 0;
  // The old 12-byte header holds width and height as unsigned 16-bit values, so its fields sit at
  // other offsets than in the later headers.
  if (hsize == 12) {
    width = ReadLe<Word>(h + 18);
    height = ReadLe<Word>(h + 20);
    bits = ReadLe<Word>(h + 24);
  } else if (head.size() >= 14 + 40) {
    width = ReadLe<Integer>(h + 18);
    // A negative height marks rows stored top-down. Widening to 64 bits before abs keeps the
    // lowest 32-bit value from overflowing.
    height = std::abs(Int64{ReadLe<Integer>(h + 22)});
    bits = ReadLe<Word>(h + 28);
    compression = ReadLe<DWORD>(h + 30);
  } else {
    throw EPmdError("preview is not a bitmap");
  }
  if (bits < 1 || bits > 32 || !zk::WithinPixelLimit(width, height))
    throw EPmdError(zk::kImageTooLargeMessage);
  // The rows, twice over for run-length codes (absolute runs and line ends cost a little more than the
  // pixels), and a header with its colours before them; the file's own header may put the rows further.
  Int64 rows = BytesPerScanline(width, bits) * height;
  if (compression == 1 || compression == 2) rows = 2 * rows + 4 * height;
  const Int64 offBits = ReadLe<DWORD>(h + 10);
  // For 1000 x 1000 pixels at 24 bits the rows take 3,000,000 bytes; with offBits at 54 the 1174
  // header bytes are the larger start, so the limit is 3,001,174. The general cap still applies
  // when a header describes more.
  const Int64 limit =
      std::min<Int64>(pmd::kMaxUnpackedBytes, std::max<Int64>(offBits, 14 + 124 + 12 + 1024) + rows);
  return UnpackPmdStream(packed, limit);
}

std::string UnpackPmdStream(const std::string& packed, Int64 limit) {
  if (packed.size() < 4) throw EPmdError("stream without its length");
  const Cardinal length = ReadLe<Cardinal>(reinterpret_cast<const Byte*>(packed.data()));
  if (length > limit) throw EPmdError("length beyond the limit");
  // Deflate packs at most 1032 bytes into one: a longer claim cannot be backed by the data.
  if (length / 1032 > packed.size()) throw EPmdError("length beyond what the data can hold");
  std::string out(length, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EPmdError("zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + 4));
  z.avail_in = static_cast<uInt>(std::min<size_t>(packed.size() - 4, UINT_MAX));
  // In pieces, so that a stop request is seen within one piece of a large stream.
  constexpr size_t kPiece = size_t{4} << 20;
  Bytef* const end = reinterpret_cast<Bytef*>(out.data()) + length;
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  int r = Z_OK;
  // A length of 0 skips the loop and returns an empty text. Input that runs out early makes
  // inflate return something other than Z_OK, which ends the loop with the output incomplete.
  while (z.next_out < end && r == Z_OK) {
    if (StopRequestRaised()) {
      // The inflate state is freed first, because an exception from CheckStopRequest would skip
      // the inflateEnd below.
      inflateEnd(&z);
      CheckStopRequest();
    }
    z.avail_out = static_cast<uInt>(std::min<size_t>(kPiece, static_cast<size_t>(end - z.next_out)));
    r = inflate(&z, Z_NO_FLUSH);
  }
  const bool complete = z.next_out == end;
  inflateEnd(&z);
  // Exactly the length: anything short is damage.
  if (!complete || (r != Z_OK && r != Z_STREAM_END)) throw EPmdError("bad zlib data");
  return out;
}

void ExtractStorageStream(TStgManager& manager, const std::string& name, const std::string& target) {
  const std::string raw = ReadStorageStream(manager, name);
  const std::string ext = UpperCase(ExtractFileExt(target));
  // The target's extension decides, in any letter case, not the stream's name. Unpacking comes
  // before the write, so damaged data raises while the target is still untouched.
  const std::string bytes = (ext == ".JPG" || ext == ".JPEG") ? raw : UnpackPmdStream(raw);
  if (!WriteFileAtomic(target, bytes)) throw EPmdError("cannot write " + target);
}

Integer PmdPageHeightMm(const TIniDocument& settings) {
  const Integer version = IniInteger(settings, "SaveVer", 1);
  // Only versions 1 and 2 pass on to the paper name: 3 gives 2, and 0 wraps to the largest
  // unsigned value, so both read the height directly in millimetres.
  if (static_cast<Cardinal>(version - 1) > 1) return IniInteger(settings, "PaperSizeHeight", 297);
  const std::string codeName = settings.Get(pmd::kSection, "PaperSizeNumber").value_or("DMPAPER_A4");
  if (codeName == "DMPAPER_USER") return IniInteger(settings, "PaperSizeUserHeight", 0);
  // Searches the paper table backwards, from name to code: "DMPAPER_B5" matches at code 13 and
  // gives 257. A name that matches nothing falls back to the A4 height below.
  for (Integer code = 0; code <= kUserPaper; ++code) {
    TPaperSize p;
    PaperSizeInfo(code, p);
    if (p.CodeName == codeName) return p.HeightMm;
  }
  return 297;
}

namespace {
// The inflated preview read once from front to back: the pages behind the reader go back to the system
// as it moves on, so the inflated file and the bitmap made from it are not both whole at once. The
// headers at the front stay, as the reader may seek back to them.
class TConsumedMemoryStream : public TReadOnlyMemoryStream {
 public:
  // The text is taken non-const because reading uses up its contents. It must outlive the stream,
  // and its bytes must not be relied on afterwards.
  explicit TConsumedMemoryStream(std::string& bytes)
      : TReadOnlyMemoryStream(bytes.data(), static_cast<Int64>(bytes.size())),
        data_(reinterpret_cast<Byte*>(bytes.data())) {}
  Int64 Read(void* buffer, Int64 count) override {
    const Int64 n = TReadOnlyMemoryStream::Read(buffer, count);
    const Int64 at = Position() - kKeep;
    // The first release comes when the position reaches 6 MiB and drops the bytes from 1 to 5 MiB;
    // the last MiB behind the reader stays. Seeking back into the dropped range would not find the
    // original data.
    if (at - released_ >= kStep) {
      DiscardMemoryPages(data_, static_cast<size_t>(released_), static_cast<size_t>(at));
      released_ = at;
    }
    return n;
  }

 private:
  static constexpr Int64 kKeep = Int64{1} << 20, kStep = Int64{4} << 20;
  Byte* data_;
  Int64 released_ = kKeep;
};
}  // namespace

void ReadPmdDocument(const std::string& path, TBitmap& preview, TPmdLayers& layers) {
  TStgManager manager;
  if (!manager.OpenRoot(path)) throw EPmdError("not a document");
  // The preview and the settings are unpacked in memory: no cache file is written or shared.
  std::string bmp = UnpackPmdPreview(ReadStorageStream(manager, pmd::kPreviewStream));
  const std::string ini =
      UnpackPmdStream(ReadStorageStream(manager, pmd::kSettingsStream), pmd::kMaxSettingsBytes);
  TBitmap page;
  {
    TConsumedMemoryStream bmpStream(bmp);
    page.LoadFromStream(bmpStream);
  }
  // Swapping with an empty text frees the buffer at once, where clear() would keep its capacity.
  // The stream over it is already gone, as its block has closed.
  std::string().swap(bmp);
  if (page.Empty()) throw EPmdError("empty preview");
  const TIniDocument settings(ini);
  const Integer pixels = MmToPixels(PmdPageHeightMm(settings));
  if (pixels == 0) throw EPmdError("page height of 0 pixels");
  // An A4 page is 1122 pixels high, so a preview of 561 rows gives a scale of 0.5, and a stored
  // ImgX of 301 becomes 150.
  const double scale = static_cast<double>(static_cast<Extended>(page.Height()) / pixels);

  TPmdLayers next = layers;
  for (TPmdLayer& l : next) l.Existence = 0;
  for (Integer n = 0; n < pmd::kLayerSlots; ++n) {
    TPmdLayer& l = next[static_cast<size_t>(n)];
    l.Existence = IniInteger(settings, IndexedKey("Existence", n), 0);
    l.Position = 0;
    // Slot 0 is read whatever its Existence says; other slots need exactly 1. A skipped slot keeps
    // the remaining fields it had in the caller's table.
    if (n != 0 && l.Existence != 1) continue;
    auto scaled = [&](const char* key) {
      return TruncInt(IniInteger(settings, IndexedKey(key, n), 0) * Extended{scale});
    };
    l.LayerType = IniInteger(settings, IndexedKey("LayerType", n), 0);
    l.X = scaled("ImgX");
    l.Y = scaled("ImgY");
    l.Width = scaled("ImgW");
    l.Height = scaled("ImgH");
    l.Position = IniInteger(settings, IndexedKey("ImgPosition", n), 0);
    l.ContentType = IniInteger(settings, IndexedKey("CgType", n), 0);
    l.MetaData = IniInteger(settings, IndexedKey("MetaData", n), 0);
    l.PngFlag = IniInteger(settings, IndexedKey("HsPng", n), 0);
    l.GifFlag = IniInteger(settings, IndexedKey("HsGif", n), 0);
  }
  // Both results are handed over after the last step that can reject the document, which keeps the
  // caller's old pair intact on failure.
  preview.Exchange(page);
  layers = next;
}
