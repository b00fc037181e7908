#include "platform/graphics/FastPng.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Filtered bytes of a slice: small enough that the first ones are handed on early and far below a chunk's
// 2 GiB limit.
constexpr UInt64 kSliceBytes = 4ull << 20;

void PutU32(std::string& s, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s.append(b, 4);
}

// A chunk: length, type, data, CRC of type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                          static_cast<uInt>(out.size() - start))));
}

struct TSlice {
  Integer top = 0, bottom = 0;
  // The IDAT chunk, whole; not cleared first, so its pages are touched only where deflate writes.
  std::unique_ptr<Byte[]> chunk;
  size_t chunkSize = 0;
  uLong adler = 1;
  UInt64 length = 0;  // filtered bytes
  bool ok = false;
};

void DeflateSlice(Integer w, const std::function<const Byte*(Integer)>& bgrRow, bool last, TSlice& s,
                  const std::atomic<bool>* cancel) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const size_t rowBytes = 1 + 3 * size_t(w);
  s.length = UInt64(rowBytes) * UInt64(s.bottom - s.top);
  const size_t room = 8 + deflateBound(&z, static_cast<uLong>(s.length)) + 16;
  s.chunk = std::make_unique_for_overwrite<Byte[]>(room);
  Byte* out = s.chunk.get();
  std::memcpy(out + 4, "IDAT", 4);
  z.next_out = out + 8;
  z.avail_out = static_cast<uInt>(room - 12);
  std::vector<Byte> row(rowBytes);
  row[0] = 1;  // Sub: each byte less the same channel of the pixel to its left
  int status = Z_OK;
  for (Integer y = s.top; y < s.bottom && status != Z_STREAM_ERROR; ++y) {
    if (cancel && (y & 63) == 0 && cancel->load(std::memory_order_relaxed)) break;
    const Byte* p = bgrRow(y);
    Byte pr = 0, pg = 0, pb = 0;
    Byte* d = row.data() + 1;
    for (Integer x = 0; x < w; ++x, p += 3, d += 3) {
      d[0] = Byte(p[2] - pr), d[1] = Byte(p[1] - pg), d[2] = Byte(p[0] - pb);
      pr = p[2], pg = p[1], pb = p[0];
    }
    s.adler = adler32(s.adler, row.data(), static_cast<uInt>(rowBytes));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(rowBytes);
    const int flush = y + 1 < s.bottom ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    status = deflate(&z, flush);
    if (status == Z_STREAM_END && y + 1 == s.bottom) s.ok = true;
    if (status == Z_OK && flush == Z_SYNC_FLUSH) s.ok = z.avail_in == 0;
  }
  const size_t length = z.total_out;
  deflateEnd(&z);
  if (!s.ok || (cancel && cancel->load())) {
    s.ok = false;
    return;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  const Byte len[4] = {Byte(n >> 24), Byte(n >> 16), Byte(n >> 8), Byte(n)};
  std::memcpy(out, len, 4);
  const uLong crc = crc32_z(0, out + 4, length + 4);
  const Byte sum[4] = {Byte(crc >> 24), Byte(crc >> 16), Byte(crc >> 8), Byte(crc)};
  std::memcpy(out + 8 + length, sum, 4);
  s.chunkSize = 8 + length + 4;
}
}  // namespace

bool EncodeFastPngTo(Integer w, Integer h, const std::function<const Byte*(Integer)>& bgrRow,
                     const std::function<void(const char*, size_t)>& out, const std::atomic<bool>* cancel,
                     int slices) {
  if (w < 1 || h < 1) return false;
  const UInt64 rowBytes = 1 + 3 * UInt64(w);
  // All processors but one: the window's own thread keeps that one to paint with.
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 8);
  if (slices <= 0)
    slices = int(std::min<UInt64>(
        std::max<UInt64>(threads, (rowBytes * UInt64(h) + kSliceBytes - 1) / kSliceBytes), UInt64(h)));
  slices = std::clamp(slices, 1, h);
  std::vector<TSlice> parts(static_cast<size_t>(slices));
  for (int i = 0; i < slices; ++i) {
    parts[size_t(i)].top = Integer(Int64(h) * i / slices);
    parts[size_t(i)].bottom = Integer(Int64(h) * (i + 1) / slices);
  }

  std::string head("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutU32(ihdr, uint32_t(w));
  PutU32(ihdr, uint32_t(h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PutChunk(head, "IHDR", ihdr);
  PutChunk(head, "IDAT", std::string("\x78\x01", 2));  // the zlib header (fastest level)
  out(head.data(), head.size());

  // Slices are taken in order and handed on in order, each as soon as it and all before it are done.
  std::mutex mutex;
  std::vector<bool> finished(parts.size(), false);
  size_t handed = 0;
  bool failed = false;
  uLong adler = adler32(0, nullptr, 0);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < slices;) {
      DeflateSlice(w, bgrRow, i + 1 == slices, parts[size_t(i)], cancel);
      std::lock_guard lock(mutex);
      finished[size_t(i)] = true;
      for (; !failed && handed < parts.size() && finished[handed]; ++handed) {
        TSlice& s = parts[handed];
        if (!s.ok) {
          failed = true;
          break;
        }
        out(reinterpret_cast<const char*>(s.chunk.get()), s.chunkSize);
        s.chunk.reset();
        adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.length));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::min(threads, slices); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed || handed != parts.size() || (cancel && cancel->load())) return false;

  std::string tail, sum;
  PutU32(sum, static_cast<uint32_t>(adler));
  PutChunk(tail, "IDAT", sum);
  PutChunk(tail, "IEND", {});
  out(tail.data(), tail.size());
  return true;
}

std::string EncodeFastPng(Integer w, Integer h, const std::function<const Byte*(Integer)>& bgrRow,
                          const std::atomic<bool>* cancel, int slices) {
  std::string png;
  const bool ok = EncodeFastPngTo(
      w, h, bgrRow, [&](const char* data, size_t n) { png.append(data, n); }, cancel, slices);
  return ok ? png : std::string();
}
