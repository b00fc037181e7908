#include "imaging/pngimage/PngService.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "imaging/pngimage/PngImage.h"
#include "imaging/pngimage/PngLang.h"
#include "platform/core/Log.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ImageService.h"

bool IsPngFileHead(const Byte* head, size_t size) {
  return size >= 8 && std::memcmp(head, kPngSignature, 8) == 0;
}

namespace {

struct TBackground {
  Byte B, G, R;
};

// (s * a + (255 - a) * d + 255) shr 8, as the class blends when it draws.
inline Byte Blend(unsigned s, unsigned a, unsigned d) {
  return static_cast<Byte>((s * a + (255 - a) * d + 255) >> 8);
}

// How decoded rows become shown pixels over the background: the class's drawing by transparency kind
// at 1:1, with indexed rows reduced to one colour per index. Taken when the first row arrives; chunks
// after the image data may still change it, so it is taken again at the end and compared.
struct TShownPixels {
  int Kind = ptkNone;
  int Bits = 0;  // of the decoded rows: 1, 4, 8 or 24
  Byte ColorType = 0;
  Byte Key[3] = {};                     // ptkSingleColor on 24-bit rows, as B, G, R
  std::array<Byte, 3 * 256> Shown{};    // indexed rows: B, G, R shown for each index
  std::array<bool, 256> NoSuchEntry{};  // an index the palette lacks: drawing it is the class's error
  bool GreyAlpha = false;               // colour type 4: blended pixel by pixel

