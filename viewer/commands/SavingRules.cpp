// Saving and clipboard rules without a window.
#include "viewer/commands/SavingRules.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "common/WorkFiles.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"

namespace {
// Computes names, filter indexes, captions and checksums from the arguments alone; only
// DetectBitmapChange touches files, where it keeps the last size and checksum between calls. For a
// new name, GeneratedFileName gives the base, NameWithClipboardText may extend it, and
// NextNameCounter moves the number after the save. The savable types are defined in
// SaveFilterIndexOfExt, on which IsSaveExtension rests, so a new type also needs its entry in
// SaveFilterIndexToExt.
constexpr const char* kNewFile = "新規ファイル";
constexpr const char* kInvalidChars = "\\/:*?\"<>|";
constexpr const char* kClipTextTooLong = "クリップボードの文字が長すぎます。使用出来ません。";

// The precision sets a least number of digits and cuts nothing: 7 with 3 digits gives "007", 1234
// gives "1234".
std::string Padded(Integer value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*d", digits, value);
  return buf;
}
}  // namespace

// The result has no extension; the caller adds it. In the format strings "nn" is the minutes, as
// "MM" is the month. In mode 9 the prefix "img" with count 7 gives "img007", and an unknown mode
// gives the fixed name.
std::string GeneratedFileName(Integer mode, TDateTime now, const std::string& inc3, Integer count3,
                              const std::string& inc5, Integer count5) {
  const TDateParts t = DecodeDateTime(now);
  const std::string date = Padded(t.Year, 4) + "年" + Padded(t.Month, 2) + "月" + Padded(t.Day, 2) + "日";
  const std::string time = Padded(t.Hour, 2) + "時" + Padded(t.Minute, 2) + "分";
  switch (mode) {
    case 1:
      return FormatDateTime("yyyyMMdd", now);
    case 2:
      return FormatDateTime("yyyyMMddhhnn", now);
    case 3:
      return FormatDateTime("yyyyMMddhhnnss", now);
    case 4:
      return FormatDateTime("yyyyMMdd_hhnn", now);
    case 5:
      return FormatDateTime("yyyyMMdd_hhnn_ss", now);
    case 6:
      return date;
    case 7:
      return date + time;
    case 8:
      return date + time + Padded(t.Second, 2) + "秒";
    case 9:
      return inc3 + Padded(count3, 3);
    case 10:
      return inc5 + Padded(count5, 5);
    default:
      return kNewFile;
  }
}

Integer NextNameCounter(Integer count, Integer limit) {
  // Widened to 64 bits so that adding one to the largest Integer cannot overflow. With limit 999,
  // 998 gives 999 and 999 gives 1.
  const Int64 next = Int64{count} + 1;
  return next > limit ? 1 : static_cast<Integer>(next);
}

bool IsValidFileNameText(const std::string& text) {
  return text.find_first_of(kInvalidChars) == std::string::npos;
}

std::string ReplaceInvalidFileNameChars(const std::string& text) {
  std::string out = text;
  // strchr also finds the terminating zero of the list, so the second test keeps a zero byte from
  // being replaced. Bytes of multi-byte UTF-8 characters are above 127 and match nothing in the
  // list.
  for (char& c : out)
    if (std::strchr(kInvalidChars, c) && c) c = '_';
  return out;
}

bool HasNoControlChars(const std::string& text) {
  // Read as unsigned, because UTF-8 bytes above 127 could be negative as plain char and would then
  // count as control characters.
  for (unsigned char c : text)
    if (c < 32 || c == 127) return false;
  return true;
}

bool IsSaveExtension(const std::string& upperExt) { return SaveFilterIndexOfExt(upperExt) != 0; }

// Not an exact inverse of SaveFilterIndexOfExt: ".JPEG" gives 2, and 2 gives ".jpg".
std::string SaveFilterIndexToExt(Integer index) {
  switch (index) {
    case 2:
      return ".jpg";
    case 3:
      return ".png";
    case 4:
      return ".gif";
    default:
      return ".bmp";
  }
}

Integer SaveFilterIndexOfExt(const std::string& upperExt) {
  if (upperExt == ".BMP") return 1;
  if (upperExt == ".JPG" || upperExt == ".JPEG" || upperExt == ".JPE") return 2;
  if (upperExt == ".PNG") return 3;
  if (upperExt == ".GIF") return 4;
  return 0;
}

