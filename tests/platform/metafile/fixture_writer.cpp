// Writes tests/fixtures/metafile/groups.emf and groups.wmf: one 24 x 24 cell per record group, so that
// the fixture test and the fuzzer's corpus have files that touch most of the player.
// Usage: metafile_fixture_writer <folder>
#include <cstdio>
#include <string>

#include "tests/platform/metafile/MetafileWriter.h"

using namespace mftest;

namespace {

constexpr uint32_t RED = Rgb(255, 0, 0), GREEN = Rgb(0, 255, 0), BLUE = Rgb(0, 0, 255);
constexpr uint32_t NULL_PEN = 0x80000008u;

Bytes Words(std::initializer_list<int> words) {
  Bytes b;
  for (int w : words) Put16(b, static_cast<uint32_t>(w));
  return b;
}

Bytes Emf() {
  EmfWriter w(96, 96);
  const std::string sjis = "\x93\xfa";
  w.CreatePen(1, 0, 1, RED)
      .CreateBrush(2, 2, RED, 5)  // diagonal cross hatch
      .CreateBrush(3, 0, BLUE)
      .CreateFont(4, -20, u"IPAPGothic", 400, 3)
      .CreateFont(5, -20, u"IPAPGothic", 400, 3, 0, 128)
      // row 0: hatch, ellipse, pie, poly-polygon
      .SetBkColor(GREEN)
      .Select(NULL_PEN)
      .Select(2)
      .Rectangle(0, 0, 25, 25)
      .Select(1)
      .Select(3)
      .Ellipse(24, 0, 48, 24)
      .Rec(47, {48, 0, 72, 24, 72, 12, 60, 0})
      .Select(NULL_PEN)
      .PolyPolygon16({{{72, 0}, {90, 0}, {90, 18}, {72, 18}}, {{78, 6}, {96, 6}, {96, 24}, {78, 24}}})
      // row 1: path, clip region, world transform, round rectangle
      .Rec(59, {})
      .MoveTo(0, 24)
      .LineTo(24, 24)
      .LineTo(24, 48)
      .Rec(61, {})
      .Rec(60, {})
      .Rec(62, {})
      .SaveDC()
      .SelectClipRects({{24, 24, 36, 36}, {36, 36, 48, 48}}, 5)
      .Rectangle(24, 24, 49, 49)
      .RestoreDC(-1)
      .SaveDC()
      .SetWorldTransform(2, 0, 0, 2, 48, 24)
      .Rectangle(0, 0, 12, 12)
      .RestoreDC(-1)
      .Rec(44, {72, 24, 96, 48, 12, 12})
      // row 2: wide and ANSI text
      .Select(4)
      .SetTextColor(RED)
      .SetBkMode(1)
      .TextOut(2, 50, u"Zk")
      .Select(5)
      .TextOut(50, 50, u"", 0, {0, 0, 0, 0}, {}, &sjis)
      // row 3: DIB, pattern copy, XOR, dashed line
      .StretchDIBits(0, 72, 24, 24, 0, 0, 2, 2, Dib24(2, 2, {RED, GREEN, BLUE, Rgb(255, 255, 255)}))
      .BitBlt(24, 72, 24, 24, 0, 0, {}, 0x00F00021)
      .SetRop2(7)
      .Rectangle(48, 72, 73, 97)
      .SetRop2(13)
      .CreatePen(6, 1, 0, BLUE)
      .Select(6)
      .SetBkMode(2)
      .MoveTo(72, 84)
      .LineTo(96, 84);
  return w.Finish();
}

Bytes Wmf() {
  WmfWriter w(true, 96, 96);
  Bytes font = Words({-20, 0, 0, 0, 400});
  for (int v : {0, 0, 0, 128, 0, 0, 3, 0}) font.push_back(static_cast<uint8_t>(v));
  const std::string face = "IPAPGothic", text = "\x93\xfa";
  font.insert(font.end(), face.begin(), face.end());
  font.push_back(0);
  Bytes textOut = Words({static_cast<int>(text.size())});
  textOut.insert(textOut.end(), text.begin(), text.end());
  for (uint8_t b : Words({48, 2})) textOut.push_back(b);
  // One rectangle of 24 x 24 in the region, at (24, 48).
  Bytes region = Words({0, 6, 0, 0, 0, 1, 0, 24, 48, 48, 72, 2, 48, 72, 24, 48, 2});
  Bytes stretch = Words({0x0020, 0x00CC, 2, 2, 0, 0, 24, 24, 72, 0});
  const Bytes dib = Dib24(2, 2, {RED, GREEN, BLUE, Rgb(255, 255, 255)});
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  w.Objects(6)
      .CreatePen(0, 1, RED)   // 0
      .CreateBrush(0, BLUE)   // 1
      .CreatePen(5, 0, 0)     // 2
      .Raw(0x02FB, font)      // 3
      .Raw(0x06FF, region)    // 4
      .CreateBrush(0, GREEN)  // 5
      .Select(0)
      .Select(1)
      .Rectangle(0, 0, 24, 24)
      .Ellipse(24, 0, 48, 24)
      .Rec(0x0324, {3, 48, 0, 72, 0, 72, 24})
      .Rec(0x081A, {0, 84, 12, 96, 24, 96, 0, 72})  // pie: end (84, 0), start (96, 12), box
      .Select(2)
      .Rec(0x0228, {4, 5})  // fill the region green
      .Select(3)
      .Rec(0x0209, {0x00FF, 0})
      .Rec(0x0102, {1})
      .Raw(0x0521, textOut)
      .Raw(0x0B41, stretch)
      .Rec(0x061D, {0x0021, 0x00F0, 24, 24, 72, 24});  // PATBLT with the blue brush
  return w.Finish();
}

bool Write(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  return Write(dir + "/groups.emf", Emf()) && Write(dir + "/groups.wmf", Wmf()) ? 0 : 1;
}
