// Drawing a big bitmap: strip by strip (stretch mode) or in sampled tiles, and CopyRectBigBitmap.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/DIBUtils.h"
#include "platform/core/StopRequest.h"

namespace {

// The sampling factor of one direction: 1, 2 or 4 destination pixels per sampled pixel.
Integer SampleFactor(Integer dest, Integer image, bool heightRule) {
  if (heightRule ? dest <= 256 : dest < 256) return 1;
  if (image >= dest) return 1;
  if (dest >= Int64{4} * image) return 4;
  if (dest >= Int64{2} * image) return 2;
  return 1;
}

// One axis of a GDI extent as an ordinary span: a negative extent runs from start + extent + 1 to start.
void Span(Integer start, Integer extent, Integer& from, Integer& to) {
  from = extent >= 0 ? start : start + extent + 1;
  to = extent >= 0 ? start + extent : start + 1;
}

TRect Normalised(Integer x, Integer y, Integer w, Integer h) {
  TRect r;
  Span(x, w, r.Left, r.Right);
  Span(y, h, r.Top, r.Bottom);
  return r;
}

// Tile `index` of `size` sampled pixels along one axis of a target `total` long sampled every
// `factor` pixels, with `left` sampled pixels still to draw: how many it holds, and where it starts and
// how far it reaches on the target. The last tile also covers the pixels the sampling leaves over.
struct TTileSpan {
  Integer Count;
  Int64 Start, Extent;
};
TTileSpan TileSpan(Integer index, Integer size, Int64 left, Integer factor, Integer total) {
  const Integer count = static_cast<Integer>(std::min<Int64>(size, left));
  const Int64 start = Int64{size} * index * factor;
  Int64 extent = Int64{count} * factor;
  if (total - (start + extent) < factor) extent = total - start;
  return {count, start, extent};
}

bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The tile pixels [from, to) along one axis that can land inside the clip: the tile's `count` pixels
// cover the target span [destFrom, destTo) (reversed when mirrored) and the clip keeps [clipFrom, clipTo).
// Pixels outside never reach the target, so they need not be sampled; a margin of two covers the
// stretch's rounding.
void VisibleTilePixels(Int64 destFrom, Int64 destTo, Int64 clipFrom, Int64 clipTo, Integer count,
                       bool mirrored, Integer& from, Integer& to) {
  const Int64 extent = destTo - destFrom;
  const Int64 a = std::max(clipFrom, destFrom) - destFrom, b = std::min(clipTo, destTo) - destFrom;
  Int64 lo = a * count / extent - 2, hi = (b - 1) * count / extent + 3;
  lo = std::max<Int64>(lo, 0);
  hi = std::min<Int64>(hi, count);
  if (mirrored) std::tie(lo, hi) = std::pair<Int64, Int64>(count - hi, count - lo);
  from = static_cast<Integer>(lo);
  to = static_cast<Integer>(hi);
}

}  // namespace

void TBigBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty() || strips_.empty()) return;
  canvas_->PrepareStrips();
  canvas_->ResetOrigins();
  switch (drawMode_) {
    case bbdmStretchDraw:
      DrawStretched(canvas, rect);
      break;
    case bbdmSampledTiles:
      DrawSampledTiles(canvas, rect);
      break;
    default:
      throw EBigBitmapError("TBigBitmap.Draw: Unknown Mode");
  }
}

void TBigBitmap::DrawStretched(TCanvas& canvas, const TRect& r) {
  const Int64 w = Int64{r.Right} - r.Left, h = Int64{r.Bottom} - r.Top;
  if (w == 0 || h == 0) return;
  Integer a = 0;
  for (const auto& strip : strips_) {
    const Integer b = a + strip->Height();
    const TRect dest{r.Left, static_cast<Integer>(r.Top + a * h / height_), r.Right,
                     static_cast<Integer>(r.Top + b * h / height_)};
    if (InCopyRect)
      canvas.CopyRect(dest, strip->Canvas(), {0, 0, strip->Width(), strip->Height()});
    else
      canvas.StretchDraw(dest, strip.get());
    a = b;
  }
}

