// Drawing a PNG onto a canvas by its transparency kind: a plain stretch, a key colour, or per-pixel
// alpha blended over what the canvas holds.

#include <algorithm>
#include <new>

#include "imaging/pngimage/PngImage.h"
#include "platform/graphics/Canvas.h"

namespace {

// Swapped edges mean a mirrored draw, so a rectangle from (10, 0) to (0, 5) becomes (0, 0) to (10,
// 5). Bitmap sizes and copies need the ordered form.
TRect Normalized(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// A work bitmap; failing to get one is the unit's out-of-resources error.
std::unique_ptr<TBitmap> WorkBitmap(Integer width, Integer height, TPixelFormat pf) {
  try {
    // Either the object allocation or the bitmap itself can run out of memory, with different
    // exception types; callers see just EPNGOutMemory.
    return std::make_unique<TBitmap>(width, height, pf);
  } catch (const std::bad_alloc&) {
    throw EPNGOutMemory();
  } catch (const EOutOfMemory&) {
    throw EPNGOutMemory();
  }
}

// Copies work back into r of canvas as a plain copy, whatever copy mode the canvas has.
void CopyBack(TCanvas& canvas, const TRect& r, TBitmap& work) {
  const TCopyMode saved = canvas.CopyMode;
  canvas.CopyMode = cmSrcCopy;
  try {
    canvas.CopyRect(r, work.Canvas(), Rect(0, 0, work.Width(), work.Height()));
  } catch (...) {
    // The caller's copy mode is put back on the failing path too, since the canvas outlives this
    // call.
    canvas.CopyMode = saved;
    throw;
  }
  canvas.CopyMode = saved;
}

// (s * a + (255 - a) * d + 255) shr 8
inline Byte Blend(unsigned s, unsigned a, unsigned d) {
  // Adding 255 before the shift keeps both ends exact: a = 255 gives s and a = 0 gives d. In
  // between, s = 200, a = 128, d = 100 gives 38555 >> 8 = 150.
  return static_cast<Byte>((s * a + (255 - a) * d + 255) >> 8);
}

}  // namespace

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.GetChunk(0));
  // Without a leading header chunk that holds a bitmap nothing is drawn. DrawSingleColor relies on
  // this check, as it dereferences the bitmap directly.
  if (!h || !h->DibHandle()) return;
  switch (GetTransparencyKind()) {
    case ptkSingleColor:
      DrawSingleColor(canvas, rect);
      break;
    case ptkAlpha:
      DrawAlphaBlended(canvas, rect);
      break;
    default: {
      const TCopyMode saved = canvas.CopyMode;
      canvas.CopyMode = cmSrcCopy;
      try {
        canvas.StretchDrawBitmap(rect, *h->DibHandle());
      } catch (...) {
        canvas.CopyMode = saved;
        throw;
      }
      canvas.CopyMode = saved;
      break;
    }
  }
}

void TPNGObject::DrawSingleColor(TCanvas& canvas, const TRect& rect) {
  DrawTransparentBitmap(canvas, *GetHeader()->DibHandle(), ColorToRGB(GetTransparentColor()), rect);
}

// Copies the background and the stretched image into two work bitmaps, overwrites the background
// wherever the image differs from the key colour, then puts the result back in one copy. The key
// is compared after stretching.
void DrawTransparentBitmap(TCanvas& canvas, const TBitmap& bits, TColor color, const TRect& r) {
  const Integer w = r.Width(), h = r.Height();
  // Only zero sizes are rejected here; a negative width or height is a mirrored draw.
  if (w == 0 || h == 0 || bits.Empty()) return;
  const TRect n = Normalized(r);
  const Integer aw = n.Width(), ah = n.Height();
  // The canvas's pixels under r, and the image stretched to the same size (mirrored with r).
  const int step = canvas.Target() && canvas.Target()->PixelFormat() == pf32bit ? 4 : 3;
  auto work = WorkBitmap(aw, ah, step == 4 ? pf32bit : pf24bit);
  work->Canvas().CopyRect(Rect(0, 0, aw, ah), canvas, n);
  auto image = WorkBitmap(aw, ah, pf24bit);
  // Mirroring is done by swapping the destination edges: with w = -10 the image is stretched from
  // left 10 to right 0, while the work bitmap stays 10 wide.
  image->Canvas().StretchDrawBitmap(Rect(w < 0 ? aw : 0, h < 0 ? ah : 0, w < 0 ? 0 : aw, h < 0 ? 0 : ah),
                                    bits);
  // Rows store blue first, so s[0] is matched with kb and s[2] with kr. One differing byte is
  // enough to make the pixel opaque.
  const Byte kr = GetRValue(color), kg = GetGValue(color), kb = GetBValue(color);
  for (Integer y = 0; y < ah; ++y) {
    Byte* d = work->ScanLine(y);
    const Byte* s = image->ScanLine(y);
    for (Integer x = 0; x < aw; ++x, d += step, s += 3)
      if (s[0] != kb || s[1] != kg || s[2] != kr) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
  }
  CopyBack(canvas, n, *work);
}

