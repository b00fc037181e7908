// Paths as bytes through Qt's text and URLs.
#include "platform/core/PathText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include "platform/core/Text.h"
#include "tests/support/PathNames.h"

namespace {
const std::string kShiftJis = "/tmp/\x8E\xCA\x90\x5E.jpg";

// Why these functions exist: Qt's own conversions put U+FFFD in place of the bytes, which then names
// another file ("\xEF\xBF\xBD\xCA\x90^.jpg").
TEST(PathText, QtsOwnConversionsLoseBytesThatAreNotUtf8) {
  EXPECT_NE(QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(kShiftJis))).toStdString(),
            kShiftJis);
  EXPECT_NE(QString::fromLocal8Bit(kShiftJis.c_str()).toLocal8Bit().toStdString(), kShiftJis);
  const QUrl url = QUrl::fromEncoded("file:///tmp/%8E%CA%90%5E.jpg");
  EXPECT_EQ(QFile::encodeName(url.toLocalFile()).toStdString(), "/tmp/\xEF\xBF\xBD\xCA\x90\x5E.jpg");
}

TEST(PathText, EveryNameComesBackWithItsBytes) {
  for (const auto& [what, name] : zktest::PathNames()) {
    SCOPED_TRACE(what);
    const std::string path = "/tmp/d ir/" + name;
    EXPECT_EQ(PathFromQString(PathToQString(path)), path);
    const std::string uri = FileUriOfPath(path);
    // A URI is printable ASCII whatever the name holds.
    for (char c : uri)
      EXPECT_TRUE(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    EXPECT_EQ(PathOfFileUri(uri), path);
    EXPECT_EQ(PathOfFileUrl(FileUrlOfPath(path)), path);
    // What Qt itself makes of a valid name reads back the same way.
    if (IsValidUtf8(path)) {
      EXPECT_EQ(PathOfFileUrl(QUrl::fromLocalFile(QString::fromStdString(path))), path);
    }
  }
  EXPECT_EQ(FileUriOfPath(kShiftJis), "file:///tmp/%8E%CA%90%5E.jpg");
  EXPECT_EQ(PathOfFileUri("file:///tmp/%8E%CA%90%5E.jpg"), kShiftJis);
  EXPECT_EQ(PathOfFileUri("file://localhost/tmp/a%20b"), "/tmp/a b");
}

TEST(PathText, OnlyLocalAbsoluteFileUrlsNameAPath) {
  for (const char* uri : {"http://host/tmp/a.jpg", "file://otherhost/tmp/a.jpg", "file:a.jpg",
                          "file:///tmp/a%00b.jpg", "", "/tmp/a.jpg"})
    EXPECT_FALSE(PathOfFileUri(uri)) << uri;
}

TEST(PathText, InvalidBytesAreShownAsEscapesAndValidTextAsItIs) {
  // CA 90 is valid UTF-8 ("ʐ"); only 8E is not.
  EXPECT_EQ(EscapeInvalidUtf8("\x8E\xCA\x90\x5E.jpg"), "\\x8Eʐ^.jpg");
  EXPECT_EQ(EscapeInvalidUtf8("\x8E\x8F\xFF.jpg"), "\\x8E\\x8F\\xFF.jpg");
  EXPECT_EQ(EscapeInvalidUtf8("写真.jpg"), "写真.jpg");
  // Two names that U+FFFD would make look alike stay apart.
  EXPECT_NE(ShownText("\x8E\xCA.jpg"), ShownText("\x8F\xCA.jpg"));
  EXPECT_EQ(ShownText("\x8E\xCA.jpg"), QStringLiteral("\\x8E\\xCA.jpg"));
  // A cut UTF-8 sequence is escaped byte by byte.
  EXPECT_EQ(EscapeInvalidUtf8("\xE5\x86"), "\\xE5\\x86");
}
}  // namespace
