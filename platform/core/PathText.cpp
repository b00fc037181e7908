/*
 * Converts file names between raw bytes, QString and file URLs, keeping bytes that are not UTF-8.
 * PathToQString carries such a byte as a lone low surrogate and PathFromQString turns it back; the
 * URL functions percent-encode and decode the bytes directly, without that form. ShownText is for
 * display and has no way back.
 */
#include "platform/core/PathText.h"

#include <QByteArray>

#include "platform/core/Text.h"

QString PathToQString(std::string_view path) {
  QString r;
  r.reserve(static_cast<qsizetype>(path.size()));
  for (size_t i = 0; i < path.size();) {
    char32_t cp;
    const size_t n = Utf8SequenceAt(path, i, cp);
    if (n) {
      const char32_t one[1] = {cp};
      r += QString::fromUcs4(one, 1);
      i += n;
    } else {
      // Byte 0x8E becomes U+DC8E. Bytes below 0x80 are valid UTF-8 by themselves, so the result
      // stays within U+DC80..U+DCFF.
      r += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(path[i++])));
    }
  }
  return r;
}

std::string PathFromQString(const QString& text) {
  std::u32string run;
  std::string r;
  const auto flush = [&] {
    r += Utf32ToUtf8(run);
    run.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // Pairs are tested first: in U+D83D U+DC8E the second half belongs to a real character and
    // must not be taken for the byte 0x8E.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      run.push_back(QChar::surrogateToUcs4(c, text[++i].unicode()));
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      // The text collected so far goes out first, or the raw byte would land ahead of it.
      flush();
      r += static_cast<char>(c - 0xDC00);
    } else {
      run.push_back(c);  // a stray surrogate of another kind becomes U+FFFD
    }
  }
  flush();
  return r;
}

std::string FileUriOfPath(std::string_view path) {
  const QByteArray raw(path.data(), static_cast<qsizetype>(path.size()));
  // As Qt and file managers write them: the path's sub-delimiters, ":" and "@" stay as they are.
  return "file://" + raw.toPercentEncoding("/!$&'()*+,;=:@").toStdString();
}

QUrl FileUrlOfPath(std::string_view path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(FileUriOfPath(path)), QUrl::StrictMode);
}

std::optional<std::string> PathOfFileUrl(const QUrl& url) {
  if (!url.isValid() || url.scheme().compare("file", Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return std::nullopt;
  // The encoded form still holds every byte as the sender wrote it.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // Tested after decoding, since "%00" turns into a NUL only there.
  if (!path.startsWith('/') || path.contains('\0')) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> PathOfFileUri(std::string_view uri) {
  return PathOfFileUrl(QUrl::fromEncoded(QByteArray(uri.data(), static_cast<qsizetype>(uri.size()))));
}

QString ShownText(std::string_view text) {
  const std::string shown = EscapeInvalidUtf8(text);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}