void TPNGObject::DrawAlphaBlended(TCanvas& canvas, const TRect& rect) {
  TChunkIHDR* h = GetHeader();
  if (!h->DibHandle()) return;
  const TRect r = Normalized(rect);
  const Integer w = r.Width(), ht = r.Height();
  if (w == 0 || ht == 0) return;
  const Integer iw = static_cast<Integer>(h->Width), ih = static_cast<Integer>(h->Height);
  const bool scaling = w != iw || ht != ih;
  // Destination pixels per source pixel; dividing a destination coordinate by it leads back to the
  // source.
  const double fx = scaling ? static_cast<double>(w) / iw : 1.0;
  const double fy = scaling ? static_cast<double>(ht) / ih : 1.0;

  // The work pixels take the canvas's layout when it is 24 or 32 bits, so that both copies move rows.
  const TPixelFormat targetFormat = canvas.Target() ? canvas.Target()->PixelFormat() : pf32bit;
  const int step = targetFormat == pf24bit ? 3 : 4;
  auto work = WorkBitmap(w, ht, step == 3 ? pf24bit : pf32bit);
  work->Canvas().CopyRect(Rect(0, 0, w, ht), canvas, r);

  // Nearest source column of each destination column, rounded and kept inside the image.
  std::vector<Integer> columns(static_cast<size_t>(w));
  // Built once because each row uses the same mapping. Stretching 4 columns to 8 gives fx = 2, and
  // x = 7 gives 3.5, which rounds to 4 and is clamped to 3, the last column.
  for (Integer x = 0; x < w; ++x)
    columns[static_cast<size_t>(x)] =
        static_cast<Integer>(std::clamp<Int64>(Round(static_cast<Extended>(x) / fx), 0, iw - 1));

  const int bits = h->DibBitCount();
  const TChunktRNS* trns = chunks_.FindChunk<TChunktRNS>();
  const TChunkPLTE* plte = chunks_.FindChunk<TChunkPLTE>();
  const auto& table = h->DibHandle()->ColorTable();
  for (Integer y = 0; y < ht; ++y) {
    const Integer sy =
        static_cast<Integer>(std::clamp<Int64>(Round(static_cast<Extended>(y) / fy), 0, ih - 1));
    const Byte* src = h->DibRow(sy);
    // One alpha byte per image pixel, rows packed without padding, hence the offset sy * iw. It is
    // widened to Int64 before multiplying so large images don't overflow.
    const Byte* alpha =
        h->AlphaValues.empty() ? nullptr : h->AlphaValues.data() + static_cast<Int64>(sy) * iw;
    Byte* d = work->ScanLine(y);
    for (Integer x = 0; x < w; ++x, d += step) {
      const Integer sx = columns[static_cast<size_t>(x)];
      if (bits == 24) {
        const unsigned a = alpha ? alpha[sx] : 255;
        // The two extremes skip the arithmetic; Blend would give the same bytes.
        if (a == 0) continue;
        const Byte* s = src + 3 * sx;
        if (a == 255) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          continue;
        }
        d[0] = Blend(s[0], a, d[0]);
        d[1] = Blend(s[1], a, d[1]);
        d[2] = Blend(s[2], a, d[2]);
      } else if (h->ColorType == 4) {
        // Grey with alpha has one sample byte per pixel here, blended into all three channels
        // without a palette lookup.
        const unsigned a = alpha ? alpha[sx] : 255, s = src[sx];
        d[0] = Blend(s, a, d[0]);
        d[1] = Blend(s, a, d[1]);
        d[2] = Blend(s, a, d[2]);
      } else {
        unsigned index;
        // Packed pixels start at the high bits. At 1 bit, sx = 10 reads bit 5 of byte 1; at 4
        // bits, sx = 5 reads the low half of byte 2.
        switch (bits) {
          case 1:
            index = (src[sx >> 3] >> (7 - (sx & 7))) & 1;
            break;
          case 4:
            index = (sx & 1) ? src[sx >> 1] & 0x0F : src[sx >> 1] >> 4;
            break;
          default:
            index = src[sx];
            break;
        }
        TColor c;
        // The palette chunk takes precedence over the bitmap's colour table, where an index past
        // the end draws black.
        if (plte)
          c = plte->GetEntry(static_cast<Integer>(index));
        else
          c = index < table.size() ? RGB(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue)
                                   : 0;
        // Transparency here belongs to the palette index, not the pixel position; without a tRNS
        // chunk every index is opaque.
        const unsigned a = trns ? trns->Values[index] : 255;
        d[0] = Blend(GetBValue(c), a, d[0]);
        d[1] = Blend(GetGValue(c), a, d[1]);
        d[2] = Blend(GetRValue(c), a, d[2]);
      }
    }
  }
  CopyBack(canvas, r, *work);
}
