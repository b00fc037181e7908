#include <gtest/gtest.h>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

TEST(GifLzw, GoldenVectors) {
  // 4 x 1 pixels 1, 1, 1, 1 with 4 colours: clear 4, 1, 6 (a string followed by its own first pixel),
  // 1 at 3 bits, then the end code at 4 bits.
  EXPECT_EQ(Encode({1, 1, 1, 1}, 4, 1, 2), (Bytes{0x02, 0x02, 0x8C, 0x53, 0x00}));
  // No pixels: the code-size byte, one end code and the terminator.
  EXPECT_EQ(Encode({}, 0, 0, 2), (Bytes{0x02, 0x01, 0x05, 0x00}));
  // Two colours still write code size 2; 256 colours write 8.
  EXPECT_EQ(Encode({0, 1}, 2, 1, 1)[0], 2);
  EXPECT_EQ(Encode({0, 255}, 2, 1, 8)[0], 8);
  EXPECT_EQ(Decode({0x02, 0x02, 0x8C, 0x53, 0x00}, 4, 1, false), (Bytes{1, 1, 1, 1}));
}

TEST(GifLzw, RoundTripsOverSizesColoursAndInterlace) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {3, 1}, {1, 2}, {1, 3}, {5, 4}, {17, 9}, {64, 33}, {300, 200}};
  for (int bits : {1, 2, 4, 7, 8})
    for (const Size& sz : sizes)
      for (bool interlaced : {false, true})
        for (bool rle : {false, true}) {
          const Bytes pixels = Pixels(sz.w * sz.h, 1 << bits, sz.w + bits);
          const Bytes data = Encode(pixels, sz.w, sz.h, bits, interlaced, rle);
          std::vector<std::string> warnings;
          Int64 pos = 0;
          EXPECT_EQ(Decode(data, sz.w, sz.h, interlaced, &warnings, 0, &pos), pixels)
              << sz.w << "x" << sz.h << " bits " << bits << " interlaced " << interlaced << " rle " << rle;
          EXPECT_TRUE(warnings.empty());
          EXPECT_EQ(pos, static_cast<Int64>(data.size())) << "terminator consumed";
        }
}

TEST(GifLzw, LongStreamsClearAtTheTableLimit) {
  // Enough distinct strings to fill the table several times.
  const int w = 1024, h = 256;
  Bytes pixels(static_cast<size_t>(w) * h);
  unsigned x = 7;
  for (auto& p : pixels) p = static_cast<Byte>((x = x * 1664525u + 1013904223u) >> 24);
  const Bytes data = Encode(pixels, w, h, 8);
  EXPECT_EQ(Decode(data, w, h, false), pixels);
  const Bytes runs = Encode(Bytes(static_cast<size_t>(w) * h, 3), w, h, 8, false, true);
  EXPECT_EQ(Decode(runs, w, h, false), Bytes(static_cast<size_t>(w) * h, 3));
}

// Packs codes LSB first into sub-blocks of at most 255 bytes with the code-size byte and terminator.
static Bytes Pack(int codeSize, const std::vector<std::pair<int, int>>& codes, bool terminator = true,
                  int blockSize = 255) {
  Bytes data;
  unsigned long long acc = 0;
  int n = 0;
  for (auto [code, bits] : codes) {
    acc |= static_cast<unsigned long long>(code) << n;
    n += bits;
    while (n >= 8) {
      data.push_back(static_cast<Byte>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n > 0) data.push_back(static_cast<Byte>(acc));
  Bytes out = {static_cast<Byte>(codeSize)};
  for (size_t i = 0; i < data.size(); i += static_cast<size_t>(blockSize)) {
    const size_t len = std::min(data.size() - i, static_cast<size_t>(blockSize));
    out.push_back(static_cast<Byte>(len));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + len));
  }
  if (terminator) out.push_back(0);
  return out;
}

