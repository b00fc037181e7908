/*
 * Packs a picture and a settings text into length-prefixed zlib streams and writes them as the two
 * streams of a document file.
 */
#include "PmdFixture.h"

#include <zlib.h>

#include "platform/graphics/Bitmap.h"
#include "tests/imaging/STGMANGR/GsfWriter.h"

namespace pmdtest {

std::string Pack(const std::string& bytes) {
  // compressBound gives room for the worst case; compress then sets size to the bytes used, and
  // the string is cut to that.
  uLongf size = compressBound(bytes.size());
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           bytes.size());
  z.resize(size);
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out{char(n & 255), char(n >> 8 & 255), char(n >> 16 & 255), char(n >> 24)};
  return out + z;
}

std::string Bmp(int width, int height) {
  TBitmap b(width, height, pf24bit);
  // Colours one pixel per row, at column y % width, with y in the middle byte: row 1 has 0x0001FF
  // at column 1.
  for (int y = 0; y < height; ++y) b.SetPixelColor(y % width, y, 0x0000FF + (y & 0xFF) * 0x100);
  TMemoryStream m;
  b.SaveToStream(m);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

void WriteDocument(const std::string& path, const std::string& preview, const std::string& settingsBody) {
  gsftest::Write(path, {{"Sample.bmp", false, Pack(preview), {}},
                        {"Save.ini", false, Pack("[Main]\r\n" + settingsBody), {}}});
}

}  // namespace pmdtest