void TBigBitmap::DrawTile(TCanvas& canvas, Integer x, Integer y, Integer width, Integer height, Integer srcX,
                          Integer srcY, Integer srcWidth, Integer srcHeight, const void* bits,
                          const BITMAPINFO* info, DWORD rop) {
  StretchDIBits(canvas.Handle(), x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits, info,
                DIB_RGB_COLORS, rop);
}

void TBigBitmap::DrawSampledTiles(TCanvas& canvas, const TRect& r) {
  const Integer W = static_cast<Integer>(std::min<Int64>(std::abs(Int64{r.Right} - r.Left), INT32_MAX));
  const Integer H = static_cast<Integer>(std::min<Int64>(std::abs(Int64{r.Bottom} - r.Top), INT32_MAX));
  if (W == 0 || H == 0) return;
  const Integer sx = r.Right > r.Left ? 1 : -1, sy = r.Bottom > r.Top ? 1 : -1;
  const Integer fx = SampleFactor(W, width_, false), fy = SampleFactor(H, height_, true);
  const Integer TW = 1024 / fx, TH = 1024 / fy;
  const Integer bits = GetPixelBits(pixelFormat_);

  TRect clip;
  GetClipBox(canvas.Handle(), &clip);

  TBitmap tile;
  tile.SetPixelFormat(strips_[0]->PixelFormat());
  tile.SetSize(TW, TH);
  tile.SetPalette(CopyPalette(GetPalette()));
  const Int64 TRB = DIBRowBytes(TW, bits);
  const Cardinal colors = tile.GetDIBColorTable(0, 256, nullptr);
  // The header and colour table the tile is drawn with: bottom-up, TW x TH.
  std::vector<Byte> infoBytes(sizeof(BITMAPINFOHEADER) + 4 * size_t{colors});
  BITMAPINFOHEADER ih;
  ih.biWidth = TW;
  ih.biHeight = TH;
  ih.biBitCount = static_cast<Word>(bits);
  ih.biClrUsed = colors;
  ih.biClrImportant = colors;
  std::memcpy(infoBytes.data(), &ih, sizeof ih);
  if (colors) tile.GetDIBColorTable(0, colors, reinterpret_cast<TRGBQuad*>(infoBytes.data() + sizeof ih));
  const auto* info = reinterpret_cast<const BITMAPINFO*>(infoBytes.data());

  if (!InCopyRect) {
    const bool indexed = bits <= 8;
    SetStretchBltMode(
        canvas.Handle(),
        GetDeviceCaps(canvas.Handle(), BITSPIXEL) * GetDeviceCaps(canvas.Handle(), PLANES) > 8 || indexed
            ? COLORONCOLOR
            : HALFTONE);
  }

  const Int64 DW = W / fx, DH = H / fy;
  std::vector<Int64> xs(static_cast<size_t>(TW));
  Int64 remW = DW;
  for (Integer col = 0; remW > 0; ++col) {
    const auto [tw, x0, dw] = TileSpan(col, TW, remW, fx, W);
    for (Integer i = 0; i < tw; ++i) xs[static_cast<size_t>(i)] = ((Int64{col} * TW + i) * width_) / DW;
    Int64 remH = DH;
    for (Integer row = 0; remH > 0; ++row) {
      CheckStopRequest();
      const auto [th, y0, dh] = TileSpan(row, TH, remH, fy, H);
      const Integer dx = static_cast<Integer>(r.Left + x0 * sx), dy = static_cast<Integer>(r.Top + y0 * sy);
      const Integer ew = static_cast<Integer>(dw * sx), eh = static_cast<Integer>(dh * sy);
      const TRect target = Normalised(dx, dy, ew, eh);
      if (Meets(target, clip)) {
        // Only the part of the tile that can show is sampled: scrolling a zoomed view must not pay for
        // whole tiles hanging past the window.
        Integer j0, j1, i0, i1;
        VisibleTilePixels(target.Top, target.Bottom, clip.Top, clip.Bottom, th, sy < 0, j0, j1);
        VisibleTilePixels(target.Left, target.Right, clip.Left, clip.Right, tw, sx < 0, i0, i1);
        const size_t byte0 = static_cast<size_t>(Int64{i0} * bits / 8);
        const size_t byte1 =
            std::min<size_t>(static_cast<size_t>((Int64{i1} * bits + 7) / 8), static_cast<size_t>(TRB));
        for (Integer j = j0; j < j1; ++j) {
          const Integer srcRow = static_cast<Integer>(((Int64{row} * TH + j) * height_) / DH);
          const Byte* s = GetScanline(srcRow);
          Byte* t = tile.ScanLine(TH - 1 - j);  // the tile is drawn as a bottom-up DIB
          std::memset(t + byte0, 0, byte1 - byte0);
          switch (bits) {
            case 1:
              for (Integer i = i0; i < i1; ++i) {
                const Int64 p = xs[static_cast<size_t>(i)];
                if ((s[p / 8] >> (7 - p % 8)) & 1) t[i / 8] |= static_cast<Byte>(0x80 >> (i % 8));
              }
              break;
            case 4:
              for (Integer i = i0; i < i1; ++i) {
                const Int64 p = xs[static_cast<size_t>(i)];
                const Byte v = (p % 2 == 0) ? s[p / 2] >> 4 : s[p / 2] & 0x0F;
                t[i / 2] |= static_cast<Byte>(i % 2 == 0 ? v << 4 : v);
              }
              break;
            case 8:
              for (Integer i = i0; i < i1; ++i) t[i] = s[xs[static_cast<size_t>(i)]];
              break;
            default:
              for (Integer i = i0; i < i1; ++i) {
                const Byte* q = s + 3 * xs[static_cast<size_t>(i)];
                t[3 * i] = q[0], t[3 * i + 1] = q[1], t[3 * i + 2] = q[2];
              }
              break;
          }
        }
        DrawTile(canvas, dx, dy, ew, eh, 0, TH - th, tw, th, tile.Bits(), info, canvas.CopyMode);
      }
      if (H - y0 == dh) break;
      remH -= th;
    }
    if (W - x0 == dw) break;
    remW -= tw;
  }
}

