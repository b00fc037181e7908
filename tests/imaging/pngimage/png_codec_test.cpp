/*
 * Checks PNG row coding both ways: filters on hand-made rows, decoding of random images, and
 * encoding read back through Inflate or a second TPNGObject. The test helpers encode a RawImage
 * whose samples are known, so decoded pixels can be compared with the source, and the plain and
 * interlaced forms with each other through Snapshot. The encoder works from the image an object
 * holds, so its tests load or assign one first and then set FilterSet or Interlacing where they
 * need to. The checksum test swaps in a process-wide Qt message handler and has to put the old one
 * back.
 */
#include <gtest/gtest.h>

#include <QtGlobal>

#include "platform/graphics/Canvas.h"
#include "tests/imaging/pngimage/PngTestUtil.h"

using namespace pngtest;

namespace {

// The bytes every buffer of a decoded image holds, for comparing two decodes.
struct Decoded {
  std::vector<std::string> rows, alpha, low;
  std::vector<TRGBQuad> table;
};

// Needs an object with a loaded image, as the header and its bitmap are used without a check. The
// rows are copied, so the result stays valid when the object is changed or loaded again.
Decoded Snapshot(TPNGObject& png) {
  Decoded d;
  TChunkIHDR* h = png.GetHeader();
  for (Integer y = 0; y < png.Height(); ++y) {
    d.rows.emplace_back(reinterpret_cast<const char*>(png.GetScanline(y)),
                        static_cast<size_t>(h->DibRowBytes));
    if (const Byte* a = png.GetAlphaScanline(y))
      d.alpha.emplace_back(reinterpret_cast<const char*>(a), png.Width());
    if (const Byte* l = png.GetLowByteScanline(y))
      d.low.emplace_back(reinterpret_cast<const char*>(l), h->DibRowBytes);
  }
  d.table = h->DibHandle()->ColorTable();
  return d;
}

struct Format {
  int type, depth;
};
// The fifteen pairs of colour type and bit depth that PNG allows: type 0 is grey, 2 RGB, 3
// palette, 4 grey with alpha, 6 RGB with alpha.
const Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

}  // namespace

TEST(PngFilters, PaethPredictorPrefersLeftThenAbove) {
  struct Case {
    Byte a, b, c, expected;
  };
  // p is a + b - c, and the neighbour nearest to it is the prediction; ties go to a, then b. For
  // {13, 4, 10} p is 7 with distances 6, 3 and 3, so b = 4 wins. p can run from -255 to 510, more
  // than a byte holds.
  const Case cases[] = {
      {10, 20, 10, 20},   // p = 20: above is exact
      {20, 10, 10, 20},   // p = 20: left is exact
      {10, 10, 10, 10},   // all equal: left
      {0, 0, 255, 0},     // p = -255: left and above tie, left wins
      {13, 4, 10, 4},     // p = 7: above and upper-left tie at 3, above wins
      {100, 50, 75, 75},  // p = 75: upper-left is exact
      {255, 0, 0, 255},   // p = 255: left
      {5, 9, 7, 7},       // p = 7: pa 2, pb 2, pc 0
      {9, 5, 7, 7},      {8, 4, 6, 6}, {3, 5, 4, 4},
      {5, 3, 4, 4},      {4, 4, 0, 4},  // p = 8: pa = pb = 4 < pc: left
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaethPredict(c.a, c.b, c.c), c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c);
}

