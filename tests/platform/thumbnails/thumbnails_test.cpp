/*
 * Checks how thumbnails are looked up in the cache and how images are read for making new ones. A
 * file path becomes a URI, the URI and size class give the cache file's name, and the loader
 * accepts that entry only if its embedded text and dimensions fit the file. The fixture writes
 * ordinary entries. Malformed ones are assembled here byte by byte from PNG chunks, because an
 * image writer would not produce them.
 */
#include "platform/shell/Thumbnails.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>

#include "tests/platform/thumbnails/ThumbnailCacheFixture.h"

namespace {

// Builds one PNG chunk: data length, type, data and checksum, with both numbers most significant
// byte first. The length counts the data alone, so 23 bytes of data start with 00 00 00 17. `type`
// must be four bytes long, as the checksum below assumes.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(data.size());
  out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out += type + data;
  // The checksum runs over type and data but not the length; the second call continues from the
  // first one's result.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  out += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  return out;
}

TEST(ThumbnailCache, UrisAndCacheNames) {
  struct Case {
    const char* path;
    std::vector<std::string> uris;
  };
  const Case cases[] = {
      {"/home/jens/photos/me.png", {"file:///home/jens/photos/me.png"}},
      {"/tmp/a b/日本.jpg", {"file:///tmp/a%20b/%E6%97%A5%E6%9C%AC.jpg"}},
      {"/x/!$&'()*+,-.:=@_~#%?\"<>\\^`{|}",
       {"file:///x/!$&'()*+,-.:=@_~%23%25%3F%22%3C%3E%5C%5E%60%7B%7C%7D"}},
      {"/x/a;[1].png", {"file:///x/a%3B%5B1%5D.png", "file:///x/a;[1].png"}},
  };
  // The order of the URIs matters as well as their values: the fully escaped form comes first, and
  // the fixture takes the first as the entry's key. Only the path with ";" and brackets has a
  // second, less escaped spelling.
  for (const auto& c : cases) EXPECT_EQ(ThumbnailUris(c.path), c.uris) << c.path;

  zktest::PrivateEnvironment env;
  EXPECT_EQ(ThumbnailCacheFileName("file:///home/jens/photos/me.png", tcsLarge),
            env.root() + "/cache/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
  // 32 hexadecimal digits of the URI's hash plus ".png" make 36, however short the URI is.
  EXPECT_EQ(ExtractFileName(ThumbnailCacheFileName("file:///a", tcsXXLarge)).size(), 36u);
  EXPECT_NE(ThumbnailCacheFileName("file:///a", tcsXXLarge).find("/thumbnails/xx-large/"), std::string::npos);
}

TEST(ThumbnailCache, OnlyEntriesMatchingTheFileAreUsed) {
  struct Case {
    const char* name;
    std::string uri, mtime;
    int size;
    bool used;
  };
  // Each refused row departs from the valid one in a single respect. An empty uri makes the
  // fixture write the file's own, while an empty mtime leaves that text out of the entry
  // altogether.
  const Case cases[] = {
      {"valid", "", std::to_string(zktest::ThumbnailCache::kMTime), 256, true},
      {"stale mtime", "", std::to_string(zktest::ThumbnailCache::kMTime - 1), 256, false},
      {"no mtime", "", "", 256, false},
      {"mtime not a number", "", "17000000x", 256, false},
      {"other file's uri", "file:///somewhere/else.png", std::to_string(zktest::ThumbnailCache::kMTime), 256,
       false},
      {"larger than its class", "", std::to_string(zktest::ThumbnailCache::kMTime), 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each row, so that an entry from an earlier row cannot answer for this one.
    zktest::ThumbnailCache cache;
    // The file itself cannot be decoded, so a successful load must have come from the cache entry.
    const std::string file = cache.File("doc.xyz", "not an image");
    cache.Put(file, tcsLarge, c.size, 100, QColor(200, 10, 20), c.uri, c.mtime);
    TBitmap out;
    EXPECT_EQ(LoadCachedThumbnail(file, tcsLarge, out), c.used);
    EXPECT_FALSE(LoadCachedThumbnail(file, tcsNormal, out));  // nothing in the other class
    if (c.used) {
      EXPECT_EQ(out.GetWidth(), c.size);
      EXPECT_EQ(out.PixelFormat(), pf24bit);
      EXPECT_EQ(out.GetPixelColor(5, 5), RGB(200, 10, 20));
    }
  }
}

TEST(ThumbnailCache, TransparentPartsComeOutBlackAndNonImagesAreRefused) {
  zktest::ThumbnailCache cache;
  const std::string file = cache.File("doc.xyz", "not an image");
  // White with zero alpha tells blending from dropping the alpha: blended over black it gives
  // black, while merely ignoring alpha would give white.
  cache.Put(file, tcsNormal, 10, 10, QColor(255, 255, 255, 0));
  TBitmap out;
  ASSERT_TRUE(LoadCachedThumbnail(file, tcsNormal, out));
  EXPECT_EQ(out.GetPixelColor(3, 3), RGB(0, 0, 0));

  EXPECT_FALSE(LoadImageForThumbnail(file, out));
  EXPECT_FALSE(LoadImageForThumbnail(file + ".missing", out));
  const std::string big = cache.ImageFile("big.png", 40, 30, Qt::green, "PNG");
  // The last two arguments are the largest width and height accepted. 40 exceeds 39, so the image
  // is refused although its height fits; the next call shows that the limits are inclusive.
  EXPECT_FALSE(LoadImageForThumbnail(big, out, 39, 100));
  ASSERT_TRUE(LoadImageForThumbnail(big, out, 40, 30));
  EXPECT_EQ(out.GetPixelColor(0, 0), RGB(0, 255, 0));
}

TEST(ThumbnailCache, TextChunksAreReadInEveryFormAndBrokenHeadersRefused) {
  zktest::ThumbnailCache cache;
  const std::string file = cache.File("doc.xyz", "not an image");
  const std::string uri = ThumbnailUris(file).front();
  QByteArray plain;
  {
    QBuffer buf(&plain);
    buf.open(QIODevice::WriteOnly);
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor(10, 20, 30));
    img.save(&buf, "PNG");
  }
  const std::string png = plain.toStdString();
  // IHDR takes 25 bytes: 4 of length, 4 of type, 13 of data and 4 of checksum. Chunks inserted
  // here come before the pixel data.
  const size_t afterHeader = 8 + 25;  // signature and IHDR
  // The explicit count of 13 keeps the NUL that ends the key; without it the string would stop
  // before that byte.
  const std::string mtime = Chunk("tEXt", std::string("Thumb::MTime\0", 13) + std::to_string(cache.kMTime));
  // The five NULs end the key, mark the text as uncompressed, give the compression method, and
  // leave language and translated key empty.
  const std::string itxt = Chunk("iTXt", std::string("Thumb::URI\0\0\0\0\0", 15) + uri);
  struct Case {
    const char* name;
    std::string chunks;
    bool used;
  };
  // In the row with two URIs the second names another file, so the entry passes only if the first
  // one counts.
  const Case cases[] = {
      {"iTXt uri", itxt + mtime, true},
      {"first of a key wins", itxt + Chunk("tEXt", std::string("Thumb::URI\0", 11) + "file:///x") + mtime,
       true},
      {"length beyond the file", std::string("\x7F\xFF\xFF\xF0tEXt", 8) + itxt + mtime, false},
      {"unterminated key", Chunk("tEXt", "Thumb::MTime") + itxt, false},
      {"broken zTXt", itxt + Chunk("zTXt", std::string("Thumb::MTime\0\0garbage", 21)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cached = ThumbnailCacheFileName(uri, tcsNormal);
    ForceDirectories(ExtractFileDir(cached));
    // The saved image carries no thumbnail texts of its own, so the result depends on the chunks
    // spliced in between header and pixels.
    zktest::WriteFile(cached, png.substr(0, afterHeader) + c.chunks + png.substr(afterHeader));
    TBitmap out;
    EXPECT_EQ(LoadCachedThumbnail(file, tcsNormal, out), c.used);
    if (c.used) {
      EXPECT_EQ(out.GetPixelColor(1, 1), RGB(10, 20, 30));
    }
  }
}

}  // namespace
