// WMF records drawn into small bitmaps: 16-bit parameters in reverse order, the object table's
// lowest-free-slot rule, the window that maps onto the picture, regions and DIB copies.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/platform/metafile/MetafileTestSupport.h"

using namespace mftest;

namespace {

constexpr uint32_t BLUE = Rgb(0, 0, 255), RED = Rgb(255, 0, 0), GREEN = Rgb(0, 255, 0);

void ExpectPixels(const TBitmap& b, std::initializer_list<PixelCase> cases, const char* what) {
  for (const auto& c : cases)
    EXPECT_EQ(b.GetPixelColor(c.x, c.y), c.color) << what << " at (" << c.x << ", " << c.y << ")";
}

// Slot 0 a null pen, slot 1 a blue brush, both selected.
WmfWriter BlueFill(int objects = 4, int w = 48, int h = 48) {
  WmfWriter wr(true, w, h);
  wr.Objects(static_cast<uint16_t>(objects)).CreatePen(5, 0, 0).CreateBrush(0, BLUE).Select(0).Select(1);
  return wr;
}

using Scan = std::tuple<int, int, std::vector<std::pair<int, int>>>;  // top, bottom, (left, right) pairs

Bytes RegionBody(const std::vector<Scan>& scans) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 6);
  Put32(b, 0);
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(scans.size()));
  Put16(b, 0);
  for (int i = 0; i < 4; ++i) Put16(b, 0);
  for (const auto& [top, bottom, pairs] : scans) {
    Put16(b, static_cast<uint32_t>(2 * pairs.size()));
    Put16(b, static_cast<uint32_t>(top));
    Put16(b, static_cast<uint32_t>(bottom));
    for (auto [l, r] : pairs) {
      Put16(b, static_cast<uint32_t>(l));
      Put16(b, static_cast<uint32_t>(r));
    }
    Put16(b, static_cast<uint32_t>(2 * pairs.size()));
  }
  return b;
}

