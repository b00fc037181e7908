#include "imaging/Mag/Mag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/graphics/Picture.h"

namespace {

using Bytes = std::vector<Byte>;

struct MagParts {
  bool is256 = false;
  Word xs = 0, ys = 0, xe = 7, ye = 0;
  std::string comment = "c";
  Bytes palette;  // green, red, blue; default: entry i = (i, i+1, i+2)
  Bytes flagA, flagB, pixels;
};

// A MAG file from its parts, laid out as the format describes.
Bytes MakeMag(const MagParts& p) {
  std::string head(32, ' ');
  head.replace(0, 8, "MAKI02  ");
  head.replace(8, 4, "TEST");
  head.replace(13, 4, "user");
  head += p.comment;
  head += '\x1A';
  Bytes out(head.begin(), head.end());
  const int colours = p.is256 ? 256 : 16;
  Bytes pal = p.palette;
  if (pal.empty())
    for (int i = 0; i < colours; ++i)
      for (int k = 0; k < 3; ++k) pal.push_back(static_cast<Byte>(i + k));
  Byte h[32] = {};
  h[3] = p.is256 ? 0x80 : 0;
  WriteLe<Word>(h + 4, p.xs);
  WriteLe<Word>(h + 6, p.ys);
  WriteLe<Word>(h + 8, p.xe);
  WriteLe<Word>(h + 10, p.ye);
  const Cardinal a = 32 + static_cast<Cardinal>(pal.size());
  const Cardinal b = a + static_cast<Cardinal>(p.flagA.size());
  const Cardinal px = b + static_cast<Cardinal>(p.flagB.size());
  WriteLe<Cardinal>(h + 12, a);
  WriteLe<Cardinal>(h + 16, b);
  WriteLe<Cardinal>(h + 20, static_cast<Cardinal>(p.flagB.size()));
  WriteLe<Cardinal>(h + 24, px);
  WriteLe<Cardinal>(h + 28, static_cast<Cardinal>(p.pixels.size()));
  out.insert(out.end(), h, h + 32);
  for (const Bytes* part : {static_cast<const Bytes*>(&pal), &p.flagA, &p.flagB, &p.pixels})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

void Load(TMAGImage& m, const Bytes& b) {
  TReadOnlyMemoryStream s(b.data(), static_cast<Int64>(b.size()));
  m.LoadFromStream(s);
}

std::string LoadError(const Bytes& b) {
  TMAGImage m;
  try {
    Load(m, b);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

Bytes Row(const TBitmap& b, Integer y) {
  const Byte* r = b.ScanLine(y);
  return Bytes(r, r + b.RowBytes());
}

TEST(MagSize, WidthSpansAlignedEnds) {
  struct Case {
    bool is256;
    Word xs, xe;
    Integer width;
  } cases[] = {{false, 3, 10, 16}, {true, 3, 10, 12}, {false, 0, 7, 8}, {true, 0, 3, 4}, {false, 8, 8, 8}};
  for (const Case& c : cases) {
    TMagHeader h;
    h.ScreenMode = c.is256 ? 0x80 : 0;
    h.XStart = c.xs;
    h.XEnd = c.xe;
    EXPECT_EQ(MagImageWidth(h), c.width) << c.xs << ".." << c.xe << " 256=" << c.is256;
  }
}

TEST(MagImage, HandMadeFileWithCopiesDecodesExactly) {
  // 8 x 2 at 16 colours: two units a line, one flag position. Line 0 takes both units from the pixel
  // data; line 1 sets its flag to 0x40: unit 0 copies the unit above (v = 4), unit 1 is new data.
  MagParts p;
  p.ye = 1;
  p.flagA = {0x40, 0};  // position 0 of line 0 clear, of line 1 set
  p.flagB = {0x40, 0};
  p.pixels = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  TMAGImage m;
  Load(m, MakeMag(p));
  ASSERT_EQ(m.Width(), 8);
  ASSERT_EQ(m.Height(), 2);
  TBitmap* b = m.GetBitmap();
  EXPECT_EQ(b->PixelFormat(), pf4bit);
  EXPECT_EQ(Row(*b, 0), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Row(*b, 1), (Bytes{0x12, 0x34, 0x9A, 0xBC}));
  // Palette entries are green, red, blue in the file.
  ASSERT_EQ(b->ColorTable().size(), 16u);
  EXPECT_EQ(b->ColorTable()[5], (TRGBQuad{7, 5, 6, 0}));
  EXPECT_EQ(m.Comment, "c");
  EXPECT_EQ(m.UserName, std::string("user") + std::string(14, ' '));
  EXPECT_FALSE(m.Empty());
}

TEST(MagImage, OriginIsAlignedAndFlagKept) {
  MagParts p;
  p.is256 = true;
  p.xs = 6;
  p.xe = 9;  // 4..11 at 256 colours: 8 pixels, 4 units, 2 positions
  p.ys = 5;
  p.ye = 5;
  p.flagA = {0, 0};
  p.pixels = Bytes(8, 0x21);
  Bytes file = MakeMag(p);
  file[32 + 2 + 3] |= 1;  // screen flag bit
  TMAGImage m;
  Load(m, file);
  EXPECT_EQ(m.Width(), 8);
  EXPECT_EQ(m.OriginX, 4);
  EXPECT_EQ(m.OriginY, 5);
  EXPECT_TRUE(m.ScreenFlag);
  EXPECT_EQ(m.ColorMode, 1);
  EXPECT_EQ(m.GetBitmap()->PixelFormat(), pf8bit);
}

TEST(MagImage, WrongSignatureInAnyByte) {
  MagParts p;
  p.flagA = {0, 0};
  p.pixels = Bytes(4, 0);
  const Bytes good = MakeMag(p);
  EXPECT_EQ(LoadError(good), "");
  for (size_t i = 0; i < 8; ++i) {
    Bytes bad = good;
    bad[i] ^= 0x20;
    EXPECT_EQ(LoadError(bad), "MAG image error:is not MAG.") << "byte " << i;
  }
}

TEST(MagImage, MalformedFilesAreRefused) {
  MagParts base;
  base.ye = 1;
  base.flagA = {0, 0};
  base.pixels = Bytes(8, 0x11);
  EXPECT_EQ(LoadError(MakeMag(base)), "");

  struct Case {
    const char* what;
    MagParts p;
  };
  std::vector<Case> cases;
  MagParts above = base;  // line 0 copies from the line above it
  above.flagA = {0x80, 0};
  above.flagB = {0x44, 0};
  cases.push_back({"copy above the first line", above});
  MagParts left = base;  // unit 0 copies from its left
  left.flagA = {0x80, 0};
  left.flagB = {0x10, 0};
  cases.push_back({"copy left of the line", left});
  MagParts shortPixels = base;
  shortPixels.pixels.resize(5);
  cases.push_back({"pixel data ends early", shortPixels});
  MagParts noFlagA = base;
  noFlagA.flagA.clear();
  noFlagA.pixels.clear();
  cases.push_back({"flag A ends early", noFlagA});
  MagParts noFlagB = base;
  noFlagB.flagA = {0xC0, 0};
  noFlagB.flagB.clear();
  noFlagB.pixels.clear();
  cases.push_back({"flag B ends early", noFlagB});
  MagParts reversed = base;
  reversed.ys = 3;
  reversed.ye = 1;
  cases.push_back({"end line before start line", reversed});
  MagParts huge = base;
  huge.xe = 65535;
  huge.ye = 65535;
  cases.push_back({"a picture beyond the pixel limit", huge});
  for (const Case& c : cases) {
    const std::string e = LoadError(MakeMag(c.p));
    EXPECT_EQ(e.rfind("MAG image error:", 0), 0u) << c.what << ": " << e;
  }

  Bytes farOffset = MakeMag(base);
  WriteLe<Cardinal>(farOffset.data() + 34 + 24, 0xFFFFFFF0u);
  EXPECT_EQ(LoadError(farOffset), "MAG image error:data is broken.");
  Bytes noEnd(40, ' ');
  std::memcpy(noEnd.data(), "MAKI02  ", 8);
  EXPECT_EQ(LoadError(noEnd), "MAG image error:data is broken.");
}

TEST(MagImage, EveryTruncationFailsCleanly) {
  // 8 x 4 at 16 colours, one flag position a line: line 0 from the pixel data, lines 1 and 2 copy the
  // line above (v = 4), line 3 takes unit 0 new and copies unit 1 from above. Every byte is needed.
  MagParts p;
  p.ye = 3;
  p.flagA = {0x50, 0};
  p.flagB = {0x44, 0x40};
  p.pixels = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  const Bytes file = MakeMag(p);
  {
    TMAGImage whole;
    Load(whole, file);
    EXPECT_EQ(Row(*whole.GetBitmap(), 2), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Row(*whole.GetBitmap(), 3), (Bytes{0x9A, 0xBC, 0x56, 0x78}));
  }
  for (size_t n = 0; n < file.size(); ++n) {
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
    // Without a whole file header the bytes are no MAG; any later cut leaves the data broken.
    const char* expected = n < 32 ? "MAG image error:is not MAG." : "MAG image error:data is broken.";
    EXPECT_EQ(LoadError(cut), expected) << "cut at " << n;
  }
  // A stream shorter than the size it claims is a read error.
  TMAGImage m;
  TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
  Int64 claimed = 1 << 20;
  TMemoryStream framed;
  framed.WriteValue(static_cast<Integer>(claimed));
  framed.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
  framed.SetPosition(0);
  EXPECT_THROW(m.ReadData(framed), EReadError);
}

// A 256-colour picture whose lines repeat and whose units differ along a line.
std::unique_ptr<TBitmap> Striped(TPixelFormat pf, Integer w, Integer h, bool repeatLines) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  std::vector<TRGBQuad> colours(pf == pf8bit ? 256 : 16);
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = {static_cast<Byte>(i), static_cast<Byte>(255 - i), static_cast<Byte>(i * 7), 0};
  b->SetColorTable(colours);
  for (Integer y = 0; y < h; ++y) {
    Byte* r = b->ScanLine(y);
    for (Integer x = 0; x < b->RowBytes(); ++x)
      r[x] = static_cast<Byte>(repeatLines ? x * 37 + 1 : (x * 37 + y * 11) ^ (y * y));
  }
  return b;
}

Bytes Encode(TMAGImage& m) {
  TMemoryStream s;
  m.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

TEST(MagImage, SmallPicturesKeepEveryFlagBit) {
  // One flag position a line: the flag-A bytes must still hold every line's bit.
  struct Case {
    TPixelFormat pf;
    Integer w, h;
  } cases[] = {{pf4bit, 8, 3}, {pf8bit, 4, 5}, {pf4bit, 8, 1}};
  for (const Case& c : cases) {
    auto src = Striped(c.pf, c.w, c.h, false);
    TMAGImage m;
    m.Assign(src.get());
    TMemoryStream s;
    m.SaveToStream(s);
    s.SetPosition(0);
    TMAGImage back;
    back.LoadFromStream(s);
    for (Integer y = 0; y < c.h; ++y) ASSERT_EQ(Row(*back.GetBitmap(), y), Row(*src, y)) << c.w << "x" << c.h;
  }
}

TEST(MagImage, EncodedPictureDecodesToTheSamePixels) {
  for (TPixelFormat pf : {pf4bit, pf8bit}) {
    for (bool repeat : {true, false}) {
      auto src = Striped(pf, 24, 19, repeat);
      TMAGImage m;
      m.Assign(src.get());
      m.UserName = "someone";
      m.Comment = "even";
      const Bytes file = Encode(m);
      TMAGImage back;
      Load(back, file);
      ASSERT_EQ(back.Width(), 24);
      ASSERT_EQ(back.Height(), 19);
      TBitmap* b = back.GetBitmap();
      ASSERT_EQ(b->PixelFormat(), pf);
      for (Integer y = 0; y < 19; ++y) ASSERT_EQ(Row(*b, y), Row(*src, y)) << "line " << y;
      EXPECT_EQ(b->ColorTable(), src->ColorTable());
      EXPECT_EQ(back.Comment, "even ");  // padded so that the MAG header starts at an even offset
      EXPECT_EQ(back.UserName.substr(0, 8), "someone ");
      if (repeat) {
        // Identical lines: only the first line's units reach the pixel data.
        const Cardinal pixelSize =
            ReadLe<Cardinal>(file.data() + 38 + 28);  // MAG header after "even " and 0x1A
        EXPECT_EQ(pixelSize, pf == pf8bit ? 24u : 12u);
      }
    }
  }
}

TEST(MagImage, SizeRulesAndRangeOver) {
  TMAGImage m;
  m.SetWidth(641);
  EXPECT_EQ(m.Width(), 648);
  m.ColorMode = 1;
  m.SetWidth(641);
  EXPECT_EQ(m.Width(), 644);
  m.OriginX = 100;
  try {
    m.SetWidth(65436);
    FAIL();
  } catch (const EInvalidMagOperation& e) {
    EXPECT_STREQ(e.what(), "MAG invaild operation:range over");
  }
  m.OriginY = 2;
  EXPECT_THROW(m.SetHeight(65534), EInvalidMagOperation);
  m.SetHeight(65533 - 65000);
  EXPECT_EQ(m.Height(), 533);
}

TEST(MagImage, WritingWithoutPictureIsRefused) {
  TMAGImage m;
  TMemoryStream s;
  try {
    m.SaveToStream(s);
    FAIL();
  } catch (const EInvalidMagOperation& e) {
    EXPECT_STREQ(e.what(), "MAG invaild operation:not have DIB");
  }
}

TEST(MagImage, AssignShapesOtherPictures) {
  struct Case {
    TPixelFormat in;
    Integer width;
    TPixelFormat out;
    Integer outWidth;
    Byte mode;
  } cases[] = {{pf24bit, 10, pf8bit, 12, 1},
               {pf1bit, 10, pf4bit, 16, 0},
               {pf4bit, 8, pf4bit, 8, 0},
               {pf8bit, 4, pf8bit, 4, 1}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.in);
    b.SetSize(c.width, 3);
    TMAGImage m;
    m.Comment = "x";
    m.Assign(&b);
    EXPECT_EQ(m.GetBitmap()->PixelFormat(), c.out);
    EXPECT_EQ(m.Width(), c.outWidth);
    EXPECT_EQ(m.ColorMode, c.mode);
    EXPECT_EQ(m.Comment, "qor's TMAGImage Ver 1.01");
  }
}

TEST(MagImage, CopiesShareTheBytes) {
  auto src = Striped(pf4bit, 16, 4, false);
  TMAGImage a;
  a.Assign(src.get());
  const Bytes file = Encode(a);
  TMAGImage loaded;
  Load(loaded, file);
  TMAGImage copy;
  copy.Assign(&loaded);
  EXPECT_TRUE(copy.Equals(&loaded));
  EXPECT_FALSE(copy.Equals(&a));
  EXPECT_EQ(Row(*copy.GetBitmap(), 3), Row(*src, 3));
  Load(copy, file);  // a new load gets its own bytes
  EXPECT_FALSE(copy.Equals(&loaded));
  TBitmap out;
  out.Assign(&copy);
  EXPECT_EQ(out.Width(), 16);
}

TEST(MagImage, RegisteredForItsExtension) {
  InitializeMagUnit();
  const TGraphicClass c = FindGraphicClassForExtension("mag");
  ASSERT_TRUE(c);
  EXPECT_EQ(c.name, "TMAGImage");
  FinalizeMagUnit();
  EXPECT_FALSE(FindGraphicClassForExtension("MAG"));
}

}  // namespace
