// libpng as an independent encoder and decoder: files it writes with every filter decode to the
// samples it was given, and files we write decode in it to the samples we hold.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tests/imaging/pngimage/PngTestUtil.h"
#include "tests/support/LibpngMemoryIo.h"

using namespace pngtest;

namespace {

using zktest::libpng::FlushFn;
using zktest::libpng::Io;
using zktest::libpng::ReadFn;
using zktest::libpng::WriteFn;

// libpng's encoding of img with all its filters, optionally Adam7.
std::string LibpngEncode(const RawImage& img, bool interlaced, int level) {
  Io io;
  std::vector<std::string> packed;
  // The rows are packed unfiltered and at full width; filtering and Adam7 splitting are left to
  // libpng. The row pointers refer into these strings, which must not change until the image is
  // written.
  for (uint32_t y = 0; y < img.h; ++y) packed.push_back(PackRow(img, y, 0, 1));
  std::vector<png_bytep> rows;
  for (auto& r : packed) rows.push_back(reinterpret_cast<png_bytep>(r.data()));
  std::vector<png_color> palette;
  // Entry i is (i, 2i, 3i) cut to eight bits. The table always has 256 entries, but only the first
  // 2 ^ depth are passed on.
  for (int i = 0; i < 256; ++i) palette.push_back({png_byte(i), png_byte(2 * i), png_byte(3 * i)});
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // An error inside libpng jumps back to this point, and the empty string reports it. The strings
  // and vectors are constructed earlier, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return {};
  }
  png_set_write_fn(p, &io, WriteFn, FlushFn);
  png_set_IHDR(p, info, img.w, img.h, img.depth, img.type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (img.type == 3) png_set_PLTE(p, info, palette.data(), 1 << img.depth);
  png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(p, level);
  png_write_info(p, info);
  // Takes the whole image and runs the seven passes itself when the file is interlaced.
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return io.out;
}

// libpng's samples of a file, without transformations.
bool LibpngDecode(const std::string& file, RawImage& out) {
  Io io;
  io.in = &file;
  // Declared ahead of setjmp although filled later, because a jump across the construction of a
  // vector would leave its memory unreleased.
  std::vector<std::string> packed;
  std::vector<png_bytep> rows;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &io, ReadFn);
  png_read_info(p, info);
  out.w = png_get_image_width(p, info);
  out.h = png_get_image_height(p, info);
  out.depth = png_get_bit_depth(p, info);
  out.type = png_get_color_type(p, info);
  const size_t rowBytes = png_get_rowbytes(p, info);
  // All rows are held at once, since an interlaced image is completed over several passes into the
  // same rows. The row length comes from libpng and counts packed samples.
  packed.assign(out.h, std::string(rowBytes, '\0'));
  for (auto& r : packed) rows.push_back(reinterpret_cast<png_bytep>(r.data()));
  png_read_image(p, rows.data());
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  out.s.clear();
  const int n = out.Channels() * static_cast<int>(out.w);
  for (const auto& r : packed)
    for (int k = 0; k < n; ++k) {
      const auto* b = reinterpret_cast<const uint8_t*>(r.data());
      // Undoes the packing: 16-bit samples are big-endian, smaller ones fill a byte from its high
      // end. At depth 2, sample 5 is in byte 10 / 8 = 1, shifted right by 8 - 2 - 2 = 4.
      if (out.depth == 16)
        out.s.push_back(static_cast<uint16_t>((b[2 * k] << 8) | b[2 * k + 1]));
      else if (out.depth == 8)
        out.s.push_back(b[k]);
      else
        out.s.push_back(static_cast<uint16_t>((b[k * out.depth / 8] >> (8 - out.depth - k * out.depth % 8)) &
                                              ((1 << out.depth) - 1)));
    }
  return true;
}

struct Format {
  int type, depth;
};
// The fifteen pairs of colour type and bit depth that the PNG standard allows.
const Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

bool IsAlphaChannel(const RawImage& img, int c) {
  return (img.type == 4 && c == 1) || (img.type == 6 && c == 3);
}

}  // namespace

