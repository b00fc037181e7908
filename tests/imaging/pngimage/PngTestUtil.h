#pragma once
// Hand-made PNG files for the tests: chunk records with their CRC (zlib's crc32, not ours), zlib
// streams, and an encoder of raw samples into filtered rows, plain or Adam7, written independently of
// the unit's own encoder.

#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/pngimage/pngimage.h"

namespace pngtest {

inline std::string BE32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline uint32_t ReadBE(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

inline const std::string& Signature() {
  static const std::string sig("\x89PNG\r\n\x1a\n", 8);
  return sig;
}

inline std::string Chunk(const std::string& name, const std::string& data, bool badCrc = false) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(name.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  if (badCrc) crc ^= 1;
  return BE32(static_cast<uint32_t>(data.size())) + name + data + BE32(static_cast<uint32_t>(crc));
}

inline std::string IhdrData(uint32_t w, uint32_t h, int depth, int type, int interlace = 0,
                            int compression = 0) {
  return BE32(w) + BE32(h) + std::string{char(depth), char(type), char(compression), 0, char(interlace)};
}

inline std::string Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  return Chunk("IHDR", IhdrData(w, h, depth, type, interlace));
}

inline std::string Zlib(const std::string& raw, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(n);
  return out;
}

inline std::string Iend() { return Chunk("IEND", ""); }

// A whole file: signature, IHDR, the extra chunks, one IDAT of the zlib data, IEND.
inline std::string File(const std::string& ihdr, const std::string& zdata, const std::string& before = "",
                        const std::string& after = "") {
  return Signature() + ihdr + before + Chunk("IDAT", zdata) + after + Iend();
}

inline void Load(TPNGObject& png, const std::string& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  png.LoadFromStream(s);
}

// A stream that hands out at most a few bytes per read, as a pipe may.
class TrickleStream : public TReadOnlyMemoryStream {
 public:
  explicit TrickleStream(const std::string& s)
      : TReadOnlyMemoryStream(s.data(), static_cast<Int64>(s.size())) {}
  Int64 Read(void* buffer, Int64 count) override {
    step_ = step_ % 7 + 1;
    return TReadOnlyMemoryStream::Read(buffer, std::min<Int64>(count, step_));
  }

 private:
  Int64 step_ = 0;
};

inline std::string Save(TPNGObject& png) {
  TMemoryStream m;
  png.SaveToStream(m);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// Chunk names of a file in order.
inline std::vector<std::string> ChunkNames(const std::string& file) {
  std::vector<std::string> names;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t len = ReadBE(file, at);
    names.push_back(file.substr(at + 4, 4));
    at += 12 + len;
  }
  return names;
}

// Data of every chunk called name, in order.
inline std::vector<std::string> ChunkData(const std::string& file, const std::string& name) {
  std::vector<std::string> out;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t len = ReadBE(file, at);
    if (file.compare(at + 4, 4, name) == 0) out.push_back(file.substr(at + 8, len));
    at += 12 + len;
  }
  return out;
}

inline std::string Inflate(const std::string& z) {
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  zs.avail_in = static_cast<uInt>(z.size());
  std::string out;
  char buf[65536];
  int r;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    r = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (r == Z_OK);
  inflateEnd(&zs);
  return out;
}

// Raw samples: channels per pixel by colour type, each sample below 2^depth.
struct RawImage {
  uint32_t w = 0, h = 0;
  int type = 0, depth = 8;
  std::vector<uint16_t> s;  // row-major, channels interleaved
  int Channels() const { return type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4; }
  uint16_t At(uint32_t x, uint32_t y, int c) const { return s[(size_t(y) * w + x) * Channels() + c]; }
};

inline RawImage RandomImage(uint32_t w, uint32_t h, int type, int depth, unsigned seed) {
  RawImage img{w, h, type, depth, {}};
  std::mt19937 rng(seed);
  const uint32_t max = depth == 16 ? 65535 : (1u << depth) - 1;
  img.s.resize(size_t(w) * h * img.Channels());
  for (auto& v : img.s) v = static_cast<uint16_t>(rng() % (max + 1));
  return img;
}