Bytes Words(std::initializer_list<int> words) {
  Bytes b;
  for (int w : words) Put16(b, static_cast<uint32_t>(w));
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(MetafileWmf, NewObjectsTakeTheLowestFreeSlot) {
  auto b = Render(WmfWriter(true, 48, 48)
                      .Objects(3)
                      .CreateBrush(0, RED)    // slot 0
                      .CreateBrush(0, GREEN)  // slot 1
                      .Delete(0)
                      .CreateBrush(0, BLUE)  // slot 0 again
                      .CreatePen(5, 0, 0)    // slot 2
                      .CreatePen(0, 0, RED)  // no slot left: dropped
                      .Select(0)
                      .Select(2)
                      .Rectangle(0, 0, 10, 10)
                      .Select(1)
                      .Select(7)  // beyond the table: ignored
                      .Rectangle(20, 0, 30, 10)
                      .Finish(),
                  48, 48);
  ExpectPixels(*b, {{0, 0, kBlue}, {8, 8, kBlue}, {9, 9, kWhite}, {20, 0, kGreen}, {28, 8, kGreen}}, "slots");
}

TEST(MetafileWmf, TheWindowMapsOntoThePicture) {
  // The placeable box is 48 x 48 units; the file's own window of 96 x 96 from (10, 10) halves it.
  auto b = Render(BlueFill().WindowOrg(10, 10).WindowExt(96, 96).Rectangle(10, 10, 50, 50).Finish(), 48, 48);
  ExpectPixels(*b, {{0, 0, kBlue}, {18, 18, kBlue}, {19, 19, kWhite}}, "window");

  // Without records of its own the placeable box is the window: 1440 units per inch, 720 units = 48 px.
  auto twips = Render(WmfWriter(true, 720, 720, 1440)
                          .Objects(2)
                          .CreatePen(5, 0, 0)
                          .CreateBrush(0, BLUE)
                          .Select(0)
                          .Select(1)
                          .Rectangle(0, 0, 150, 150)
                          .Finish(),
                      48, 48);
  ExpectPixels(*twips, {{0, 0, kBlue}, {8, 8, kBlue}, {9, 9, kWhite}}, "twips");

  // A plain WMF is sized by its window extent and stretched like any other.
  WmfWriter plain(false, 0, 0);
  plain.Objects(2).WindowOrg(0, 0).WindowExt(24, 24).CreatePen(5, 0, 0).CreateBrush(0, BLUE).Select(0).Select(
      1);
  plain.Rectangle(0, 0, 12, 12);
  auto stretched = Render(plain.Finish(), 48, 48, TRect{0, 0, 48, 48});
  ExpectPixels(*stretched, {{0, 0, kBlue}, {22, 22, kBlue}, {23, 23, kWhite}}, "plain");
}

TEST(MetafileWmf, ShapesLinesAndText) {
  auto b = Render(WmfWriter(true, 48, 48)
                      .Objects(4)
                      .CreateBrush(0, BLUE)
                      .Select(0)
                      .Rec(0x0324, {3, 0, 0, 20, 0, 20, 20})  // polygon
                      .Ellipse(24, 0, 48, 24)
                      .Rec(0x0214, {30, 0})  // MoveTo(0, 30): y first
                      .Rec(0x0213, {30, 10})
                      .Rec(0x041F, {0x00FF, 0x0000, 45, 2})  // SetPixel: red at (2, 45)
                      .Finish(),
                  48, 48);
  ExpectPixels(*b,
               {{15, 5, kBlue},
                {5, 15, kWhite},
                {0, 0, kBlack},
                {36, 12, kBlue},
                {25, 1, kWhite},
                {0, 30, kBlack},
                {9, 30, kBlack},
                {10, 30, kWhite},
                {2, 45, kRed}},
               "shapes");

  // Text in the font's code page (Shift-JIS) with an opaque rectangle.
  Bytes font = Words({-20, 0, 0, 0, 400});
  for (int v : {0, 0, 0, 128, 0, 0, 3, 0}) font.push_back(static_cast<uint8_t>(v));
  const std::string face = "IPAPGothic";
  font.insert(font.end(), face.begin(), face.end());
  font.push_back(0);
  const std::string text = "\x93\xfa";  // 日
  Bytes ext =
      Words({0, 0, static_cast<int>(text.size()), 2, 0, 0, 30, 30});  // y, x, length, ETO_OPAQUE, rect
  ext.insert(ext.end(), text.begin(), text.end());
  auto t = Render(WmfWriter(true, 48, 48)
                      .Objects(1)
                      .Raw(0x02FB, font)
                      .Select(0)
                      .Rec(0x0209, {0x00FF, 0})  // text colour red
                      .Rec(0x0201, {0xFF00, 0})  // background green
                      .Rec(0x0102, {1})
                      .Raw(0x0A32, ext)
                      .Finish(),
                  48, 48);
  EXPECT_EQ(t->GetPixelColor(29, 29), kGreen);
  EXPECT_EQ(t->GetPixelColor(31, 31), kWhite);
  EXPECT_GT(Count(*t, {0, 0, 22, 24}, kRed), 20);
}

TEST(MetafileWmf, RegionsFillAndClip) {
  // Two rectangles side by side in one scan, a third below.
  const Bytes rgn = RegionBody({{0, 10, {{0, 10}, {20, 30}}}, {30, 40, {{0, 48}}}});
  auto b = Render(BlueFill(5)
                      .CreateBrush(0, RED)  // slot 2
                      .Raw(0x06FF, rgn)     // slot 3
                      .Rec(0x0228, {3, 2})  // FillRegion(region 3, brush 2)
                      .Rec(0x012C, {3})     // SelectClipRegion
                      .Rectangle(0, 0, 48, 29)
                      .Finish(),
                  48, 48);
  ExpectPixels(
      *b, {{5, 5, kBlue}, {25, 5, kBlue}, {15, 5, kWhite}, {5, 20, kWhite}, {5, 35, kRed}, {5, 45, kWhite}},
      "regions");

  auto framed = Render(
      BlueFill(5).Raw(0x06FF, RegionBody({{10, 30, {{10, 30}}}})).Rec(0x0429, {2, 1, 2, 3}).Finish(), 48, 48);
  ExpectPixels(*framed,
               {{10, 10, kBlue}, {12, 11, kBlue}, {13, 12, kWhite}, {29, 29, kBlue}, {20, 20, kWhite}},
               "frame");
}

TEST(MetafileWmf, DibCopiesAndPatterns) {
  const Bytes dib = Dib24(2, 2, {RED, GREEN, BLUE, Rgb(255, 255, 255)});
  auto b = Render(BlueFill()
                      // DIBSTRETCHBLT: rop, source h, w, y, x, destination h, w, y, x, DIB
                      .Raw(0x0B41, Cat(Words({0x0020, 0x00CC, 2, 2, 0, 0, 8, 8, 0, 0}), dib))
                      // STRETCHDIB: rop, usage, source h, w, y, x, destination h, w, y, x, DIB
                      .Raw(0x0F43, Cat(Words({0x0020, 0x00CC, 0, 1, 1, 0, 0, 4, 4, 20, 20}), dib))
                      // PATBLT with the blue brush: rop, h, w, y, x
                      .Rec(0x061D, {0x0021, 0x00F0, 4, 4, 40, 40})
                      .Finish(),
                  48, 48, kGray);
  ExpectPixels(*b,
               {{0, 0, kRed},
                {7, 0, kGreen},
                {0, 7, kBlue},
                {7, 7, kWhite},
                {8, 8, kGray},
                {20, 20, kBlue},
                {23, 23, kBlue},
                {24, 24, kGray},
                {40, 40, kBlue},
                {43, 43, kBlue},
                {44, 44, kGray}},
               "dibs");
}
