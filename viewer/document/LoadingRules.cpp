// The loading rules that need no window.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/pngimage/pngimage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Streams.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/document/Document.h"
#include "viewer/document/Loading.h"

// The JPEG flag is tested first and wins if both flags are set. With neither set, the work bitmap
// counts as the holder.
TImageHolderKind CurrentHolder(const TDocument& doc) {
  if (doc.HoldsJpeg) return ihkJpeg;
  if (doc.HoldsBig) return ihkBigBitmap;
  return ihkBitmap;
}

// Both sizes are cleared first, so a holder that has not been created gives 0 by 0 instead of a
// null access.
void CurrentImageSize(const TDocument& doc, Integer& width, Integer& height) {
  width = height = 0;
  const TGraphic* g = nullptr;
  switch (CurrentHolder(doc)) {
    case ihkJpeg:
      g = doc.JpegHolder.get();
      break;
    case ihkBigBitmap:
      g = doc.BigImage.get();
      break;
    case ihkBitmap:
      g = doc.WorkBitmap.get();
      break;
  }
  if (!g) return;
  width = g->Width();
  height = g->Height();
}

std::unique_ptr<TJPEGImage> NewJpegHolder() {
  auto j = std::make_unique<TJPEGImage>();
  j->Performance = jpBestSpeed;
  return j;
}

std::unique_ptr<TBigBitmap> NewBigImage() {
  auto b = std::make_unique<TBigBitmap>();
  b->SetPixelFormat(bbpf24bit);
  b->SetDrawMode(bbdmSampledTiles);
  return b;
}

namespace {
constexpr Integer kFirstZooms[] = {75, 50, 33, 25, 16, 8};

// The scaled size is truncated and must be strictly smaller than the space: 1000 pixels at 75 %
// give 750, which fits in 751 but not in 750. Multiplying as Extended keeps a large side times the
// zoom from overflowing Integer.
bool FitsAt(Integer w, Integer h, Integer zoom, Integer availW, Integer availH) {
  return Trunc(static_cast<Extended>(w) * zoom / 100) < availW &&
         Trunc(static_cast<Extended>(h) * zoom / 100) < availH;
}
}  // namespace

// The steps must stay in falling order, because the first one that fits is returned and has to be
// the largest. A 4000 x 3000 picture with 1900 x 1000 available fails at 100, 75 and 50, then fits
// at 33 as 1320 x 990.
Integer ChooseFirstZoom(Integer width, Integer height, Integer availableWidth, Integer availableHeight) {
  if (FitsAt(width, height, 100, availableWidth, availableHeight)) return 100;
  for (Integer z : kFirstZooms)
    if (FitsAt(width, height, z, availableWidth, availableHeight)) return z;
  // The last step is returned untested, so a very large picture can still exceed the available
  // area.
  return 4;
}

// Unlike FitsAt, a side that exactly reaches the limit still passes here.
bool FitsWindowAtZoom(Integer width, Integer height, Integer zoom) {
  return Trunc(static_cast<Extended>(width) * zoom / 100) <= kMaxClientExtent &&
         Trunc(static_cast<Extended>(height) * zoom / 100) <= kMaxClientExtent;
}

// Covers just the values ChooseFirstZoom can return; 100 and anything else fall to the 100 % item.
TMenuId FirstZoomItem(Integer zoom) {
  switch (zoom) {
    case 75:
      return mi::N751;
    case 50:
      return mi::N501;
    case 33:
      return mi::N331;
    case 25:
      return mi::N251;
    case 16:
      return mi::N161;
    case 8:
      return mi::N81;
    case 4:
      return mi::N41;
    default:
      return mi::N1001;
  }
}

// DeleteRangeImageFile deletes on the strength of this answer, so both the folder and the start of
// the name must match. The name is cut by characters, not bytes, to the prefix's length.
bool IsRangeTempFile(const std::string& path) {
  const TZelkorFolders& f = Folders();
  // With no temp folder set, the comparison would shrink to the prefix alone and a bare file name
  // could match.
  if (f.TempFolder.empty()) return false;
  std::string name = ExtractFileName(path);
  return ExtractFilePath(path) + Utf8Left(name, Utf8Length(zk::kRangePrefix)) ==
         f.TempFolder + zk::kRangePrefix;
}

// The comparison is exact, so the caller passes the extension in upper case and with its dot.
bool IsBuiltInImageExtension(const std::string& upperExt) {
  static const char* const kExts[] = {".BMP", ".JPG", ".JPEG", ".JPE", ".MAG", ".ICO",
                                      ".WMF", ".EMF", ".PMD",  ".PNG", ".GIF", ".JFIF"};
  return std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return upperExt == e; });
}