TEST(GifLzw, DecoderCases) {
  // Several clear codes in a row are skipped; code size 8 with a first code of 256.
  EXPECT_EQ(Decode(Pack(8, {{256, 9}, {256, 9}, {256, 9}, {7, 9}, {9, 9}, {257, 9}}), 2, 1, false),
            (Bytes{7, 9}));
  // A code equal to the next free code: the previous string plus its own first pixel.
  EXPECT_EQ(Decode(Pack(2, {{4, 3}, {1, 3}, {6, 3}, {2, 3}, {5, 4}}), 4, 1, false), (Bytes{1, 1, 1, 2}));
  // Code size 1 (clear 2, end 3): two-colour streams some encoders write.
  EXPECT_EQ(Decode(Pack(1, {{2, 2}, {1, 2}, {0, 2}, {3, 3}}), 2, 1, false), (Bytes{1, 0}));
  // Blocks of one byte each still deliver codes that straddle them.
  EXPECT_EQ(Decode(Pack(8, {{256, 9}, {1, 9}, {2, 9}, {3, 9}, {257, 9}}, true, 1), 3, 1, false),
            (Bytes{1, 2, 3}));
}

TEST(GifLzw, FullTableKeepsDecodingAtTwelveBits) {
  // Clear, then 4094 literals add entries up to 4095; the next codes decode without growing.
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  int next = 258, size = 9;
  Bytes expected;
  for (int i = 0; i < 3840 + 2; ++i) {
    codes.push_back({i & 255, size});
    expected.push_back(static_cast<Byte>(i & 255));
    if (i > 0 && next < 4096) {
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
  }
  ASSERT_EQ(next, 4096);
  codes.push_back({258, 12});  // entry 258 = (0, 1): two more pixels
  expected.push_back(0);
  expected.push_back(1);
  codes.push_back({257, 12});
  const Bytes data = Pack(8, codes);
  EXPECT_EQ(Decode(data, static_cast<int>(expected.size()), 1, false), expected);
}

TEST(GifLzw, TruncatedDataFillsAndWarns) {
  const Bytes pixels = Pixels(40 * 30, 16);
  Bytes data = Encode(pixels, 40, 30, 4);
  // Cut inside the second block header's data and drop the terminator.
  data.resize(data.size() / 2);
  std::vector<std::string> warnings;
  const Bytes out = Decode(data, 40, 30, false, &warnings, 9);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Premature end of data"), warnings.end());
  size_t same = 0;
  while (same < out.size() && out[same] == pixels[same]) ++same;
  EXPECT_GT(same, 100u);
  EXPECT_EQ(out.back(), 9) << "the rest keeps its fill";

  // Codes stop before the frame is full but the blocks end properly: the stream ends after the
  // terminator, so what follows reads.
  Bytes shortStream = Pack(2, {{4, 3}, {1, 3}, {5, 3}});
  shortStream.push_back(';');
  TReadOnlyMemoryStream s(shortStream.data(), static_cast<Int64>(shortStream.size()));
  Bytes four(4, 3);
  DecodePixels(s, four.data(), 4, 1, false, nullptr);
  EXPECT_EQ(four, (Bytes{1, 3, 3, 3}));
  EXPECT_EQ(s.Position(), static_cast<Int64>(shortStream.size()) - 1);

  // After the terminator with no bits left: under-run warning, the rest keeps its fill.
  warnings.clear();
  EXPECT_EQ(Decode(Pack(2, {{4, 3}, {1, 3}}), 4, 1, false, &warnings, 2), (Bytes{1, 2, 2, 2}));
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Decoder bit buffer under-run"), warnings.end());
}

TEST(GifLzw, DataAfterTheLastPixelIsSkippedThroughTheTerminator) {
  // Two pixels, then more codes and no end code: the following byte must still be next.
  Bytes data = Pack(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 3}, {1, 3}});
  data.push_back(';');
  TReadOnlyMemoryStream s(data.data(), static_cast<Int64>(data.size()));
  Bytes two(2);
  DecodePixels(s, two.data(), 2, 1, false, nullptr);
  EXPECT_EQ(two, (Bytes{1, 2}));
  Byte next = 0;
  ASSERT_TRUE(GetByte(s, next));
  EXPECT_EQ(next, ';');
}

