/*
 * Tests the parts that a GIF image is built from: bit and row helpers, text sub-blocks, colour
 * tables, the header, the trailer and the frame list. Most tests hang a part on a TestImage, which
 * collects the warnings the part gives, and feed it streams written by hand. Two kinds of trouble
 * are kept apart: a bad colour index or trailer byte adds a warning and work goes on, while a cut
 * stream, a full table or a wrong signature raises GIFException. Expected sizes and offsets are
 * counted in bytes, so a change in padding shows up here.
 */
#include <gtest/gtest.h>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

TEST(GifHelpers, BitsAndRows) {
  // The result is the smallest n for which 2^n reaches the colour count, except that a single
  // colour takes 1: 5 colours need 3 bits and 129 need 8.
  const std::pair<int, int> bits[] = {{0, 0}, {1, 1},   {2, 1},   {3, 2},  {4, 2},
                                      {5, 3}, {128, 7}, {129, 8}, {256, 8}};
  for (auto [count, expected] : bits) EXPECT_EQ(BitsForColorCount(count), expected) << count;
  // Rows are rounded up to the given alignment in bits: 9 bits become 16, or 2 bytes, and 3 pixels
  // of 24 bits make 72, which become 96, or 12 bytes.
  EXPECT_EQ(AlignedRowBytes(9, 1, 16), 2u);
  EXPECT_EQ(AlignedRowBytes(17, 1, 16), 4u);
  EXPECT_EQ(AlignedRowBytes(3, 24, 32), 12u);
  EXPECT_EQ(GIFVersionText(gv87a), "87a");
  EXPECT_EQ(GIFVersionText(gv89a), "89a");
  HPALETTE p = Create6x6x6Palette();
  ASSERT_EQ(p->entries.size(), 216u);
  // Index 193 has red step 5, green step 2 and blue step 1, each worth 51.
  EXPECT_EQ(p->entries[36 * 5 + 6 * 2 + 1], (TPaletteEntry{255, 102, 51, 0}));
  DeleteObject(p);
}

TEST(GifHelpers, TextSubBlocks) {
  TMemoryStream s;
  // A block holds at most 255 bytes, so 300 characters become blocks of 255 and 45. The empty
  // string writes nothing, because a length of 0 would end the list early. Reading cannot rejoin
  // the split, so three strings come back, and they replace what the list held.
  WriteTextSubBlocks(s, {std::string(300, 'x'), "", "ab"});
  const Bytes out = ToBytes(s);
  ASSERT_EQ(out.size(), 1u + 255 + 1 + 45 + 1 + 2 + 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 45);
  EXPECT_EQ(out[302], 2);
  EXPECT_EQ(out.back(), 0);
  s.SetPosition(0);
  TGIFStrings back = {"old"};
  ReadTextSubBlocks(s, back);
  EXPECT_EQ(back, (TGIFStrings{std::string(255, 'x'), std::string(45, 'x'), "ab"}));
  // The length byte promises 5 bytes, but 2 follow.
  const Bytes cut = {5, 'a', 'b'};
  TReadOnlyMemoryStream c(cut.data(), 3);
  try {
    ReadTextSubBlocks(c, back);
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Premature end of data");
  }
}

TEST(GifColorMap, WriteFindAppendRemove) {
  TestImage image;
  TGIFColorMap& map = image.GlobalColorMap();
  for (int i = 0; i < 5; ++i) map.AppendColor(RGB(i, i, i));
  TMemoryStream s;
  map.WriteTable(s);
  EXPECT_EQ(s.Size(), 8 * 3) << "five colours padded to eight";
  map.ClearTable();
  map.AppendColor(clRed);
  TMemoryStream one;
  map.WriteTable(one);
  // Even one colour takes two entries, the smallest table the format can describe.
  EXPECT_EQ(ToBytes(one), (Bytes{255, 0, 0, 0, 0, 0}));
  map.ClearTable();
  TMemoryStream none;
  map.WriteTable(none);
  EXPECT_EQ(none.Size(), 0);

  for (int i = 0; i < 256; ++i) EXPECT_EQ(map.AppendColor(RGB(i, 0, 0)), i);
  EXPECT_EQ(map.Capacity(), 256);
  EXPECT_THROW(map.AppendColor(clWhite), GIFException);
  // This works on a full table because the colour is already there and nothing has to be appended.
  EXPECT_EQ(map.FindOrAppendColor(RGB(7, 0, 0)), 7);
  EXPECT_EQ(map.Count(), 256);

  // Duplicates: an unsorted table finds the last, a sorted one the first.
  map.ClearTable();
  map.AppendColor(clBlue);
  map.AppendColor(clGreen);
  map.AppendColor(clBlue);
  EXPECT_EQ(map.FindColor(clBlue), 2);
  map.SetSorted(true);
  EXPECT_EQ(map.FindColor(clBlue), 0);
  EXPECT_EQ(map.FindColor(clWhite), -1);
  // Removing an entry moves the later ones down and drops the sorted flag. Two entries remain, so
  // index 2 is then out of range.
  map.RemoveColor(0);
  EXPECT_EQ(map.ColorAt(0), clGreen);
  EXPECT_FALSE(map.Sorted());
  EXPECT_THROW(map.RemoveColor(2), GIFException);

  // Reading outside the table warns and gives entry 0; an empty table raises.
  EXPECT_EQ(map.ColorAt(-1), clGreen);
  EXPECT_EQ(image.warnings, std::vector<std::string>{"Invalid color index"});
  map.ClearTable();
  EXPECT_THROW(map.ColorAt(0), GIFException);
}