void CopyRectBigBitmap(const TRect& destRect, TCanvas& canvas, const TRect& sourceRect,
                       TBigBitmap& bigBitmap) {
  TRect s = sourceRect;
  if (s.Right == s.Left) s.Right = s.Left + 1;
  if (s.Bottom == s.Top) s.Bottom = s.Top + 1;
  const Int64 dw = Int64{destRect.Right} - destRect.Left, dh = Int64{destRect.Bottom} - destRect.Top;
  const Int64 sw = Int64{s.Right} - s.Left, sh = Int64{s.Bottom} - s.Top;
  auto mapX = [&](Int64 x) { return static_cast<Integer>(destRect.Left + (x - s.Left) * dw / sw); };
  auto mapY = [&](Int64 y) { return static_cast<Integer>(destRect.Top + (y - s.Top) * dh / sh); };
  const TRect whole{mapX(0), mapY(0), mapX(bigBitmap.Width()), mapY(bigBitmap.Height())};

  TRect c = destRect;
  if (c.Left > c.Right) ++c.Left, ++c.Right;
  if (c.Top > c.Bottom) ++c.Top, ++c.Bottom;
  HRGN region = CreateRectRgn(c.Left, c.Top, c.Right, c.Bottom);
  if (!region) throw EBigBitmapError("CopyRectBigBitmap: Cannot Create Rgn for Dest");
  SaveDC(canvas.Handle());
  try {
    ExtSelectClipRgn(canvas.Handle(), region, RGN_AND);
    bigBitmap.InCopyRect = true;
    canvas.StretchDraw(whole, &bigBitmap);
  } catch (...) {
    bigBitmap.InCopyRect = false;
    RestoreDC(canvas.Handle(), -1);
    DeleteObject(region);
    throw;
  }
  bigBitmap.InCopyRect = false;
  RestoreDC(canvas.Handle(), -1);
  DeleteObject(region);
}