// Packs the pixels of one (pass) row into PNG row bytes.
inline std::string PackRow(const RawImage& img, uint32_t y, uint32_t x0, uint32_t dx) {
  std::string row;
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t x = x0; x < img.w; x += dx)
    for (int c = 0; c < img.Channels(); ++c) {
      const uint16_t v = img.At(x, y, c);
      if (img.depth == 16) {
        row += char(v >> 8);
        row += char(v & 0xFF);
      } else if (img.depth == 8) {
        row += char(v);
      } else {
        acc = (acc << img.depth) | v;
        bits += img.depth;
        if (bits == 8) {
          row += char(acc);
          acc = 0;
          bits = 0;
        }
      }
    }
  if (bits) row += char(acc << (8 - bits));
  return row;
}

inline int Bpp(const RawImage& img) {
  const int bits = img.Channels() * img.depth;
  return bits < 8 ? 1 : bits / 8;
}

// Filters a row against prev with filter type f (0..4), as the standard defines it.
inline std::string FilterRow(const std::string& row, const std::string& prev, int f, int bpp) {
  std::string out(1, char(f));
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= size_t(bpp) ? uint8_t(row[i - bpp]) : 0;
    const int b = prev.empty() ? 0 : uint8_t(prev[i]);
    const int c = i >= size_t(bpp) && !prev.empty() ? uint8_t(prev[i - bpp]) : 0;
    int pred = 0;
    switch (f) {
      case 1:
        pred = a;
        break;
      case 2:
        pred = b;
        break;
      case 3:
        pred = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    out += char(uint8_t(row[i]) - pred);
  }
  return out;
}

// The filtered image data, cycling the filter types row by row.
inline std::string FilteredData(const RawImage& img, bool interlaced) {
  std::string data;
  int f = 0;
  auto put = [&](uint32_t y, uint32_t x0, uint32_t dx, std::string& prev) {
    const std::string row = PackRow(img, y, x0, dx);
    data += FilterRow(row, prev, f, Bpp(img));
    f = (f + 1) % 5;
    prev = row;
  };
  if (!interlaced) {
    std::string prev;
    for (uint32_t y = 0; y < img.h; ++y) put(y, 0, 1, prev);
    return data;
  }
  static const int passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                   {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  for (const auto& p : passes) {
    if (uint32_t(p[1]) >= img.w) continue;
    std::string prev;
    for (uint32_t y = p[0]; y < img.h; y += p[2]) put(y, p[1], p[3], prev);
  }
  return data;
}

inline std::string Encode(const RawImage& img, bool interlaced, const std::string& before = "") {
  return File(Ihdr(img.w, img.h, img.depth, img.type, interlaced ? 1 : 0),
              Zlib(FilteredData(img, interlaced)), before);
}

// A palette chunk of n entries (i, 2i, 3i).
inline std::string Plte(int n) {
  std::string d;
  for (int i = 0; i < n; ++i) d += std::string{char(i), char(2 * i), char(3 * i)};
  return Chunk("PLTE", d);
}

// Sample c of pixel (x, y) as the image buffers hold it, widened back to the file's depth where they
// keep all of it.
inline unsigned HeldSample(TPNGObject& png, const RawImage& img, uint32_t x, uint32_t y, int c) {
  const Byte* row = png.GetScanline(static_cast<Integer>(y));
  const Byte* low = png.GetLowByteScanline(static_cast<Integer>(y));
  const Byte* alpha = png.GetAlphaScanline(static_cast<Integer>(y));
  const bool isAlpha = (img.type == 4 && c == 1) || (img.type == 6 && c == 3);
  if (isAlpha) return img.depth == 16 ? alpha[x] << 8 : alpha[x];
  switch (img.type) {
    case 0:
    case 3:
      switch (img.depth) {
        case 1:
          return (row[x / 8] >> (7 - x % 8)) & 1;
        case 2: {
          const unsigned nibble = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
          return img.type == 0 ? nibble / 5 : nibble;
        }
        case 4:
          return (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
        case 8:
          return row[x];
        default:
          return (row[x] << 8) | low[x];
      }
    case 4:
      return img.depth == 16 ? (row[x] << 8) | low[x] : row[x];
    default: {
      const int at = 3 * static_cast<int>(x) + 2 - c;  // blue, green, red in memory
      return img.depth == 16 ? (row[at] << 8) | low[at] : row[at];
    }
  }
}

}  // namespace pngtest