  bool operator==(const TShownPixels& o) const {
    return Kind == o.Kind && Bits == o.Bits && ColorType == o.ColorType && std::memcmp(Key, o.Key, 3) == 0 &&
           Shown == o.Shown && NoSuchEntry == o.NoSuchEntry && GreyAlpha == o.GreyAlpha;
  }
};

TShownPixels ShownPixelsOf(const TPNGObject& png, const TBackground& bg) {
  TShownPixels s;
  TChunkIHDR* h = png.GetHeader();
  s.Kind = png.GetTransparencyKind();
  s.Bits = h->DibBitCount();
  s.ColorType = h->ColorType;
  const TColor key = ColorToRGB(png.GetTransparentColor());
  s.Key[0] = GetBValue(key);
  s.Key[1] = GetGValue(key);
  s.Key[2] = GetRValue(key);
  if (s.Bits == 24) return s;
  s.GreyAlpha = s.Kind == ptkAlpha && s.ColorType == 4;
  const auto& table = h->DibHandle()->ColorTable();
  const TChunktRNS* trns = png.Chunks().FindChunk<TChunktRNS>();
  const TChunkPLTE* plte = png.Chunks().FindChunk<TChunkPLTE>();
  for (size_t i = 0; i < 256; ++i) {
    Byte b = 0, g = 0, r = 0;
    if (i < table.size()) {
      b = table[i].rgbBlue;
      g = table[i].rgbGreen;
      r = table[i].rgbRed;
    }
    Byte* out = s.Shown.data() + 3 * i;
    if (s.Kind == ptkSingleColor && b == s.Key[0] && g == s.Key[1] && r == s.Key[2]) {
      b = bg.B;
      g = bg.G;
      r = bg.R;
    } else if (s.Kind == ptkAlpha && !s.GreyAlpha) {
      s.NoSuchEntry[i] = plte && (static_cast<Integer>(i) >= plte->EntryCount || i >= table.size());
      const unsigned a = trns ? trns->Values[i] : 255;
      b = Blend(b, a, bg.B);
      g = Blend(g, a, bg.G);
      r = Blend(r, a, bg.R);
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }
  return s;
}

// Shows decoded row y in out (the row itself for 24-bit rows). False when the row holds an index the
// palette lacks.
bool ShowRow(const TShownPixels& s, const TChunkIHDR& h, const TBackground& bg, Integer y, Byte* out) {
  const Integer w = static_cast<Integer>(h.Width);
  const Byte* src = h.DibRow(y);
  if (s.Bits == 24) {
    if (s.Kind == ptkSingleColor) {
      for (Integer x = 0; x < w; ++x, out += 3)
        if (out[0] == s.Key[0] && out[1] == s.Key[1] && out[2] == s.Key[2]) {
          out[0] = bg.B;
          out[1] = bg.G;
          out[2] = bg.R;
        }
    } else if (s.Kind == ptkAlpha && !h.AlphaValues.empty()) {
      const Byte* alpha = h.AlphaValues.data() + static_cast<Int64>(y) * w;
      for (Integer x = 0; x < w; ++x, out += 3) {
        const unsigned a = alpha[x];
        if (a == 255) continue;
        if (a == 0) {
          out[0] = bg.B;
          out[1] = bg.G;
          out[2] = bg.R;
          continue;
        }
        out[0] = Blend(out[0], a, bg.B);
        out[1] = Blend(out[1], a, bg.G);
        out[2] = Blend(out[2], a, bg.R);
      }
    }
    return true;
  }
  if (s.GreyAlpha) {
    const Byte* alpha = h.AlphaValues.empty() ? nullptr : h.AlphaValues.data() + static_cast<Int64>(y) * w;
    for (Integer x = 0; x < w; ++x, out += 3) {
      const unsigned v = src[x], a = alpha ? alpha[x] : 255;
      out[0] = Blend(v, a, bg.B);
      out[1] = Blend(v, a, bg.G);
      out[2] = Blend(v, a, bg.R);
    }
    return true;
  }
  bool good = true;
  const Byte* shown = s.Shown.data();
  auto put = [&](unsigned index, Byte*& d) {
    good &= !s.NoSuchEntry[index];
    const Byte* c = shown + 3 * index;
    d[0] = c[0];
    d[1] = c[1];
    d[2] = c[2];
    d += 3;
  };
  switch (s.Bits) {
    case 1:
      for (Integer x = 0; x < w; ++x) put((src[x >> 3] >> (7 - (x & 7))) & 1, out);
      break;
    case 4:
      for (Integer x = 0; x < w; ++x) put((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4, out);
      break;
    default:
      for (Integer x = 0; x < w; ++x) put(src[x], out);
      break;
  }
  return good;
}

enum class TReadResult { Shown, Failed, ReadAgain };

// Reads the file into result as shown pixels. With rowsAsTheyCome, each row is shown as soon as it is
// decoded: 24-bit rows in place, indexed rows into the 24-bit result, so no whole-picture copy is made.
// ReadAgain when a chunk after the image data changed how rows show after rows were changed in place.
TReadResult ReadShown(const std::string& fileName, const TBackground& bg, bool rowsAsTheyCome,
                      TBitmap& result) {
  TPNGObject png;
  png.SkipCompressedTexts = true;  // the texts are not shown; the prompt reader reads them itself
  TBitmap expanded;                // the 24-bit pixels of indexed rows
  std::optional<TShownPixels> early;
  Integer shownRows = 0;
  bool missingEntry = false;
  auto allocateExpanded = [&](const TChunkIHDR& h) {
    expanded.SetPixelFormat(pf24bit);
    expanded.SetSizeForOverwrite(static_cast<Integer>(h.Width), static_cast<Integer>(h.Height));
  };
  if (rowsAsTheyCome)
    png.OnRowDecoded = [&](Integer y) {
      const TChunkIHDR& h = *png.GetHeader();
      if (!early) {
        early = ShownPixelsOf(png, bg);
        if (early->Bits != 24) allocateExpanded(h);
      }
      if (y != shownRows) return;
      missingEntry |= !ShowRow(*early, h, bg, y, early->Bits == 24 ? h.DibRow(y) : expanded.ScanLine(y));
      ++shownRows;
    };
  {
    TFileStream stream(fileName, fmOpenRead);
    png.LoadFromStream(stream);
  }
  png.OnRowDecoded = nullptr;
  TChunkIHDR* h = png.GetHeader();
  TBitmap* dib = h->DibHandle();
  if (!dib || dib->Empty()) return TReadResult::Failed;
  const TShownPixels now = ShownPixelsOf(png, bg);
  if (early && !(*early == now)) {
    if (early->Bits == 24 && early->Kind != ptkNone) return TReadResult::ReadAgain;
    shownRows = 0;
    missingEntry = false;
  }
  if (missingEntry) throw EPngError(LoadPngMessage(pmNoSuchPaletteEntry));
  if (now.Bits != 24 && expanded.Empty()) allocateExpanded(*h);
  for (Integer y = shownRows; y < dib->Height(); ++y)
    if (!ShowRow(now, *h, bg, y, now.Bits == 24 ? h->DibRow(y) : expanded.ScanLine(y)))
      throw EPngError(LoadPngMessage(pmNoSuchPaletteEntry));
  result.Exchange(now.Bits == 24 ? *dib : expanded);
  return TReadResult::Shown;
}

}  // namespace

bool LoadPngOverBackground(const std::string& fileName, DWORD backgroundRgb, TBitmap& out) {
  try {
    const TBackground bg{static_cast<Byte>(backgroundRgb), static_cast<Byte>(backgroundRgb >> 8),
                         static_cast<Byte>(backgroundRgb >> 16)};
    TBitmap result;
    TReadResult r = ReadShown(fileName, bg, true, result);
    if (r == TReadResult::ReadAgain) r = ReadShown(fileName, bg, false, result);
    if (r != TReadResult::Shown) return false;
    out.Exchange(result);
    return true;
  } catch (const Exception& e) {
    qCWarning(lcLoad) << QString::fromStdString(fileName) << e.what();
    return false;
  } catch (const std::bad_alloc&) {
    qCWarning(lcLoad) << QString::fromStdString(fileName) << "out of memory";
    return false;
  }
}

void RegisterPngWithImageService() {
  RegisterImageFileDecoder({"PNG", IsPngFileHead, LoadPngOverBackground});
}