TEST(GifColorMap, PalettesAndAssign) {
  TestImage image;
  TGIFColorMap& map = image.GlobalColorMap();
  TPaletteHandle pal(CreatePalette({{1, 2, 3, 0}, {4, 5, 6, 0}}));
  map.TakePalette(pal.get());
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(map.ColorAt(1), RGB(4, 5, 6));
  TPaletteHandle made(map.MakePalette());
  ASSERT_EQ(made->entries.size(), 2u);
  EXPECT_EQ(made->entries[0], (TPaletteEntry{1, 2, 3, PC_NOCOLLAPSE}));
  const TRGBQuad quads[] = {{30, 20, 10, 0}};
  map.TakeQuadTable(quads, 1);
  // The quad lists blue, green, red, and loading it replaces the palette colours instead of adding
  // to them.
  EXPECT_EQ(map.ColorAt(0), RGB(10, 20, 30));
  TBitmap bmp(2, 2, pf4bit);
  map.TakeDIBColorTable(bmp);
  EXPECT_EQ(map.Count(), 16);
  TGIFSubImage frame(&image);
  frame.ColorMap().Assign(&map);
  EXPECT_EQ(frame.ColorMap().Count(), 16);
  EXPECT_EQ(frame.ColorMap().ColorAt(15), map.ColorAt(15));
  map.ClearTable();
  EXPECT_EQ(map.MakePalette(), nullptr);
}

// Use is counted over the frame's pixels: blue five times, red once, green not at all. Blue moves
// from 2 to 0, red from 0 to 1, and green is dropped. The pixels are rewritten to match, or they
// would change colour. Index 200 has no entry and is left as it is.
TEST(GifColorMap, SortByUsageRemapsAndDropsUnused) {
  TestImage image;
  auto* frame = new TGIFSubImage(&image);
  image.Frames().AddItem(frame);
  frame->ApplyBounds(0, 0, 4, 2);
  TGIFColorMap& local = frame->ColorMap();
  local.AppendColor(clRed);                            // 0: used once
  local.AppendColor(clGreen);                          // 1: unused
  local.AppendColor(clBlue);                           // 2: used five times
  const Byte pixels[] = {2, 2, 0, 2, 2, 2, 200, 200};  // 200 lies beyond the table
  std::memcpy(frame->Pixels(), pixels, 8);
  EXPECT_TRUE(local.SortTable());
  EXPECT_TRUE(local.Sorted());
  EXPECT_EQ(local.Count(), 2);
  EXPECT_EQ(local.ColorAt(0), clBlue);
  EXPECT_EQ(local.ColorAt(1), clRed);
  const Bytes remapped(frame->Pixels(), frame->Pixels() + 8);
  EXPECT_EQ(remapped, (Bytes{0, 0, 1, 0, 0, 0, 200, 200}));
  // A table already in order of use changes nothing but its flag.
  EXPECT_TRUE(local.SortTable());
  EXPECT_EQ(local.Count(), 2);
  // Fewer than two entries: nothing to sort. The global table sorts only with frames present.
  TestImage empty;
  empty.GlobalColorMap().AppendColor(clRed);
  empty.GlobalColorMap().AppendColor(clBlue);
  EXPECT_FALSE(empty.GlobalColorMap().SortTable());
}