TEST(GifLzw, CorruptStreamsStopCleanly) {
  // Code sizes outside 1..11 leave the fill, warn, and skip the data.
  for (int codeSize : {0, 12, 13, 255}) {
    Bytes data = {static_cast<Byte>(codeSize), 2, 0xFF, 0xFF, 0, ';'};
    TReadOnlyMemoryStream s(data.data(), static_cast<Int64>(data.size()));
    Bytes out(4, 5);
    std::vector<std::string> warnings;
    DecodePixels(s, out.data(), 2, 2, false,
                 [&](TObject*, Byte, const std::string& m) { warnings.push_back(m); });
    EXPECT_EQ(out, Bytes(4, 5)) << codeSize;
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid GIF data"}) << codeSize;
    EXPECT_EQ(s.Position(), 5) << codeSize;
  }
  // A table entry that is its own prefix: codes beyond the next free one until the table reaches
  // them store entry 7 = (7, 0); reading 7 again walks into itself.
  const Bytes circular = Pack(2, {{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}});
  EXPECT_THROW(Decode(circular, 64, 1, false), GIFException);
  // Random garbage never reads past the tables: every outcome is data, a warning or a GIFException.
  unsigned x = 99;
  for (int round = 0; round < 300; ++round) {
    Bytes data = {static_cast<Byte>(2 + round % 10)};
    for (int block = 0; block < 3; ++block) {
      data.push_back(200);
      for (int i = 0; i < 200; ++i) data.push_back(static_cast<Byte>((x = x * 1103515245u + 12345u) >> 16));
    }
    data.push_back(0);
    try {
      Decode(data, 100, 100, round % 2 == 1);
    } catch (const GIFException&) {
    }
  }
}

TEST(GifLzw, EncoderRefusesPixelsBeyondTheTable) {
  TMemoryStream s;
  const Bytes pixels = {0, 1, 4};
  EXPECT_THROW(TLZWEncoder().Encode(s, 2, 4, pixels.data(), false, 1, 3), GIFException);
  TMemoryStream r;
  EXPECT_THROW(TRLEEncoder().Encode(r, 2, 4, pixels.data(), false, 1, 3), GIFException);
}

TEST(GifLzw, WriterSplitsIntoSubBlocks) {
  TMemoryStream s;
  {
    TGIFWriter w(s);
    const Bytes data(300, 0xAB);
    EXPECT_EQ(w.Write(data.data(), 300), 300);
  }
  const Bytes out = ToBytes(s);
  ASSERT_EQ(out.size(), 302u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 45);
  TGIFWriter w(s);
  Byte b;
  EXPECT_THROW(w.Read(&b, 1), Exception);
  EXPECT_THROW(w.Seek(0, soBeginning), Exception);
}

TEST(GifLzw, HashTableFindsWhatWasStored) {
  THashTable t;
  for (Cardinal key = 0; key < 3000; ++key)
    t.Store(key * 977 % 1048575, static_cast<Integer>(key + 258) & 0xFFF);
  for (Cardinal key = 0; key < 3000; ++key)
    EXPECT_EQ(t.Find(key * 977 % 1048575), static_cast<Integer>(key + 258) & 0xFFF);
  for (Cardinal key = 1; key < 50; ++key) {
    bool stored = false;
    for (Cardinal k = 0; k < 3000; ++k) stored |= k * 977 % 1048575 == key;
    if (!stored) {
      EXPECT_EQ(t.Find(key), -1) << key;
    }
  }
  t.Reset();
  EXPECT_EQ(t.Find(0), -1);
}
