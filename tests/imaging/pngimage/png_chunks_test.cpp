/*
 * Builds PNG files in memory, loads them into a TPNGObject and checks which exception comes out,
 * which chunks are kept and what Save writes back. Files come whole from File, or chunk by chunk
 * where the damage or the chunk order matters. Loaded chunks are then looked up through Chunks(),
 * by position in file order or by class. The chunk class registry is shared by the whole process,
 * so the test that adds a class to it also resets it. The text tests rely on an inflation budget
 * that each load starts anew.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "tests/imaging/pngimage/PngTestUtil.h"

using namespace pngtest;

namespace {

// A 4 x 2 grey image with no filters.
const std::string kGreyRows = std::string("\0abcd\0efgh", 10);

std::string ValidGrey(const std::string& before = "", const std::string& after = "") {
  return File(Ihdr(4, 2, 8, 0), Zlib(kGreyRows), before, after);
}

// A dynamic_cast would accept derived classes as well; comparing typeid proves that the chunk is
// exactly a TChunk, the class that unknown names get.
bool IsPlain(const TChunk* c) { return typeid(*c) == typeid(TChunk); }

// Each instantiation is a plain function, so a BadCase can store it as a pointer. Classes derived
// from E match too, as they would in a catch clause.
template <class E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

struct BadCase {
  std::string name;
  std::string bytes;
  bool (*is)(const std::exception&);
};

}  // namespace

// Crc32Update takes and returns the raw register, so callers start it with all ones and invert the
// final value themselves. An IEND chunk has no data, so the checksum over its four name bytes
// alone is the well-known one that ends PNG files.
TEST(PngCrc, MatchesTheStandardsCrc) {
  EXPECT_EQ(BuildCrcTable()[1], 0x77073096u);
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, "IEND", 4), 0xAE426082u);
  // Split updates give the one-shot value.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const Cardinal whole = Crc32Update(0xFFFFFFFFu, text.data(), text.size());
  EXPECT_EQ(Crc32Update(Crc32Update(0xFFFFFFFFu, text.data(), 10), text.data() + 10, text.size() - 10),
            whole);
  EXPECT_EQ(~whole, 0x414FA339u);
}

TEST(PngLoad, MalformedFilesRaiseTheirExceptions) {
  const std::string ihdr = Ihdr(4, 2, 8, 0), z = Zlib(kGreyRows);
  const std::string valid = ValidGrey();
  // Level 0 stores the 64 rows of 65 bytes without compression, so the file is over 4160 bytes
  // long and the cut of 1000 bytes further down ends inside the IDAT data, not behind it.
  const std::string big = File(Ihdr(64, 64, 8, 0), Zlib(std::string(65 * 64, '\x01'), 0));
  // The zlib data of the two rows split in two IDAT chunks.
  const std::string zA = z.substr(0, 5), zB = z.substr(5);
  // 0x78 0xbb is a zlib header with the preset dictionary flag set that still passes the header
  // check, since 0x78bb = 30907 = 31 * 997. The next four bytes are the dictionary id.
  const std::string dict = std::string("\x78\xbb\0\0\0\1", 6) + std::string(16, '\0');

  // Where a file ends decides the exception: inside the data of a chunk being read the CRC fails,
  // while at a chunk boundary or in the data of a skipped cHRM it is the unexpected end. A zlib
  // stream that finishes before the rows do is EPNGZLIBError if input is left in the chunk, but
  // EPNGMissingMultipleIDAT if the chunk is used up. A side of 65536 is refused by itself; 65535 x
  // 65535 passes that limit but needs about 34 GB at 8 bytes a pixel.
  const std::vector<BadCase> cases = {
      {"signature", "\x89PNX\r\n\x1a\n" + valid.substr(8), Is<EPNGInvalidFileHeader>},
      {"short signature", "\x89PN", Is<EPNGInvalidFileHeader>},
      {"nothing after the signature", Signature(), Is<EPngUnexpectedEnd>},
      {"gAMA first", Signature() + Chunk("gAMA", BE32(45455)) + valid.substr(8), Is<EPNGIHDRNotFirst>},
      {"cut inside chunk data", valid.substr(0, 8 + 8 + 6), Is<EPngInvalidCRC>},
      {"cut between chunks", Signature() + ihdr, Is<EPngUnexpectedEnd>},
      {"cut inside a length", Signature() + ihdr + "\0\0", Is<EPngUnexpectedEnd>},
      {"IHDR crc", Signature() + Chunk("IHDR", IhdrData(4, 2, 8, 0), true), Is<EPngInvalidCRC>},
      {"IHDR short", Signature() + Chunk("IHDR", IhdrData(4, 2, 8, 0).substr(0, 12)), Is<EPngInvalidIHDR>},
      {"width 65536", File(Ihdr(65536, 1, 8, 0), z), Is<EPNGSizeExceeds>},
      {"height 65536", File(Ihdr(1, 65536, 8, 0), z), Is<EPNGSizeExceeds>},
      {"width 0", File(Ihdr(0, 2, 8, 0), z), Is<EPngInvalidIHDR>},
      {"height 0", File(Ihdr(4, 0, 8, 0), z), Is<EPngInvalidIHDR>},
      {"compression 1", File(Chunk("IHDR", IhdrData(4, 2, 8, 0, 0, 1)), z), Is<EPNGUnknownCompression>},
      {"interlace 2", File(Ihdr(4, 2, 8, 0, 2), z), Is<EPNGUnknownInterlace>},
      {"colour type 5", File(Ihdr(4, 2, 8, 5), z), Is<EPngInvalidIHDR>},
      {"RGB of 4 bits", File(Ihdr(4, 2, 4, 2), z), Is<EPngInvalidIHDR>},
      {"palette of 16 bits", File(Ihdr(4, 2, 16, 3), z), Is<EPngInvalidIHDR>},
      {"grey and alpha of 4 bits", File(Ihdr(4, 2, 4, 4), z), Is<EPngInvalidIHDR>},
      {"grey of 3 bits", File(Ihdr(4, 2, 3, 0), z), Is<EPngInvalidIHDR>},
      {"unknown critical chunk", ValidGrey(Chunk("ABCD", "x")), Is<EPNGUnknownCriticalChunk>},
      {"second IHDR", ValidGrey(ihdr), Is<EPngInvalidIHDR>},
      {"no image data", Signature() + ihdr + Iend(), Is<EPNGNoImageData>},
      {"PLTE of 4 bytes", File(Ihdr(4, 2, 8, 3), z, Chunk("PLTE", "abcd")), Is<EPNGInvalidPalette>},
      {"PLTE of 257 entries", File(Ihdr(4, 2, 8, 3), z, Chunk("PLTE", std::string(771, 'a'))),
       Is<EPNGInvalidPalette>},
      {"tRNS of 257 bytes", File(Ihdr(4, 2, 8, 3), z, Plte(4) + Chunk("tRNS", std::string(257, 'a'))),
       Is<EPNGInvalidPalette>},
      {"length beyond the file", Signature() + ihdr + BE32(0xFFFFFFF0u) + "tEXtabc", Is<EPngInvalidCRC>},
      {"skipped chunk beyond the file", Signature() + ihdr + BE32(0xFFFFFFF0u) + "cHRMabc",
       Is<EPngUnexpectedEnd>},
      {"chunk between IDATs",
       Signature() + ihdr + Chunk("IDAT", zA) + Chunk("tEXt", "a\0b") + Chunk("IDAT", zB) + Iend(),
       Is<EPNGMissingMultipleIDAT>},
      {"IDAT crc", Signature() + ihdr + Chunk("IDAT", z, true) + Iend(), Is<EPngInvalidCRC>},
      {"first of two IDATs crc", Signature() + ihdr + Chunk("IDAT", zA, true) + Chunk("IDAT", zB) + Iend(),
       Is<EPngInvalidCRC>},
      {"second of two IDATs crc", Signature() + ihdr + Chunk("IDAT", zA) + Chunk("IDAT", zB, true) + Iend(),
       Is<EPngInvalidCRC>},
      {"cut after the first of two IDATs", Signature() + ihdr + Chunk("IDAT", zA), Is<EPngUnexpectedEnd>},
      {"cut inside image data", big.substr(0, big.size() - 1000), Is<EPngInvalidCRC>},
      {"corrupt zlib data", File(ihdr, std::string("\x78\x9c\xff\xff\xff\xff\xff", 7)), Is<EPNGZLIBError>},
      {"stream ends before the rows", File(ihdr, Zlib(kGreyRows.substr(0, 5)) + "junk"), Is<EPNGZLIBError>},
      {"stream ends with the chunk", File(ihdr, Zlib(kGreyRows.substr(0, 5))), Is<EPNGMissingMultipleIDAT>},
      {"preset dictionary", File(ihdr, dict), Is<EPNGZLIBError>},
      {"too large to hold", File(Ihdr(65535, 65535, 16, 6), z), Is<EPNGImageTooLarge>},
      {"more rows than the file can inflate to", File(Ihdr(4000, 4000, 8, 2), z), Is<EPngUnexpectedEnd>},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    try {
      Load(png, c.bytes);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.is(e)) << c.name << ": " << typeid(e).name() << " " << e.what();
    }
    // What was kept is consistent: a size only with pixels to match.
    if (png.Width() != 0) {
      EXPECT_NE(png.GetHeader()->DibHandle(), nullptr) << c.name;
    }
  }
}

TEST(PngLoad, MessagesStandAsWritten) {
  EXPECT_STREQ(
      EPNGInvalidFileHeader().what(),
      "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an "
      "invalid header. This file may be corruped, try obtaining it again.");
  EXPECT_STREQ(EPNGIHDRNotFirst().what(),
               "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
               "(IHDR chunk is not the first)");
  EXPECT_STREQ(EPNGZLIBError("invalid distance too far back").what(),
               "Could not decompress the image because it contains invalid compressed data.\r\n Description: "
               "invalid distance too far back");
  EXPECT_EQ(LoadPngMessage(pmNoSuchPaletteEntry), "There is no such palette entry.");
  EXPECT_EQ(LoadPngMessage(pmChunksNotCompatible), "The chunks must be compatible to be assigned.");
}

// The gAMA chunk that makes the load fail stays in the list as the third chunk, although its CRC
// is wrong.
TEST(PngLoad, FailedLoadKeepsTheChunksReadSoFar) {
  TPNGObject png;
  EXPECT_THROW(Load(png, Signature() + Ihdr(4, 2, 8, 0) + Chunk("tEXt", std::string("a\0b", 3)) +
                             Chunk("gAMA", BE32(45455), true)),
               EPngInvalidCRC);
  ASSERT_EQ(png.Chunks().Count(), 3);
  EXPECT_NE(dynamic_cast<TChunkgAMA*>(png.Chunks().GetChunk(2)), nullptr);
  // The same object is loaded again: the old chunks have to go first, and what remains is IHDR,
  // IDAT and IEND.
  Load(png, ValidGrey());
  EXPECT_EQ(png.Chunks().Count(), 3);
  EXPECT_EQ(png.Chunks().GetChunk(3), nullptr);
  EXPECT_EQ(png.Chunks().GetChunk(-1), nullptr);
}

// The lower-case first letter marks prIV as ancillary, so it may be kept without being understood.
// cHRM is just as optional but leaves no entry in the list.
TEST(PngLoad, UnknownAncillaryChunksAreKeptAndChrmIsDropped) {
  const std::string priv = Chunk("prIV", std::string("\0\1\2secret", 9));
  const std::string file = ValidGrey(Chunk("cHRM", std::string(32, '\7')) + priv);
  TPNGObject png;
  Load(png, file);
  ASSERT_EQ(png.Chunks().Count(), 4);
  const TChunk* raw = png.Chunks().GetChunk(1);
  EXPECT_TRUE(IsPlain(raw));
  EXPECT_EQ(ChunkNameText(raw->ChunkName()), "prIV");
  const std::string saved = Save(png);
  EXPECT_EQ(ChunkNames(saved), (std::vector<std::string>{"IHDR", "prIV", "IDAT", "IEND"}));
  // The search is for the complete chunk with length, name, data and CRC, so it must be written
  // back byte for byte.
  EXPECT_NE(saved.find(priv), std::string::npos);
}

// A run of IDAT chunks may be broken off only once all rows are there. The malformed case with a
// chunk between two halves of the stream shows the other side.
TEST(PngLoad, LaterIdatRunsArePassedOver) {
  // Image data that is complete in the first run leaves a second run unread.
  const std::string file = Signature() + Ihdr(4, 2, 8, 0) + Chunk("IDAT", Zlib(kGreyRows)) +
                           Chunk("tEXt", std::string("k\0v", 3)) + Chunk("IDAT", "garbage") + Iend();
  TPNGObject png;
  Load(png, file);
  EXPECT_EQ(png.Chunks().Count(), 4);
  EXPECT_EQ(png.GetScanline(1)[3], 'h');
}

// Lookup is by exact, case-sensitive name. A name without a class gives a plain TChunk that
// remembers the name it was made for.
TEST(PngChunkRegistry, NamesMapToClassesExactly) {
  InitializePngUnit();
  TPNGObject png;
  EXPECT_NE(dynamic_cast<TChunkIHDR*>(CreateChunkForName(&png, MakeChunkName("IHDR")).get()), nullptr);
  EXPECT_NE(dynamic_cast<TChunkzTXt*>(CreateChunkForName(&png, MakeChunkName("zTXt")).get()), nullptr);
  const auto lower = CreateChunkForName(&png, MakeChunkName("ihdr"));
  EXPECT_TRUE(IsPlain(lower.get()));
  EXPECT_EQ(ChunkNameText(lower->ChunkName()), "ihdr");
  const auto chrm = CreateChunkForName(&png, MakeChunkName("cHRM"));
  EXPECT_TRUE(IsPlain(chrm.get()));
  // A class registered later is found by its name; the unit start puts the standard set back.
  struct TChunkiTXt : TChunktEXt {
    static const char* ChunkTypeName() { return "iTXt"; }
    explicit TChunkiTXt(TPNGObject* o) : TChunktEXt(o) {}
  };
  RegisterChunkClass(ChunkClassOf<TChunkiTXt>());
  EXPECT_NE(dynamic_cast<TChunkiTXt*>(CreateChunkForName(&png, MakeChunkName("iTXt")).get()), nullptr);
  // This reset must not be dropped: the registry outlives the test, and with the local class still
  // in it iTXt chunks in later tests of the same process would no longer be raw ones.
  InitializePngUnit();
  const auto itxt = CreateChunkForName(&png, MakeChunkName("iTXt"));
  EXPECT_TRUE(IsPlain(itxt.get()));
}

TEST(PngTextChunks, KeywordAndTextAreReadAndWrittenBack) {
  const std::string longText(3000, 'x');
  std::string packed = Zlib("Steps: 20, Sampler: Euler a" + longText);
  // A zTXt chunk holds a keyword, a NUL, a method byte that must be 0, and zlib data. The fourth
  // to seventh chunks each break one rule: no method byte, method 1, damaged data, one byte more
  // than the cap. None of them fails the load; the keyword is kept and the text stays empty.
  // Explicit lengths are needed because a C string would end at the first NUL.
  const std::string chunks =
      Chunk("tEXt", std::string("parameters\0a cat", 16)) +
      Chunk("zTXt", std::string("prompt\0\0", 8) + packed) + Chunk("tEXt", "Comment") +  // no NUL at all
      Chunk("zTXt", std::string("nul-last\0", 9)) + Chunk("zTXt", std::string("method\0\1", 8) + packed) +
      Chunk("zTXt", std::string("broken\0\0\x78\x9c\xff\xff", 12)) +
      Chunk("zTXt", std::string("bomb\0\0", 6) + Zlib(std::string(kMaxPngTextBytes + 1, '\0'), 9)) +
      Chunk("tEXt", "ab");  // too short to read
  TPNGObject png;
  Load(png, ValidGrey(chunks));
  struct Expect {
    std::string keyword, text;
  };
  const std::vector<Expect> expected = {{"parameters", "a cat"},
                                        {"prompt", "Steps: 20, Sampler: Euler a" + longText},
                                        {"Comment", ""},
                                        {"nul-last", ""},
                                        {"method", ""},
                                        {"broken", ""},
                                        {"bomb", ""},
                                        {"", ""}};
  // zTXt chunks are found too, because their class derives from TChunktEXt.
  std::vector<TChunktEXt*> texts;
  for (Integer i = 0; i < png.Chunks().Count(); ++i)
    if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(i))) texts.push_back(t);
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i]->Keyword, expected[i].keyword) << i;
    EXPECT_EQ(texts[i]->Text, expected[i].text) << i;
  }
  EXPECT_NE(dynamic_cast<TChunkzTXt*>(texts[1]), nullptr);

  // Saved and read again: the same keywords and texts; an empty compressed text becomes one blank.
  texts[3]->Text.clear();
  TPNGObject again;
  Load(again, Save(png));
  std::vector<TChunktEXt*> reread;
  for (Integer i = 0; i < again.Chunks().Count(); ++i)
    if (auto* t = dynamic_cast<TChunktEXt*>(again.Chunks().GetChunk(i))) reread.push_back(t);
  // No text chunk is lost on saving, not even those whose text came out empty or the one without a
  // keyword.
  ASSERT_EQ(reread.size(), texts.size());
  EXPECT_EQ(reread[0]->Text, "a cat");
  EXPECT_EQ(reread[1]->Text, expected[1].text);
  EXPECT_EQ(reread[3]->Text, " ");
}

TEST(PngTextChunks, CompressedTextsShareOneBudget) {
  // Five texts of 15 MiB each: the first four fit in the image's 64 MiB, the fifth stays empty.
  const std::string big = Chunk("zTXt", std::string("k\0\0", 3) + Zlib(std::string(15 << 20, 'a'), 9));
  TPNGObject png;
  Load(png, ValidGrey(big + big + big + big + big));
  std::vector<size_t> sizes;
  for (Integer i = 0; i < png.Chunks().Count(); ++i)
    if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(i))) sizes.push_back(t->Text.size());
  // After four texts 60 of the 64 MiB are spent. The fifth is begun with 4 MiB left and does not
  // fit, so its chunk is listed with an empty text.
  EXPECT_EQ(sizes, (std::vector<size_t>{15 << 20, 15 << 20, 15 << 20, 15 << 20, 0}));
  // A new load starts a new budget.
  Load(png, ValidGrey(big));
  EXPECT_EQ(dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(1))->Text.size(), size_t{15} << 20);
}

// Texts that pass the per-text cap are inflated up to it and kept empty; what they inflated counts
// against the image's total all the same, so ten of them cost the total once, and the texts after it
// are passed over unread, by the whole load and by the text-only walk alike.
TEST(PngTextChunks, OverCapTextsSpendTheTotalOnce) {
  // Ten letters, the NUL and the method byte make 12. The text is a single byte over the cap, and
  // zeros keep the chunk small.
  const std::string overCap =
      Chunk("zTXt", std::string("parameters\0\0", 12) + Zlib(std::string(kMaxPngTextBytes + 1, '\0'), 9));
  std::string chunks;
  for (int i = 0; i < 10; ++i) chunks += overCap;
  const std::string file = ValidGrey(chunks);
  for (const bool textsOnly : {false, true}) {
    SCOPED_TRACE(textsOnly ? "text chunks only" : "whole load");
    TPNGObject png;
    if (textsOnly) {
      TMemoryStream in;
      in.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
      in.SetPosition(0);
      png.LoadTextChunksFromStream(in);
    } else {
      Load(png, file);
    }
    std::vector<TChunktEXt*> texts;
    for (Integer i = 0; i < png.Chunks().Count(); ++i)
      if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(i))) texts.push_back(t);
    // Four texts spend the 64 MiB (each inflates 16 MiB and a window more before it fails).
    EXPECT_EQ(texts.size(), 4u);
    for (const TChunktEXt* t : texts) EXPECT_EQ(t->Text, "");
    // The total may be overrun, but by 64 KiB at most; inflating all ten texts would come to 160
    // MiB.
    EXPECT_GE(png.InflatedTextBytes(), kMaxPngTotalTextBytes);
    EXPECT_LE(png.InflatedTextBytes(), kMaxPngTotalTextBytes + (size_t{64} << 10));
  }
}

// tIME has a two-byte year, high byte first: 0x07e8 is 2024. The two pHYs densities differ, so
// that swapped axes would show. The saved data must equal the bytes that were read.
TEST(PngAncillaryChunks, TimePhysicalSizeAndTransparencyRoundTrip) {
  const std::string time = std::string("\x07\xe8\x02\x1d\x17\x3b\x3a", 7);  // 2024-02-29 23:59:58
  const std::string phys = BE32(3780) + BE32(2835) + std::string(1, '\1');
  TPNGObject png;
  Load(png, ValidGrey(Chunk("tIME", time) + Chunk("pHYs", phys) + Chunk("tRNS", std::string("\0\x61", 2))));
  auto* t = png.Chunks().FindChunk<TChunktIME>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Year, 2024);
  EXPECT_EQ(t->Month, 2);
  EXPECT_EQ(t->Day, 29);
  EXPECT_EQ(t->Second, 58);
  auto* p = png.Chunks().FindChunk<TChunkpHYs>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PixelsPerUnitX, 3780);
  EXPECT_EQ(p->PixelsPerUnitY, 2835);
  EXPECT_EQ(p->UnitSpecifier, 1);
  const std::string saved = Save(png);
  EXPECT_EQ(ChunkData(saved, "tIME").at(0), time);
  EXPECT_EQ(ChunkData(saved, "pHYs").at(0), phys);
  EXPECT_EQ(ChunkData(saved, "tRNS").at(0), std::string("\0\x61", 2));
}

// A key colour needs exactly one palette entry with alpha 0 and all others 255. Two clear entries,
// none at all, or a value in between make the image ptkAlpha.
TEST(PngTransparencyChunk, PaletteEntriesDecideSingleColour) {
  struct Case {
    std::string values;
    bool single;
    int kind;
  };
  const std::vector<Case> cases = {
      {std::string("\xff\0\xff", 3), true, ptkSingleColor},
      {std::string("\xff\0", 2), true, ptkSingleColor},
      {std::string("\xff\0\x80", 3), false, ptkAlpha},
      // One partly transparent entry is no key colour: it is blended.
      {std::string("\xff\x80\xff", 3), false, ptkAlpha},
      {std::string("\0\0", 2), false, ptkAlpha},
      {std::string("\xff\xff", 2), false, ptkAlpha},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    Load(png, File(Ihdr(4, 2, 8, 3), Zlib(kGreyRows), Plte(256) + Chunk("tRNS", c.values)));
    auto* trns = png.Chunks().FindChunk<TChunktRNS>();
    ASSERT_NE(trns, nullptr);
    EXPECT_EQ(trns->SingleColor, c.single) << testing::PrintToString(c.values);
    EXPECT_EQ(png.GetTransparencyKind(), c.kind) << testing::PrintToString(c.values);
    // Entry 200 lies past the tRNS data, and entries without a value there are opaque.
    EXPECT_EQ(trns->Values[200], 255);
  }
}