// Returns 0 when the file cannot be read or is too short for even the small header. The buffer
// starts zeroed, so fields past the end of a short file read as 0.
Integer GetBmpBitDepth(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Byte buf[14 + 40] = {};
  if (!in.read(reinterpret_cast<char*>(buf), sizeof buf)) {
    // A core header needs only 14 + 12 bytes.
    if (in.gcount() < 14 + 12) return 0;
  }
  const Byte* info = buf + 14;
  // The size is stored little-endian: bytes 28 00 00 00 (hex) give 40. The top byte is widened
  // before its shift so that it cannot run into the sign bit of an int.
  const DWORD headerSize = info[0] | info[1] << 8 | info[2] << 16 | static_cast<DWORD>(info[3]) << 24;
  // The 12-byte core header has 16-bit width and height, which puts its bit count at offset 10
  // rather than 14.
  if (headerSize == 12) return info[10] | info[11] << 8;
  return info[14] | info[15] << 8;
}

// Among entries of exactly this size the greatest depth wins, and at equal depth a later PNG entry
// replaces the earlier choice. Depths 8, 32 and 32 with the last marked PNG select Icon0, then
// Icon1, then Icon2. The result is empty when nothing matches.
std::string PickIconEntry(const std::string& iconFolder, Integer size) {
  TIniFile ini(iconFolder + "icon.ini");
  const Integer count = ini.ReadInteger("Info", "IconCount", 0);
  Integer bestDepth = 0;
  std::string result;
  for (Integer i = 0; i < count; ++i) {
    const std::string section = "Icon" + std::to_string(i);
    const Integer bpp = ini.ReadInteger(section, "Bpp", 0);
    const Integer w = ini.ReadInteger(section, "Width", 0);
    const Integer h = ini.ReadInteger(section, "Height", 0);
    const Integer png = ini.ReadInteger(section, "IsPNG", 0);
    // Equal depth must pass this test, or the PNG preference below would never apply.
    if (w != size || h != size || bpp < bestDepth) continue;
    if (bpp > bestDepth) {
      bestDepth = bpp;
      result = iconFolder + section + ".bmp";
    } else if (png == 1) {
      result = iconFolder + section + ".bmp";
    }
  }
  return result;
}

// Sizes are tried from the largest down, so size outranks colour depth. The fallback name is
// returned without checking that the file exists.
std::string ChooseIconBitmap(const std::string& iconFolder) {
  for (Integer size : {256, 128, 64, 48, 32, 24, 16}) {
    std::string s = PickIconEntry(iconFolder, size);
    if (!s.empty()) return s;
  }
  return iconFolder + "Icon0.bmp";
}

// Drops the first four characters of the stem: "Icon12.bmp" gives "12" and so 12. A shorter stem
// or a rest that is not a number gives 0.
Integer IconNumberOf(const std::string& iconBitmap) {
  std::string stem = ChangeFileExt(ExtractFileName(iconBitmap), "");
  if (Utf8Length(stem) <= 4) return 0;
  return StrToIntDef(stem.substr(Utf8Left(stem, 4).size()), 0);
}

std::string ReadAiPromptText(const std::string& path) {
  if (!FileExistsLongPath(path) || UpperCase(ExtractExtensionW(path)) != ".PNG") return {};
  TPNGObject png;
  {
    // The text chunks only: the pixels were decoded by the load itself.
    TFileStream stream(path, fmOpenRead);
    png.LoadTextChunksFromStream(stream);
  }
  std::string result;
  const TPNGList& chunks = png.Chunks();
  for (Integer i = 0; i < chunks.Count(); ++i) {
    auto* text = dynamic_cast<TChunktEXt*>(chunks.GetChunk(i));
    if (!text) continue;
    const std::string key = LowerCase(text->Keyword);
    // The keyword was lowered above, so its case does not matter. The loop runs on after a match,
    // so the last matching chunk supplies the text.
    if (key == "parameters" || key == "prompt" || key == "workflow" || key == "naifu" ||
        key == "novelai_metadata")
      result = text->Text;
  }
  return result;
}

Int64 MaxImageBytes() {
  // A file can claim any size its header holds; allocating beyond what the machine has would end in the
  // out-of-memory killer instead of an error.
  constexpr Int64 kCap = Int64{1} << 32;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kCap;
  // Half the physical memory, at most 4 GiB: a machine with 4 GiB allows 2 GiB, and from 8 GiB up
  // the cap decides. Widening before the multiplication keeps the product from overflowing a
  // 32-bit long.
  return std::min(kCap, static_cast<Int64>(pages) * pageSize / 2);
}

// An overflow or a negative side gives the largest UInt64, so a comparison with any lower limit
// rejects the picture. The sign is tested first because the casts would turn a negative value into
// a huge positive one.
UInt64 Picture24Bytes(Integer w, Integer h) {
  UInt64 total = 0;
  if (w < 0 || h < 0 ||
      !CheckedMul(static_cast<UInt64>(BytesPerScanline(w, 24)), static_cast<UInt64>(h), total))
    return ~UInt64{0};
  return total;
}

// The floor is 192 MiB: a shown picture of 50 MiB still gives 192 MiB, one of 300 MiB gives 300
// MiB.
UInt64 AheadBudget(UInt64 shownBytes) { return std::max(shownBytes, UInt64{192} << 20); }
