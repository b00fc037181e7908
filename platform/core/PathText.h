#pragma once
// A file name is bytes, and not all of them are UTF-8 (archives unpack Shift_JIS names). Qt's own
// conversions (QFile::decodeName, QString::fromLocal8Bit, QUrl::toLocalFile) put U+FFFD in place of such
// bytes, and the name then means another file or none. Paths cross into Qt and back only through these.

#include <QString>
#include <QUrl>
#include <optional>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at s[i] with its code point in cp; 0 for a byte that starts none.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp);
// For the eye: a byte that is no part of valid UTF-8 as "\x8E", so names that differ only there still
// look different; valid text is kept as it is.
std::string EscapeInvalidUtf8(std::string_view s);

// Lossless: a byte that is no part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF and comes
// back as that byte. For a valid UTF-8 name both are the plain conversions.
QString PathToQString(std::string_view path);
std::string PathFromQString(const QString& text);

// "file://" and the path's own bytes percent-encoded (what a URL's path may hold as it is stays).
std::string FileUriOfPath(std::string_view path);
QUrl FileUrlOfPath(std::string_view path);
// The path a file URL names, percent-decoded from its encoded form to bytes; nullopt for any other URL,
// one on another host, a relative one, or one that decodes to a NUL byte.
std::optional<std::string> PathOfFileUrl(const QUrl& url);
std::optional<std::string> PathOfFileUri(std::string_view uri);

// What the user is shown of a name: invalid bytes as "\x8E" escapes (see EscapeInvalidUtf8).
QString ShownText(std::string_view text);
