/*
 * Finds a picture for a file: a cached thumbnail, the icon of its type, or the decoded image
 * itself. For the cache, the path becomes one or two candidate URIs, the MD5 of a URI names a PNG,
 * and the text chunks of that PNG must repeat the URI and the file's modification second before
 * its pixels are decoded. No loader falls back to another kind of picture, so the order of tries
 * is the caller's choice.
 */
#include "platform/shell/Thumbnails.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <cstring>
#include <map>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Streams.h"
#include "platform/graphics/ImageService.h"

namespace {

// A QImage flattened over black into a new pf24bit bitmap.
bool ToBitmapOverBlack(const QImage& image, TBitmap& out) {
  if (image.isNull()) return false;
  QImage flat(image.size(), QImage::Format_RGB888);
  flat.fill(Qt::black);
  {
    // The inner scope ends the painter before the image is handed on, as a painter must be
    // finished before its device is used elsewhere.
    QPainter painter(&flat);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
  }
  out.AssignQImage(flat);
  // Success is judged from the bitmap itself: format and size must match the source image.
  return out.PixelFormat() == pf24bit && out.GetWidth() == image.width() && out.GetHeight() == image.height();
}

const char* SizeFolder(TThumbnailCacheSize size) {
  switch (size) {
    case tcsNormal:
      return "normal";
    case tcsLarge:
      return "large";
    case tcsXLarge:
      return "x-large";
    case tcsXXLarge:
      return "xx-large";
  }
  return "normal";
}

// Percent-encodes every byte outside `keep` (and outside letters and digits).
std::string EscapePath(const std::string& path, const char* keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // strchr also finds the terminator, so a zero byte is ruled out first and becomes %00. A space
    // becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr(keep, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Bounds both a chunk's stored length and the size it may inflate to, so a tiny compressed chunk
// cannot grow without limit.
constexpr Int64 kMaxTextChunk = 64 * 1024;  // a URI and a time stamp need far less

// Latin-1 code points equal their byte values, so two UTF-8 bytes are enough: 0xE9 gives 0xC0 | 3
// = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// zlib data inflated to at most kMaxTextChunk bytes; false when it is broken or longer.
bool Inflate(const std::string& in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.assign(static_cast<size_t>(kMaxTextChunk), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH asks for the whole stream in one call. A cut-off stream or a full output buffer gives
  // a code other than Z_STREAM_END, and the text is rejected even though out holds its beginning.
  const int rc = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

// Reads from the stream's current position, which must be the PNG signature. A chunk is a 4-byte
// length, a 4-byte type, the data and a 4-byte CRC, which is skipped unchecked. A short read or an
// exception ends the walk and keeps the texts gathered so far.
std::map<std::string, std::string> ReadThumbnailTexts(TStream& f) {
  std::map<std::string, std::string> texts;
  try {
    unsigned char sig[8];
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) return texts;
    for (int chunks = 0; chunks < 1000; ++chunks) {
      unsigned char head[8];
      if (f.Read(head, 8) != 8) break;
      // Big-endian, and widened first so that a high top byte cannot overflow an int: 00 00 01 2C
      // is 300.
      const Int64 length = Int64{head[0]} << 24 | Int64{head[1]} << 16 | Int64{head[2]} << 8 | head[3];
      const std::string type(reinterpret_cast<char*>(head + 4), 4);
      // A length beyond the file ends the walk: nothing is read or skipped on its word.
      if (length > 0x7FFFFFFF || length + 4 > f.Remaining() || type == "IDAT" || type == "IEND") break;
      if ((type != "tEXt" && type != "zTXt" && type != "iTXt") || length > kMaxTextChunk) {
        f.Seek(length + 4, soCurrent);
        continue;
      }
      std::string data(static_cast<size_t>(length), '\0');
      if (f.Read(data.data(), length) != length) break;
      f.Seek(4, soCurrent);  // CRC
      const size_t nul = data.find('\0');
      // PNG keywords are 1 to 79 bytes long and end at the first zero byte.
      if (nul == std::string::npos || nul == 0 || nul > 79) continue;
      const std::string key = data.substr(0, nul);
      std::string value;
      if (type == "tEXt") {
        value = Latin1ToUtf8(data.substr(nul + 1));
      } else if (type == "zTXt") {
        // The byte after the keyword's zero is the compression method, where 0 means deflate; the
        // zlib data starts one byte later.
        if (nul + 1 >= data.size() || data[nul + 1] != 0 || !Inflate(data.substr(nul + 2), value)) continue;
        value = Latin1ToUtf8(value);
      } else {
        // After the keyword's zero come a compression flag, a method byte, a zero-ended language
        // tag and a zero-ended translated keyword. For "Thumb::URI" nul is 10, the flag is at 11
        // and the method at 12; with both strings empty, lang is 13, translated is 14 and the text
        // starts at 15.
        if (nul + 2 >= data.size()) continue;
        const bool compressed = data[nul + 1] != 0;
        const size_t lang = data.find('\0', nul + 3);
        const size_t translated = lang == std::string::npos ? lang : data.find('\0', lang + 1);
        if (translated == std::string::npos) continue;
        value = data.substr(translated + 1);
        // The input is a copy because Inflate overwrites its output string before it reads the
        // input.
        if (compressed && (data[nul + 2] != 0 || !Inflate(std::string(value), value))) continue;
      }
      texts.emplace(key, value);
    }
  } catch (const Exception&) {
  }
  return texts;
}

namespace {
std::map<std::string, std::string> ReadPngTexts(const std::string& path) {
  try {
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    return ReadThumbnailTexts(f);
  } catch (const Exception&) {
    return {};
  }
}
}  // namespace

std::string ThumbnailCacheFolder() {
  const std::string home = CacheHome();
  return home.empty() ? std::string() : home + "/thumbnails/";
}

std::vector<std::string> ThumbnailUris(const std::string& absolutePath) {
  std::vector<std::string> uris{"file://" + EscapePath(absolutePath, "!$&'()*+,-./:=@_~")};
  const std::string qt = "file://" + EscapePath(absolutePath, "!$&'()*+,-./:;=@[]_~");
  if (qt != uris.front()) uris.push_back(qt);
  return uris;
}

std::string ThumbnailCacheFileName(const std::string& uri, TThumbnailCacheSize size) {
  const std::string folder = ThumbnailCacheFolder();
  if (folder.empty()) return {};
  const QByteArray md5 =
      QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex();
  return folder + SizeFolder(size) + "/" + md5.toStdString() + ".png";
}

bool LoadCachedThumbnail(const std::string& absolutePath, TThumbnailCacheSize size, TBitmap& out) {
  const auto mtimeNs = FileMTimeNs(absolutePath);
  if (!mtimeNs) return false;
  // Rounds down to whole seconds before 1970 too: -1 ns gives -1, where plain division would give
  // 0.
  const Int64 mtime = *mtimeNs >= 0 ? *mtimeNs / 1000000000 : -((-*mtimeNs + 999999999) / 1000000000);
  for (const std::string& uri : ThumbnailUris(absolutePath)) {
    const std::string cached = ThumbnailCacheFileName(uri, size);
    if (cached.empty() || !IsRegularFile(cached)) continue;
    const auto texts = ReadPngTexts(cached);
    const auto uriText = texts.find("Thumb::URI"), mtimeText = texts.find("Thumb::MTime");
    // A thumbnail lacking either text cannot be matched to the file and is passed over, as is one
    // whose stamp is not a whole number.
    if (uriText == texts.end() || uriText->second != uri || mtimeText == texts.end()) continue;
    bool ok = false;
    const qlonglong stamp = QString::fromStdString(mtimeText->second).trimmed().toLongLong(&ok);
    if (!ok || stamp != mtime) continue;
    // The enum's value is the edge limit, so tcsNormal refuses a cached image wider or higher than
    // 128. A failed decode moves on to the next URI.
    if (LoadImageForThumbnail(cached, out, size, size)) return true;
  }
  return false;
}

bool LoadFileTypeIcon(const std::string& absolutePath, Integer width, Integer height, TBitmap& out) {
  if (width <= 0 || height <= 0 || !PathEntryExists(absolutePath)) return false;
  QMimeDatabase db;
  // Only a regular file's content is sniffed: opening a pipe or a device could block.
  const QMimeType type = db.mimeTypeForFile(
      QString::fromStdString(absolutePath),
      IsRegularFile(absolutePath) ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) return false;
  const QPixmap pixmap = icon.pixmap(QSize(width, height));
  if (pixmap.isNull()) return false;
  QImage image = pixmap.toImage();
  // The pixmap can hold more pixels than asked for on a high-DPI screen. An image of 96 x 64 with
  // a limit of 48 x 48 is scaled to 48 x 32; smaller icons are not enlarged.
  if (image.width() > width || image.height() > height)
    image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return ToBitmapOverBlack(image, out);
}

bool LoadImageForThumbnail(const std::string& path, TBitmap& out, Integer maxWidth, Integer maxHeight) {
  // Only regular files: opening a pipe or a device could block.
  if (!IsRegularFile(path)) return false;
  if (maxWidth > 0 || maxHeight > 0) {
    const QSize size = QImageReader(QString::fromStdString(path)).size();  // header only
    // An image whose header gives no size is refused as well, since the limit could not be
    // checked. A limit of 0 or less leaves that side unchecked.
    if (!size.isValid() || (maxWidth > 0 && size.width() > maxWidth) ||
        (maxHeight > 0 && size.height() > maxHeight))
      return false;
  }
  return LoadImageAs24Bit(path, out);
}
