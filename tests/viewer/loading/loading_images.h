#pragma once
// Small image files made by code for the loading tests.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
extern "C" {
#include <jpeglib.h>
}

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "tests/support/TestSupport.h"

namespace loadtest {

// Same size and the same 24-bit pixels.
inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (Integer y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
  return true;
}

// A 24-bit bitmap whose pixel (x, y) is (B, G, R) = (x + seed, y, seed) modulo 256.
inline std::unique_ptr<TBitmap> Pattern(Integer w, Integer h, Byte seed) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (Integer y = 0; y < h; ++y) {
    Byte* row = b->ScanLine(y);
    for (Integer x = 0; x < w; ++x) {
      row[3 * x] = static_cast<Byte>(x + seed);
      row[3 * x + 1] = static_cast<Byte>(y);
      row[3 * x + 2] = seed;
    }
  }
  return b;
}

inline std::vector<Byte> JpegBytes(Integer w, Integer h, Byte seed = 0) {
  return EncodeJpegBgr(*Pattern(w, h, seed), 95);
}

inline void WriteBytes(const std::string& path, const std::vector<Byte>& bytes) {
  zktest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

inline void WriteJpeg(const std::string& path, Integer w, Integer h, Byte seed = 0) {
  WriteBytes(path, JpegBytes(w, h, seed));
}

inline void WriteBmp(const std::string& path, Integer w, Integer h, Byte seed = 0) {
  Pattern(w, h, seed)->SaveToFile(path);
}

// Offset of the first marker `code` (0xFFcode) after the start of image.
inline size_t FindMarker(const std::vector<Byte>& j, Byte code) {
  for (size_t i = 2; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == code) return i;
  return 0;
}

// A JPEG whose header reads but whose scan asks for Huffman tables that were never defined.
inline std::vector<Byte> JpegWithUndefinedTables(Integer w, Integer h) {
  auto j = JpegBytes(w, h);
  const size_t sos = FindMarker(j, 0xDA);
  const Byte components = j[sos + 4];
  for (Byte c = 0; c < components; ++c) j[sos + 6 + 2 * c] = 0x33;
  return j;
}

// A JPEG whose frame header claims another size.
inline std::vector<Byte> JpegClaimingSize(Integer w, Integer h) {
  auto j = JpegBytes(8, 8);
  const size_t sof = FindMarker(j, 0xC0);
  j[sof + 5] = static_cast<Byte>(h >> 8);
  j[sof + 6] = static_cast<Byte>(h);
  j[sof + 7] = static_cast<Byte>(w >> 8);
  j[sof + 8] = static_cast<Byte>(w);
  return j;
}

// A valid progressive JPEG of 16 x 16 pixels whose every AC coefficient of every component arrives in
// its own scans, refined bit by bit: 1 + 3 x 63 x 6 = 1135 scans.
inline std::vector<Byte> JpegWithManyScans() {
  auto image = Pattern(16, 16, 5);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 5});
      for (int al = 4; al >= 0; --al) scans.push_back({1, {c, 0, 0, 0}, k, k, al + 1, al});
    }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = 16;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = image->ScanLine(static_cast<Integer>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<Byte> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// PNG files: chunks with their CRC (or a wrong one), an RGB image of w x h in one IDAT.
inline void AppendChunk(std::string& png, const std::string& type, const std::string& data,
                        bool badCrc = false) {
  auto be32 = [&](uLong v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be32(data.size());
  const std::string body = type + data;
  png += body;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  be32(badCrc ? crc ^ 1 : crc);
}

struct TextChunk {
  std::string Keyword, Text;
  bool BadCrc = false;
};

inline std::string PngBytes(Integer w, Integer h, const std::vector<TextChunk>& texts = {}) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (Integer v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  AppendChunk(png, "IHDR", ihdr);
  for (const auto& t : texts) AppendChunk(png, "tEXt", t.Keyword + std::string(1, '\0') + t.Text, t.BadCrc);
  std::string raw;
  for (Integer y = 0; y < h; ++y) {
    raw.push_back('\0');
    for (Integer x = 0; x < w; ++x)
      raw += std::string{static_cast<char>(x * 40), static_cast<char>(y * 40), '\x80'};
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(size);
  AppendChunk(png, "IDAT", z);
  AppendChunk(png, "IEND", "");
  return png;
}

// A GIF of 1 x 1 pixels, red in its global table, with that many frames.
inline std::string GifBytes(int frames) {
  std::string g("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF", 19);
  for (int i = 0; i < frames; ++i) {
    g += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  }
  return g + ";";
}

}  // namespace loadtest