TClipTextName NameWithClipboardText(const std::string& base, const std::vector<std::string>& lines,
                                    const std::string& ext, bool joinLines, bool replaceInvalid) {
  std::string line1;
  if (joinLines) {
    // The lines "a" and "b" become "a b ", and the Trim below takes off the last blank.
    for (const std::string& l : lines) line1 += Trim(l) + " ";
  } else if (!lines.empty()) {
    line1 = lines.front();
  }
  line1 = Trim(line1);
  // At most 255 characters pass: a base of 10, a text of 241 and ".bmp" just fit. Replacing
  // characters later does not change the length, so one check is enough.
  if (Utf8Length(base) + Utf8Length(line1) + Utf8Length(ext) >= 256) return {"", kClipTextTooLong};
  if (IsValidFileNameText(line1)) return {base + line1 + ext, ""};
  if (replaceInvalid) return {base + ReplaceInvalidFileNameChars(line1) + ext, ""};
  return {"", "クリップボード文字列 " + line1 + "\r\n" + "これはファイル名に使えません。"};
}

std::string SavedImageCaption(const std::string& fileName, Integer width, Integer height, Integer zoom) {
  std::string c = ExtractFileName(fileName) + "  " + IntToStr(width) + "x" + IntToStr(height);
  if (zoom != 100) c += "：" + IntToStr(zoom) + "%";
  return c;
}

DWORD Crc32(const void* buffer, Int64 length) {
  if (length <= 0 || !buffer) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = static_cast<const Bytef*>(buffer);
  while (length > 0) {
    // zlib takes the length as a 32-bit number, so long buffers go in pieces of at most 1 GiB. The
    // sum is carried on, so 2.5 GiB in three pieces give the same result as one pass.
    const uInt n = static_cast<uInt>(std::min<Int64>(length, 1 << 30));
    crc = crc32(crc, p, n);
    p += n;
    length -= n;
  }
  return static_cast<DWORD>(crc);
}

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  return path + "/";
}

TClipboardChange DetectBitmapChange(const std::string& folder, Integer n, const TBitmap& bitmap24) {
  TClipboardChange r;
  r.Width = bitmap24.Width();
  r.Height = bitmap24.Height();

  const std::string sizeFile = zk::ClipSizeFile(folder, n), crcFile = zk::ClipCrcFile(folder, n);
  std::string old;
  Byte size[8];
  WriteLe<Integer>(size, r.Width);
  WriteLe<Integer>(size + 4, r.Height);
  // The length is tested before memcmp reads eight bytes. A missing or odd-sized file counts as a
  // change, so the first call reports one.
  if (!ReadWholeFile(sizeFile, old, 64) || old.size() != 8 || std::memcmp(old.data(), size, 8) != 0)
    r.Changed = r.SizeChanged = true;
  WriteFileAtomic(sizeFile, std::string_view(reinterpret_cast<const char*>(size), 8));

  // The rows as 32-bit pixels, one row at a time: no buffer of the whole image.
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<Byte> row(static_cast<size_t>(std::max<Integer>(r.Width, 0)) * 4);
  for (Integer y = 0; y < r.Height && r.Width > 0; ++y) {
    const Byte* s = bitmap24.ScanLine(y);
    for (Integer x = 0; x < r.Width; ++x) {
      // Three bytes become four: pixel 2 is read from bytes 6 to 8 and written to 8 to 11, the
      // last being 0. The fixed zero keeps the checksum dependent on the colours alone.
      row[4 * size_t(x)] = s[3 * x];
      row[4 * size_t(x) + 1] = s[3 * x + 1];
      row[4 * size_t(x) + 2] = s[3 * x + 2];
      row[4 * size_t(x) + 3] = 0;
    }
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  const DWORD sum = r.Width > 0 && r.Height > 0 ? static_cast<DWORD>(crc) : 0;
  Byte crcBytes[4];
  WriteLe<DWORD>(crcBytes, sum);
  // Finds new contents in a bitmap of the same size, so SizeChanged is left as it is.
  if (!ReadWholeFile(crcFile, old, 64) || old.size() != 4 || std::memcmp(old.data(), crcBytes, 4) != 0)
    r.Changed = true;
  WriteFileAtomic(crcFile, std::string_view(reinterpret_cast<const char*>(crcBytes), 4));
  return r;
}
