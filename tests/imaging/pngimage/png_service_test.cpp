// PNG files opened through the image service: read by the own class, drawn over the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "imaging/pngimage/PngService.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ImageService.h"
#include "tests/imaging/pngimage/PngTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {
using namespace pngtest;

// Red is in the high byte here, the reverse of TColor, where red is the low byte.
constexpr DWORD kBackground = 0x204060;  // 0x00RRGGBB

// The decoder list is global, so each test registers the PNG reader before it runs and clears the
// list afterwards; without that a test could depend on the one before it.
struct PngService : ::testing::Test {
  zktest::TempDir dir;
  void SetUp() override { RegisterPngWithImageService(); }
  void TearDown() override { ResetImageFileDecoders(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    zktest::WriteFile(dir.file(name), bytes);
    return dir.file(name);
  }
};

// The shown (r, g, b) of a pixel of the 24-bit result.
std::array<int, 3> Shown(TBitmap& b, uint32_t x, uint32_t y) {
  // A 24-bit row holds blue, green, red, so the bytes are returned in reverse.
  const Byte* p = b.ScanLine(static_cast<Integer>(y)) + 3 * x;
  return {p[2], p[1], p[0]};
}

// The display shows eight bits, so a 16-bit sample counts by its high byte: 0x12AB is shown as
// 0x12.
int Hi(const RawImage& img, uint32_t x, uint32_t y, int c) {
  return img.depth == 16 ? img.At(x, y, c) >> 8 : img.At(x, y, c);
}

TEST_F(PngService, EveryTrueColourAndGreyLayoutShowsItsSamples) {
  struct Case {
    int type, depth;
    bool interlaced;
  } cases[] = {{2, 8, false}, {2, 8, true},  {2, 16, false}, {2, 16, true},
               {0, 8, false}, {0, 16, true}, {6, 8, false},  {6, 16, true}};
  for (const auto& c : cases) {
    // The seed leaves interlacing out, so the plain and the interlaced file of a format hold the
    // same samples.
    RawImage img = RandomImage(13, 7, c.type, c.depth, 7u + static_cast<unsigned>(c.type * 100 + c.depth));
    const std::string file = Write("t.png", Encode(img, c.interlaced));
    TBitmap out;
    ASSERT_TRUE(LoadImageOverBackground(file, kBackground, out)) << c.type << "/" << c.depth;
    ASSERT_EQ(out.PixelFormat(), pf24bit);
    ASSERT_EQ(out.Width(), 13);
    ASSERT_EQ(out.Height(), 7);
    const int bg[3] = {0x20, 0x40, 0x60};
    for (uint32_t y = 0; y < img.h; ++y)
      for (uint32_t x = 0; x < img.w; ++x) {
        std::array<int, 3> want;
        // Grey repeats its only channel for red, green and blue.
        for (int k = 0; k < 3; ++k) want[k] = Hi(img, x, y, c.type == 0 ? 0 : k);
        if (c.type == 6) {
          // Alpha over the background: (s * a + (255 - a) * d + 255) >> 8.
          const int a = Hi(img, x, y, 3);
          // The two ends are spelled out but agree with the formula. In between, s = 200 at a =
          // 128 over 32 gives 29919 >> 8 = 116.
          for (int k = 0; k < 3; ++k)
            want[k] = a == 0 ? bg[k] : a == 255 ? want[k] : (want[k] * a + (255 - a) * bg[k] + 255) >> 8;
        }
        ASSERT_EQ(Shown(out, x, y), want)
            << c.type << "/" << c.depth << (c.interlaced ? "i" : "") << " at " << x << "," << y;
      }
  }
}

// 16-bit colour and grey with a transparent colour (as tbbn2c16 and tbgn2c16 are): the key shows the
// background, every other pixel its high bytes.
TEST_F(PngService, SixteenBitKeyColoursShowTheBackground) {
  for (int type : {2, 0}) {
    RawImage img = RandomImage(6, 4, type, 16, 99u + static_cast<unsigned>(type));
    const int n = img.Channels();
    // Pixel 0 gets the key, 0x1234 and for colour also 0x2345 and 0x3456. High and low bytes
    // differ, so taking the wrong one would be noticed.
    for (int k = 0; k < n; ++k) img.s[static_cast<size_t>(k)] = static_cast<uint16_t>(0x1234 + k * 0x1111);
    for (int k = 0; k < n; ++k) img.s[static_cast<size_t>(5 * n + k)] = img.s[static_cast<size_t>(k)];
    std::string trns;
    // The last two bytes of the 32-bit form are the 16-bit big-endian value that tRNS needs.
    for (int k = 0; k < n; ++k) trns += BE32(img.s[static_cast<size_t>(k)]).substr(2);
    const std::string file = Write("k.png", Encode(img, false, Chunk("tRNS", trns)));
    TBitmap out;
    ASSERT_TRUE(LoadImageOverBackground(file, kBackground, out)) << type;
    const std::array<int, 3> bg = {0x20, 0x40, 0x60};
    EXPECT_EQ(Shown(out, 0, 0), bg) << type;
    EXPECT_EQ(Shown(out, 5, 0), bg) << type;
    // The first row holds the two key pixels and is checked above; the rows from here on are
    // random samples.
    for (uint32_t y = 1; y < img.h; ++y)
      for (uint32_t x = 0; x < img.w; ++x) {
        std::array<int, 3> want;
        for (int k = 0; k < 3; ++k) want[k] = Hi(img, x, y, type == 0 ? 0 : k);
        ASSERT_EQ(Shown(out, x, y), want) << type << " at " << x << "," << y;
      }
  }
}

// The shown pixels as the class gives them: the decoded bitmap itself when nothing is transparent,
// else the class drawing over the background.
bool DrawnByTheClass(const std::string& file, DWORD background, TBitmap& out) {
  try {
    TPNGObject png;
    {
      // The inner block closes the file as soon as it is read; the image no longer needs it for
      // drawing.
      TFileStream stream(file, fmOpenRead);
      png.LoadFromStream(stream);
    }
    const TBitmap* dib = png.GetHeader()->DibHandle();
    if (!dib || dib->Empty()) return false;
    if (png.GetTransparencyKind() == ptkNone) {
      out.Assign(const_cast<TBitmap*>(dib));
      out.SetPixelFormat(pf24bit);
      return true;
    }
    out.SetPixelFormat(pf24bit);
    out.SetSize(dib->Width(), dib->Height());
    // The background must be in place before drawing, as alpha and key colours let it through. Its
    // low byte is blue, so 0x204060 is stored as 0x60, 0x40, 0x20.
    for (Integer y = 0; y < out.Height(); ++y)
      for (Integer x = 0; x < out.Width(); ++x) {
        Byte* p = out.ScanLine(y) + 3 * x;
        p[0] = static_cast<Byte>(background);
        p[1] = static_cast<Byte>(background >> 8);
        p[2] = static_cast<Byte>(background >> 16);
      }
    png.Draw(out.Canvas(), Rect(0, 0, out.Width(), out.Height()));
    return true;
  } catch (const Exception&) {
    // A file the class refuses counts as not drawn, and the caller then expects the service to
    // fail as well.
    return false;
  }
}

void ExpectShownAsTheClassDraws(const std::string& file, const std::string& what) {
  TBitmap want, got;
  const bool drawn = DrawnByTheClass(file, kBackground, want);
  // The service must agree with the class on failure too, so a broken file is a valid case here
  // and ends the check.
  ASSERT_EQ(LoadImageOverBackground(file, kBackground, got), drawn) << what;
  if (!drawn) return;
  ASSERT_EQ(got.PixelFormat(), pf24bit) << what;
  ASSERT_EQ(got.Width(), want.Width()) << what;
  ASSERT_EQ(got.Height(), want.Height()) << what;
  // Compares three bytes for each pixel and leaves out the padding at the end of a row, whose
  // content is not part of the picture.
  for (Integer y = 0; y < got.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(got.ScanLine(y), want.ScanLine(y), static_cast<size_t>(3 * got.Width())))
        << what << " row " << y;
}

// Every colour type and depth, plain and interlaced, with and without transparency, and with the chunks
// that decide how rows show arriving before the image data or (against the standard) after it.
TEST_F(PngService, ShownPixelsAreTheClassDrawingForEveryLayout) {
  const std::pair<int, int> layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                         {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& [type, depth] : layouts)
    for (bool interlaced : {false, true}) {
      RawImage img = RandomImage(13, 7, type, depth, 11u + static_cast<unsigned>(type * 100 + depth));
      const int n = img.Channels();
      // Pixel 0 is the key colour of the tRNS variants; pixel 5 repeats it.
      for (int k = 0; k < n; ++k) img.s[static_cast<size_t>(5 * n + k)] = img.s[static_cast<size_t>(k)];
      std::string key;
      if (type == 0 || type == 2)
        for (int k = 0; k < n; ++k) key += BE32(img.s[static_cast<size_t>(k)]).substr(2);
      std::string partial;  // palette alpha: graded, one entry fully transparent
      // As 37 is odd, i * 37 is a multiple of 256 only for i = 0, so exactly one entry is fully
      // transparent; entry 1 gets 37, entry 2 gets 74. The cap at 8 keeps 16-bit layouts from
      // building 65536 values.
      for (int i = 0; i < (1 << std::min(depth, 8)); ++i) partial += static_cast<char>(i * 37 % 256);
      const std::string single = std::string(1, '\xFF') + std::string(1, '\0');
      const std::string plte = type == 3 ? Plte(1 << depth) : "";
      // The variants share one compressed image, so they differ only in the chunks around it.
      const std::string data = Zlib(FilteredData(img, interlaced));
      const std::string ihdr = Ihdr(img.w, img.h, img.depth, img.type, interlaced ? 1 : 0);
      const std::string gama = Chunk("gAMA", BE32(60000));
      struct Variant {
        const char* name;
        std::string before, after;
      };
      // The first string goes before the image data, the second after it. A reader that shows rows
      // as they arrive has to cope with a key, gamma or palette that comes later.
      std::vector<Variant> variants = {{"plain", plte, ""}, {"gamma", gama + plte, ""}};
      if (type == 0 || type == 2) {
        variants.push_back({"key", plte + Chunk("tRNS", key), ""});
        variants.push_back({"key after data", plte, Chunk("tRNS", key)});
        variants.push_back({"key, gamma after data", plte + Chunk("tRNS", key), gama});
      }
      if (type == 3) {
        variants.push_back({"single", plte + Chunk("tRNS", single), ""});
        variants.push_back({"partial", plte + Chunk("tRNS", partial), ""});
        variants.push_back({"partial after data", plte, Chunk("tRNS", partial)});
        variants.push_back({"palette after data", Chunk("tRNS", partial), plte});
        // Indices beyond a short palette: the class cannot draw them.
        variants.push_back({"short palette", Plte(1) + Chunk("tRNS", partial), ""});
      }
      for (const Variant& v : variants) {
        const std::string what =
            std::to_string(type) + "/" + std::to_string(depth) + (interlaced ? "i " : " ") + v.name;
        ExpectShownAsTheClassDraws(Write("v.png", File(ihdr, data, v.before, v.after)), what);
      }
    }
  // The fixture files go through the same comparison, including those that cannot be loaded, where
  // both sides must refuse.
  for (const auto& entry : std::filesystem::directory_iterator(zktest::FixturePath("png")))
    if (entry.path().extension() == ".png")
      ExpectShownAsTheClassDraws(entry.path().string(), entry.path().filename().string());
}

// Also a picture beyond the pixel limit, refused from its header.
TEST_F(PngService, BadFilesFailWithoutReachingOtherReaders) {
  // Starts with a known size, so that the last check can tell whether a failed load changed the
  // caller's bitmap.
  TBitmap out(2, 2);
  for (const char* name : {"huge_chunk_length.png", "zero_width.png", "too_large_to_hold.png"})
    EXPECT_FALSE(LoadImageOverBackground(zktest::FixturePath(std::string("png/") + name), kBackground, out))
        << name;
  RawImage img = RandomImage(8, 8, 2, 8, 5);
  const std::string whole = Encode(img, false);
  // Half of the bytes keep the signature and header but cut the file short, so the failure comes
  // after reading has begun.
  EXPECT_FALSE(
      LoadImageOverBackground(Write("cut.png", whole.substr(0, whole.size() / 2)), kBackground, out));
  EXPECT_EQ(out.Width(), 2);  // untouched
}

TEST_F(PngService, TheTextWalkReadsOnlyTextChunks) {
  // A text after image data that claims far more than the file holds: the walk never allocates it.
  RawImage img = RandomImage(4, 4, 2, 8, 3);
  const std::string idat = Chunk("IDAT", Zlib(FilteredData(img, false)));
  // One text stands before the image data and a compressed one after it, so the walk has to step
  // over IDAT. The last chunk claims 0x40000000 bytes, one gibibyte, but only two bytes and the
  // end chunk follow. That length is within the standard's limit, so a range check alone would
  // accept it.
  const std::string bytes = Signature() + Ihdr(4, 4, 8, 2) + Chunk("tEXt", std::string("prompt\0one", 10)) +
                            idat + Chunk("zTXt", std::string("parameters\0\0", 12) + Zlib("two")) +
                            BE32(0x40000000) + "iTXt" + "xx" + Iend();
  zktest::WriteFile(dir.file("p.png"), bytes);
  TPNGObject png;
  TFileStream stream(dir.file("p.png"), fmOpenRead);
  png.LoadTextChunksFromStream(stream);
  // Collects the texts in file order. The compressed one also passes the cast and comes back
  // unpacked, while the oversized chunk adds nothing and raises no error.
  std::vector<std::string> texts;
  for (Integer i = 0; i < png.Chunks().Count(); ++i)
    if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks().GetChunk(i)))
      texts.push_back(t->Keyword + "=" + t->Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"prompt=one", "parameters=two"}));
}
}  // namespace
