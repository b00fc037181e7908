#pragma once
// libpng reading from and writing to memory, for the tests and benchmarks that use libpng as the
// independent peer. Header-only: include it only where libpng is linked.

#include <png.h>

#include <cstring>
#include <string>

namespace zktest::libpng {

struct Io {
  const std::string* in = nullptr;
  size_t pos = 0;
  std::string out;
};

inline void ReadFn(png_structp p, png_bytep data, png_size_t n) {
  auto* io = static_cast<Io*>(png_get_io_ptr(p));
  if (io->pos + n > io->in->size()) png_error(p, "unexpected end");
  std::memcpy(data, io->in->data() + io->pos, n);
  io->pos += n;
}

inline void WriteFn(png_structp p, png_bytep data, png_size_t n) {
  static_cast<Io*>(png_get_io_ptr(p))->out.append(reinterpret_cast<const char*>(data), n);
}

inline void FlushFn(png_structp) {}

}  // namespace zktest::libpng