TEST(PngFilters, UnfilterRulesOnHandMadeRows) {
  // Stride 3 (RGB 8): left and upper-left are zero for the first pixel.
  const Byte prev[] = {0, 10, 20, 30, 40, 50, 60};
  struct Case {
    Byte type;
    std::vector<Byte> in, out;
  };
  // Byte 0 of a row, and of prev, is the filter type and not pixel data. Left neighbours are the
  // bytes already restored, not the ones read: with Average the fourth byte is 4 + (40 + 6) / 2 =
  // 27, where 6 is the first byte's result. Sums wrap at 256, so Up turns 250 + 40 into 34. The
  // unknown types 5 and 255 leave the row as it is.
  const std::vector<Case> cases = {
      {0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 5, 7, 9}},
      {1, {200, 0, 0, 100, 0, 0}, {200, 0, 0, 44, 0, 0}},  // modulo 256
      {2, {1, 2, 3, 250, 5, 6}, {11, 22, 33, 34, 55, 66}},
      {3, {1, 2, 3, 4, 5, 6}, {6, 12, 18, 4 + (40 + 6) / 2, 5 + (50 + 12) / 2, 6 + (60 + 18) / 2}},
      // Paeth: first pixel predicts from above; then left = 11 (a), above = 40 (b), upper-left = 10 (c).
      {4,
       {1, 2, 3, 4, 5, 6},
       {11, 22, 33, Byte(4 + PaethPredict(11, 40, 10)), Byte(5 + PaethPredict(22, 50, 20)),
        Byte(6 + PaethPredict(33, 60, 30))}},
      {5, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {255, {9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    std::vector<Byte> row{c.type};
    row.insert(row.end(), c.in.begin(), c.in.end());
    UnfilterPngRow(row.data(), prev, 6, 3);
    EXPECT_EQ(std::vector<Byte>(row.begin() + 1, row.end()), c.out) << "filter " << int(c.type);
  }
  // Stride 1 (palette): Sub accumulates byte by byte; a short row shorter than the stride is fine.
  std::vector<Byte> row{1, 1, 1, 1};
  const Byte zero[4] = {};
  UnfilterPngRow(row.data(), zero, 3, 1);
  EXPECT_EQ(std::vector<Byte>(row.begin() + 1, row.end()), (std::vector<Byte>{1, 2, 3}));
  // With a stride of 8 and two bytes of data, both bytes count as the first pixel, so Paeth has
  // only the byte above: 7 + 5 = 12.
  std::vector<Byte> tiny{4, 7, 7};
  const Byte up[3] = {0, 5, 5};
  UnfilterPngRow(tiny.data(), up, 2, 8);
  EXPECT_EQ(tiny[1], 12);
  EXPECT_EQ(tiny[2], 12);
}

TEST(PngDecode, EveryFormatDecodesAlikePlainAndInterlaced) {
  // Adam7 starts its second pass at column 4 and its third at row 4, so the 1 x 9 and 9 x 1 images
  // leave those passes without pixels.
  struct Size {
    uint32_t w, h;
  };
  // Odd sizes; one pixel wide and one pixel high skip whole Adam7 passes.
  const Size sizes[] = {{13, 11}, {1, 9}, {9, 1}, {17, 17}};
  unsigned seed = 1;
  for (const Format& f : kFormats)
    for (const Size& s : sizes) {
      const RawImage img = RandomImage(s.w, s.h, f.type, f.depth, seed++);
      const std::string plte = f.type == 3 ? Plte(1 << f.depth) : "";
      TPNGObject plain, interlaced;
      Load(plain, Encode(img, false, plte));
      Load(interlaced, Encode(img, true, plte));
      const std::string what = "type " + std::to_string(f.type) + " depth " + std::to_string(f.depth) + " " +
                               std::to_string(s.w) + "x" + std::to_string(s.h);
      EXPECT_EQ(interlaced.Interlacing, 1) << what;
      const Decoded a = Snapshot(plain), b = Snapshot(interlaced);
      // Fed in odd-sized pieces, the same.
      TPNGObject pieces;
      const std::string withText = Encode(img, true, plte + Chunk("tEXt", std::string("k\0v", 3)));
      TrickleStream trickle(withText);
      pieces.LoadFromStream(trickle);
      EXPECT_EQ(Snapshot(pieces).rows, b.rows) << what;
      EXPECT_EQ(a.rows, b.rows) << what;
      EXPECT_EQ(a.alpha, b.alpha) << what;
      EXPECT_EQ(a.low, b.low) << what;
      EXPECT_EQ(a.table, b.table) << what;
      // Only the plain decode is compared with the source samples, as the interlaced one has just
      // been compared with it. The loops stop at the first wrong sample, so a broken format
      // reports one pixel per size and not hundreds.
      bool same = true;
      for (uint32_t y = 0; y < img.h && same; ++y)
        for (uint32_t x = 0; x < img.w && same; ++x)
          for (int c = 0; c < img.Channels() && same; ++c) {
            unsigned want = img.At(x, y, c);
            if ((img.type == 4 && c == 1 && img.depth == 16) || (img.type == 6 && c == 3 && img.depth == 16))
              want &= 0xFF00;  // alpha keeps its high byte
            const unsigned got = HeldSample(plain, img, x, y, c);
            if (got != want) {
              ADD_FAILURE() << what << " pixel " << x << "," << y << " channel " << c << ": " << got
                            << " != " << want;
              same = false;
            }
          }
    }
}

// 85 is 255 / 3, the step between 2-bit levels. On an even ramp of 16 levels, 17 apart, value 2
// has to become entry 10 to show as 170.
TEST(PngDecode, GreyRampsAndTwoBitLevels) {
  // 2-bit grey values 0..3 show 0, 85, 170, 255 on the 16-level ramp, interlaced or not.
  RawImage img{4, 1, 0, 2, {0, 1, 2, 3}};
  for (bool interlaced : {false, true}) {
    TPNGObject png;
    Load(png, Encode(img, interlaced));
    EXPECT_EQ(png.GetHeader()->DibHandle()->ColorTable().size(), 16u);
    TBitmap bmp;
    bmp.Assign(&png);
    for (int x = 0; x < 4; ++x) {
      const Byte v = static_cast<Byte>(85 * x);
      EXPECT_EQ(bmp.GetPixelColor(x, 0), RGB(v, v, v)) << x << " interlaced " << interlaced;
      EXPECT_EQ(png.GetPixels(x, 0), RGB(v, v, v));
    }
  }
  // 16-bit grey uses a 256-level ramp of the high bytes.
  TPNGObject deep;
  Load(deep, Encode(RawImage{2, 1, 0, 16, {0x1234, 0xFEDC}}, false));
  EXPECT_EQ(deep.GetHeader()->DibHandle()->ColorTable().size(), 256u);
  EXPECT_EQ(deep.GetPixels(0, 0), RGB(0x12, 0x12, 0x12));
  EXPECT_EQ(deep.GetLowByteScanline(0)[1], 0xDC);
}

TEST(PngDecode, ImageDataSplitAcrossManyChunks) {
  const RawImage img = RandomImage(40, 30, 2, 8, 7);
  const std::string z = Zlib(FilteredData(img, false));
  TPNGObject whole;
  Load(whole, File(Ihdr(40, 30, 8, 2), z));
  for (size_t piece : {1u, 3u, 7u, 100u}) {
    std::string idats;
    // A piece of 1 puts every byte of the zlib stream, its header and checksum included, in a
    // chunk of its own, so inflating has to carry on over each chunk boundary.
    for (size_t at = 0; at < z.size(); at += piece) {
      idats += Chunk("IDAT", z.substr(at, piece));
      if (at == 0) idats += Chunk("IDAT", "");  // an empty one in the run
    }
    TPNGObject split;
    Load(split, Signature() + Ihdr(40, 30, 8, 2) + idats + Iend());
    EXPECT_EQ(Snapshot(split).rows, Snapshot(whole).rows) << piece;
    EXPECT_EQ(split.Chunks().Count(), 3) << piece;  // IHDR, IDAT, IEND
  }
}

TEST(PngDecode, RowsEndingBeforeTheChunkDoNotFailItsCrc) {
  // The rows are complete long before the chunk ends: what follows must still be read into the CRC.
  const RawImage img = RandomImage(8, 8, 0, 8, 3);
  const std::string z = Zlib(FilteredData(img, false)) + std::string(100000, '\x55');
  TPNGObject png;
  // Bytes after the end of the stream are an error only while rows are missing; here all eight
  // rows are there and the load must succeed.
  Load(png, File(Ihdr(8, 8, 8, 0), z));
  EXPECT_EQ(png.GetScanline(7)[7], img.At(7, 7, 0));
}

TEST(PngDecode, TruncatedDataLeavesRowsZeroAndFailsOnTheCrc) {
  const RawImage img = RandomImage(64, 64, 0, 8, 5);
  // Level 0 keeps the data uncompressed, so half the file holds about half of the 64 rows: row 0
  // is there, row 63 is not.
  const std::string file = File(Ihdr(64, 64, 8, 0), Zlib(FilteredData(img, false), 0));
  TPNGObject png;
  EXPECT_THROW(Load(png, file.substr(0, file.size() / 2)), EPngInvalidCRC);
  ASSERT_EQ(png.Chunks().Count(), 2);
  EXPECT_EQ(png.GetScanline(0)[5], img.At(5, 0, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.GetScanline(63)), 64), std::string(64, '\0'));
}

TEST(PngEncode, FilterSetChoosesTheFilter) {
  TPNGObject png;
  Load(png, Encode(RawImage{6, 1, 0, 8, {1, 2, 3, 4, 5, 6}}, false));
  TChunkIDAT idat(&png);
  idat.RowSize = 6;
  idat.PixelStride = 1;
  const std::vector<Byte> raw = {10, 50, 20, 70, 5, 90};
  idat.RawRow = raw;
  // Bit n of set allows filter n. A single allowed filter is taken whatever its score, as Sub is
  // for 1 << 1. With several, the highest score wins and a tie goes to the lower number: Up and
  // Paeth tie in 0x1F, which gives 2. Sub and Average together score nothing, and the answer is 0
  // although filter 0 is not in the set.
  struct Case {
    Byte set, expected;
  };
  // The previous row equals this one: Up and Paeth give all zeros (score 4), the others no repeats.
  const Case cases[] = {{0, 0},
                        {1 << 0, 0},
                        {1 << 4, 4},
                        {1 << 1, 1},
                        {0x1F, 2},
                        {(1 << 1) | (1 << 3), 0},
                        {(1 << 2) | (1 << 4), 2},
                        {(1 << 0) | (1 << 4), 4}};
  for (const auto& c : cases) {
    png.FilterSet = c.set;
    for (auto& f : idat.FilterRows) f.assign(6, 0);
    // Entry 0 holds the unfiltered row that the other entries are computed from, so it is filled
    // before each call and must be unchanged after it.
    idat.FilterRows[0] = raw;
    EXPECT_EQ(idat.FilterRow(), c.expected) << int(c.set);
    EXPECT_EQ(idat.FilterRows[0], raw);
  }
  png.FilterSet = 0x1F;
  idat.FilterRows[0] = raw;
  idat.FilterRow();
  // Differences wrap at 256: in Sub the third byte is 20 - 50 = -30, stored as 226. In Average it
  // is 20 - (50 + 20) / 2 = -15, stored as 241.
  EXPECT_EQ(idat.FilterRows[1], (std::vector<Byte>{10, 40, 226, 50, 191, 85}));
  EXPECT_EQ(idat.FilterRows[2], std::vector<Byte>(6, 0));
  EXPECT_EQ(idat.FilterRows[3], (std::vector<Byte>{5, 20, 241, 25, 224, 43}));
}

TEST(PngEncode, BitmapIsWrittenWithSubRowsInFullIdatRecords) {
  TBitmap bmp(300, 300, pf24bit);
  std::mt19937 rng(11);
  // Random bytes hardly compress, so the 270300 bytes of filtered rows need several IDAT chunks of
  // 65535 bytes.
  for (Integer y = 0; y < 300; ++y) {
    Byte* row = bmp.ScanLine(y);
    for (Integer i = 0; i < 900; ++i) row[i] = static_cast<Byte>(rng());
  }
  TPNGObject png;
  png.Assign(&bmp);
  const std::string file = Save(png);
  EXPECT_EQ(ChunkNames(file).front(), "IHDR");
  const std::string ihdr = ChunkData(file, "IHDR").at(0);
  EXPECT_EQ(ihdr[8], 8);
  EXPECT_EQ(ihdr[9], 2);
  const auto idats = ChunkData(file, "IDAT");
  ASSERT_GE(idats.size(), 3u);
  std::string z;
  for (size_t i = 0; i < idats.size(); ++i) {
    if (i + 1 < idats.size()) {
      EXPECT_EQ(idats[i].size(), 65535u) << i;
    }
    z += idats[i];
  }
  EXPECT_LE(idats.back().size(), 65535u);
  const std::string raw = Inflate(z);
  // Each row is 900 bytes of pixels after one filter byte. That byte is 1, Sub, with the FilterSet
  // the object starts with.
  ASSERT_EQ(raw.size(), 300u * 901);
  for (size_t y = 0; y < 300; ++y) ASSERT_EQ(raw[y * 901], 1) << y;
  // Sub: each byte is the difference to the byte three before it.
  EXPECT_EQ(uint8_t(raw[1]), bmp.ScanLine(0)[2]);
  // PNG stores red first and the bitmap stores it third, so red of the second pixel is raw[4] on
  // one side and byte 5 of the scan line on the other.
  EXPECT_EQ(uint8_t(raw[4]), uint8_t(bmp.ScanLine(0)[5] - bmp.ScanLine(0)[2]));
  TPNGObject back;
  Load(back, file);
  for (Integer y = 0; y < 300; ++y) ASSERT_EQ(std::memcmp(back.GetScanline(y), bmp.ScanLine(y), 900), 0) << y;
}

TEST(PngEncode, SaveAndReloadEveryFormatTheEncoderWrites) {
  // Files the image class reads come back the same from its own writer, interlaced or not; 16-bit
  // samples keep their high bytes and 2-bit rows come back as 4-bit.
  unsigned seed = 100;
  for (const Format& f : kFormats)
    for (Byte interlacing : {Byte{0}, Byte{1}}) {
      const RawImage img = RandomImage(11, 7, f.type, f.depth, seed++);
      TPNGObject png;
      Load(png, Encode(img, false, f.type == 3 ? Plte(1 << f.depth) : ""));
      const Decoded before = Snapshot(png);
      png.Interlacing = interlacing;
      const std::string file = Save(png);
      TPNGObject back;
      Load(back, file);
      const std::string what = "type " + std::to_string(f.type) + " depth " + std::to_string(f.depth) +
                               (interlacing ? " interlaced" : "");
      // In the IHDR data byte 8 is the bit depth and byte 12 the interlace method. Two-bit images
      // are held in 4-bit rows, so they are written as such.
      EXPECT_EQ(ChunkData(file, "IHDR").at(0)[8], f.depth == 2 ? 4 : f.depth) << what;
      EXPECT_EQ(ChunkData(file, "IHDR").at(0)[12], interlacing) << what;
      const Decoded after = Snapshot(back);
      EXPECT_EQ(after.rows, before.rows) << what;
      EXPECT_EQ(after.alpha, before.alpha) << what;
      if (f.type == 3) {
        EXPECT_EQ(after.table, before.table) << what;
      }
      // Low bytes are lost on saving: a reloaded 16-bit image has its low-byte rows filled with
      // zeros.
      for (const auto& row : after.low) EXPECT_EQ(row, std::string(row.size(), '\0')) << what;
    }
}

namespace {
std::vector<std::string> g_loadLog;
void CaptureLoadLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::string(context.category) == "zelkor.load")
    g_loadLog.push_back(text.toStdString());
}
}  // namespace