// Up to four stray bytes before the signature are skipped, and its letter case is ignored. Flags
// of 0 announce no global table, so the six bytes after the header must not be taken as colours.
TEST(GifHeader, SignatureAndColourTables) {
  struct Case {
    Bytes prefix;
    const char* sig;
    bool ok;
  };
  const Case cases[] = {{{}, "GIF89a", true},
                        {{}, "gif87a", true},
                        {{1, 2, 3, 4}, "GIF89a", true},
                        {{1, 2, 3, 4, 5}, "GIF89a", false},
                        {{}, "PNG89a", false}};
  for (const Case& c : cases) {
    Bytes b = c.prefix;
    b.insert(b.end(), c.sig, c.sig + 6);
    Append(b, {10, 0, 20, 0, 0x00, 0, 0});
    Append(b, {0, 0, 0, 255, 255, 255});
    TestImage image;
    TReadOnlyMemoryStream s(b.data(), static_cast<Int64>(b.size()));
    if (c.ok) {
      image.Header().ReadFromStream(s);
      EXPECT_EQ(image.Header().Width(), 10);
      EXPECT_EQ(image.Header().Height(), 20);
      EXPECT_EQ(image.GlobalColorMap().Count(), 0);
    } else {
      try {
        image.Header().ReadFromStream(s);
        FAIL() << c.sig;
      } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid GIF signature");
      }
    }
  }
  // Flags 0x87 read 768 bytes; flags 0x80 read two entries.
  for (auto [flags, entries] : {std::pair{0x87, 256}, std::pair{0x80, 2}}) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, static_cast<Byte>(flags), 0, 0};
    // The low three bits n of the flags stand for 2^(n + 1) entries: 256 for 7 and 2 for 0. One
    // spare byte follows the table, so the position check can tell if too much is read.
    b.resize(b.size() + static_cast<size_t>(entries) * 3 + 1, 0x11);
    TestImage image;
    TReadOnlyMemoryStream s(b.data(), static_cast<Int64>(b.size()));
    image.Header().ReadFromStream(s);
    EXPECT_EQ(image.GlobalColorMap().Count(), entries);
    EXPECT_EQ(s.Position(), 13 + entries * 3);
    TReadOnlyMemoryStream cut(b.data(), 13 + entries * 3 - 1);
    EXPECT_THROW(image.Header().ReadFromStream(cut), GIFException);
  }
}

TEST(GifHeader, FlagsDescribeTheTableThatIsWritten) {
  TestImage image;
  image.GlobalColorMap().AppendColor(clBlack);
  image.GlobalColorMap().AppendColor(clWhite);
  auto* frame = new TGIFSubImage(&image);
  image.Frames().AddItem(frame);
  frame->ApplyBounds(0, 0, 2, 1);
  for (int i = 0; i < 200; ++i) frame->ColorMap().AppendColor(RGB(i, 1, 1));
  const Bytes out = image.Save();
  ASSERT_GE(out.size(), 13u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{'G', 'I', 'F', '8', '7', 'a'}));
  // Two global entries: size bits 0, though the frame's table needs 8 bits (resolution bits 7).
  EXPECT_EQ(out[10], 0x80 | 0x70 | 0x00);
  TestImage back;
  back.Load(out);
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(back.GlobalColorMap().Count(), 2);
  ASSERT_EQ(back.Frames().GetItemCount(), 1);
  // The 200 colours were padded to 256 in the file, where nothing tells padding from colours, so
  // all 256 come back.
  EXPECT_EQ(back.Frames().GetFrame(0)->ColorMap().Count(), 256);

  // Without frames the version is unknown and nothing can be written.
  TestImage empty;
  TMemoryStream s;
  try {
    empty.SaveToStream(s);
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported GIF version");
  }
  // A sorted table or an aspect ratio needs 89a of the header; the image's version ignores it.
  EXPECT_EQ(empty.Header().RequiredVersion(), gv87a);
  empty.Header().SetAspectRatio(49);
  EXPECT_EQ(empty.Header().RequiredVersion(), gv89a);
}

// A wrong trailer byte gives a warning and no exception. A stream that ends before the trailer
// passes silently, so the warning count stays at 1.
TEST(GifHeader, TrailerAndLists) {
  TestImage image;
  const Bytes bad = {'x'};
  TReadOnlyMemoryStream s(bad.data(), 1);
  TGIFTrailer(&image).ReadFromStream(s);
  EXPECT_EQ(image.warnings, std::vector<std::string>{"Invalid Image trailer"});
  TReadOnlyMemoryStream empty(bad.data(), 0);
  TGIFTrailer(&image).ReadFromStream(empty);
  EXPECT_EQ(image.warnings.size(), 1u);
  EXPECT_THROW(image.Frames().ItemAt(0), EListError);
  auto* frame = new TGIFSubImage(&image);
  EXPECT_EQ(image.Frames().AddItem(frame), 0);
  delete frame;  // a frame leaves its image's list when it goes
  EXPECT_EQ(image.Frames().GetItemCount(), 0);
}