TEST(PngOracle, LibpngFilesDecodeToTheirSamples) {
  // Each combination gets its own seed, so its data differ from the others and are the same on
  // every run.
  unsigned seed = 500;
  for (const Format& f : kFormats)
    for (bool interlaced : {false, true}) {
      // Smooth rows with noise, so that libpng's filter heuristics pick every filter type.
      RawImage img = RandomImage(37, 23, f.type, f.depth, seed++);
      const uint32_t max = f.depth == 16 ? 65535 : (1u << f.depth) - 1;
      // Every third sample is put on a ramp that wraps within the depth's range, for example
      // modulo 4 at depth 2.
      for (size_t i = 0; i < img.s.size(); i += 3) img.s[i] = static_cast<uint16_t>((i * 7) % (max + 1));
      const std::string file = LibpngEncode(img, interlaced, 9);
      ASSERT_FALSE(file.empty());
      const std::string what = "type " + std::to_string(f.type) + " depth " + std::to_string(f.depth) +
                               (interlaced ? " interlaced" : "");
      TPNGObject png;
      Load(png, file);
      int mismatches = 0;
      for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
          for (int c = 0; c < img.Channels(); ++c) {
            unsigned want = img.At(x, y, c);
            // The object holds 8 bits of alpha, so a 16-bit alpha of 0x12AB is expected as 0x1200.
            // Colour samples are compared in full.
            if (IsAlphaChannel(img, c) && f.depth == 16) want &= 0xFF00;
            // Counts every mismatch but reports the first three for each file, so one broken
            // filter does not flood the output.
            if (HeldSample(png, img, x, y, c) != want && mismatches++ < 3)
              ADD_FAILURE() << what << " at " << x << "," << y << "," << c;
          }
    }
}

TEST(PngOracle, OurFilesDecodeInLibpng) {
  unsigned seed = 900;
  for (const Format& f : kFormats)
    for (Byte interlacing : {Byte{0}, Byte{1}}) {
      const RawImage img = RandomImage(29, 13, f.type, f.depth, seed++);
      TPNGObject png;
      Load(png, Encode(img, false, f.type == 3 ? Plte(1 << f.depth) : ""));
      // Both settings take effect when the object is saved, so the file loaded above may be plain.
      png.Interlacing = interlacing;
      png.FilterSet = 0x1F;  // every filter, scored
      RawImage theirs;
      ASSERT_TRUE(LibpngDecode(Save(png), theirs));
      const std::string what = "type " + std::to_string(f.type) + " depth " + std::to_string(f.depth);
      ASSERT_EQ(theirs.w, img.w) << what;
      // What we hold, as the 4-bit rows or 8-bit high bytes that we write.
      for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
          for (int c = 0; c < img.Channels(); ++c) {
            unsigned held = HeldSample(png, img, x, y, c);
            // The low byte is written as zero: a held 0xABCD is expected from libpng as 0xAB00.
            if (f.depth == 16) held &= 0xFF00;
            // Grey of 2 bits is written at 4 bits, where 2 of 3 becomes 10 of 15, the same shade.
            // A palette index must keep its number.
            if (f.depth == 2) held = f.type == 0 ? held * 5 : held;
            ASSERT_EQ(theirs.At(x, y, c), held) << what << " at " << x << "," << y << "," << c;
          }
    }
  // Bitmaps of every format the viewer saves.
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    TBitmap bmp(31, 9, pf);
    // Seeded with the format, so a failure can be repeated. The bitmap turns each random colour
    // into one it can hold, and the comparison below uses that one.
    std::mt19937 rng(pf);
    for (Integer y = 0; y < 9; ++y)
      for (Integer x = 0; x < 31; ++x) bmp.SetPixelColor(x, y, static_cast<TColor>(rng() & 0xFFFFFF));
    TPNGObject png;
    png.Assign(&bmp);
    RawImage theirs;
    ASSERT_TRUE(LibpngDecode(Save(png), theirs));
    for (Integer y = 0; y < 9; ++y)
      for (Integer x = 0; x < 31; ++x) {
        TColor c;
        // Palette files give an index, which is looked up in the bitmap's own table; this holds
        // only if the file keeps the bitmap's indices.
        if (theirs.type == 3) {
          const TRGBQuad q = bmp.ColorTable()[theirs.At(x, y, 0)];
          c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        } else {
          c = RGB(theirs.At(x, y, 0), theirs.At(x, y, 1), theirs.At(x, y, 2));
        }
        ASSERT_EQ(c, bmp.GetPixelColor(x, y)) << pf << " at " << x << "," << y;
      }
  }
}