TEST(PngDecode, ADamagedOrMissingZlibChecksumIsLoggedAndTheImageKept) {
  const RawImage img = RandomImage(24, 16, 2, 8, 11);
  for (int level : {0, 6}) {
    // The last four bytes of a zlib stream are its Adler-32 checksum. Flipping a bit there or
    // cutting them off leaves all pixels intact, so the load reports the damage in the log and
    // goes on.
    const std::string z = Zlib(FilteredData(img, false), level);
    std::string flipped = z;
    flipped.back() = static_cast<char>(flipped.back() ^ 0x40);
    const std::string noTrailer = z.substr(0, z.size() - 4);
    const std::string head = Signature() + Ihdr(24, 16, 8, 2);
    const struct {
      const char* name;
      std::string file;
      const char* logged;  // nullptr: nothing logged
    } cases[] = {
        {"intact", head + Chunk("IDAT", z) + Iend(), nullptr},
        {"intact, padded", head + Chunk("IDAT", z + std::string(300, '\0')) + Iend(), nullptr},
        {"trailer in its own chunk",
         head + Chunk("IDAT", noTrailer) + Chunk("IDAT", z.substr(z.size() - 4)) + Iend(), nullptr},
        {"mismatch", head + Chunk("IDAT", flipped) + Iend(), "does not match"},
        {"mismatch, padded", head + Chunk("IDAT", flipped + "xyz") + Iend(), "does not match"},
        {"missing", head + Chunk("IDAT", noTrailer) + Iend(), "without its checksum"},
        {"missing, file ends", head + Chunk("IDAT", noTrailer), "without its checksum"},
    };
    for (const auto& c : cases) {
      g_loadLog.clear();
      // The checks up to the restoring call are EXPECT and not ASSERT, so the test cannot return
      // from them with its own handler still installed.
      const QtMessageHandler old = qInstallMessageHandler(CaptureLoadLog);
      TPNGObject png;
      if (std::string(c.name) == "missing, file ends") {
        // No IEND: the image is complete, the file is not.
        EXPECT_THROW(Load(png, c.file), EPngUnexpectedEnd) << level << c.name;
      } else {
        EXPECT_NO_THROW(Load(png, c.file)) << level << c.name;
      }
      qInstallMessageHandler(old);
      EXPECT_EQ(png.GetPixels(23, 15), RGB(img.At(23, 15, 0), img.At(23, 15, 1), img.At(23, 15, 2)))
          << level << c.name;
      if (c.logged) {
        ASSERT_EQ(g_loadLog.size(), 1u) << level << c.name;
        EXPECT_NE(g_loadLog[0].find(c.logged), std::string::npos) << level << c.name;
      } else {
        EXPECT_TRUE(g_loadLog.empty()) << level << c.name << ": " << (g_loadLog.empty() ? "" : g_loadLog[0]);
      }
    }
  }
}
