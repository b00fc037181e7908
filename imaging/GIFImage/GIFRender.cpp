// Rendering a frame into a bitmap with its transparency mask, and painting it on a canvas.
#include <algorithm>
#include <cstring>

#include "imaging/GIFImage/GIFColorReduction.h"
#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"

namespace {

// Turns a frame's colour indexes into an 8-bit bitmap plus, when transparency is wanted, a 1-bit
// mask, and draws the pair on a canvas, stretched or tiled. Painting asks EnsureMask and
// RenderedBitmap, which render on demand and keep the results in bitmap_ and mask_ until they are
// dropped. A mask arises only as a by-product of rendering, so needMask_ says that the next render
// should make one, and EnsureMask discards the bitmap to force that render. Both renderers clear
// the flag before they start.
constexpr Int64 kOneBitFirstPixels = 500000;

// Colour 0 is black and colour 1 white, so a set bit turns white when the mask is blitted to a
// colour surface. The renderers only set bits, never clear them.
std::unique_ptr<TBitmap> NewMask(Integer width, Integer height) {
  auto mask = std::make_unique<TBitmap>(width, height, pf1bit);
  mask->SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  return mask;
}

// The leftmost pixel is the high bit of its byte: x = 10 goes to byte 1 with 0x80 >> 2 = 0x20.
inline void SetMaskBit(Byte* row, Integer x) { row[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7)); }

}  // namespace

TBitmap* TGIFSubImage::CreateFrameBitmap() {
  bitmap_ = std::make_unique<TBitmap>();
  return bitmap_.get();
}

void TGIFSubImage::DropBitmap() { bitmap_.reset(); }

// Without setting the flag again the next render would skip the mask, and EnsureMask would report
// none.
void TGIFSubImage::DropMask() {
  mask_.reset();
  needMask_ = true;
}

void TGIFSubImage::ReportRenderRow(Integer row) {
  if (image_ && row % 32 == 0)
    image_->ReportProgress(this, psRunning, static_cast<Byte>(MulDiv(row, 100, Height())), false, TRect{},
                           gifmsg::kRendering);
}

// Null means a blank frame or a render ended by EAbort, so callers test the result. Other
// exceptions pass through.
TBitmap* TGIFSubImage::RenderedBitmap() {
  if (bitmap_ || IsBlank()) return bitmap_.get();
  if (image_) image_->ReportProgress(this, psStarting, 0, false, TRect{}, gifmsg::kRendering);
  auto ending = [&](Byte percent) {
    if (!image_) return;
    image_->ReportProgress(this, psEnding, percent, image_->PaletteModified(), TRect{}, gifmsg::kRendering);
  };
  try {
    auto bitmap = std::make_unique<TBitmap>();
    if (image_ && image_->DithersFrames())
      RenderDithered(*bitmap);
    else
      RenderDirect(*bitmap);
    // Stored only after the whole render succeeded; a failure half-way leaves bitmap_ null, not
    // partly drawn.
    bitmap_ = std::move(bitmap);
  } catch (const EAbort&) {
    // Both failure paths still send psEnding, so each psStarting gets its counterpart.
    ending(0);
    return nullptr;
  } catch (...) {
    ending(0);
    throw;
  }
  ending(100);
  if (image_ && image_->PaletteModified()) image_->NotifyChanged(this);
  return bitmap_.get();
}

bool TGIFSubImage::EnsureMask() {
  if (needMask_ && transparent_) {
    // RenderedBitmap returns an existing bitmap at once, so it must go first or no mask would be
    // built.
    DropBitmap();
    RenderedBitmap();
  }
  return mask_ != nullptr;
}

void TGIFSubImage::RenderDirect(TBitmap& bitmap) {
  // Read before needMask_ is cleared on the next line. The control extension is required because
  // it supplies the transparent index.
  const bool buildMask = needMask_ && transparent_ && !mask_ && controlExtension_;
  // Cleared even when no mask results, so that EnsureMask does not render an opaque frame again at
  // every paint.
  needMask_ = false;
  const Integer width = Width(), height = Height();
  const Byte transparentIndex = controlExtension_ ? controlExtension_->TransparentIndex() : 0;
  // The comparison is strict: 1000 x 500 stays below the switch, 1000 x 501 passes it.
  if (Int64{width} * height > kOneBitFirstPixels) bitmap.SetPixelFormat(pf1bit);
  std::unique_ptr<TBitmap> mask = buildMask ? NewMask(width, height) : nullptr;
  bool anyBit = false;
  TDIBWriter writer(bitmap, pf8bit, width, height, FramePalette());
  for (Integer y = 0; y < height; ++y) {
    ReportRenderRow(y);
    const Byte* src = pixels_.data() + Int64{y} * width;
    // Copied row by row because pixels_ is packed while DIB rows are padded to 4 bytes: width 5
    // takes 5 bytes here and 8 there.
    std::memcpy(writer.RowPointer(y), src, static_cast<size_t>(width));
    if (mask) {
      Byte* bits = mask->ScanLine(y);
      for (Integer x = 0; x < width; ++x)
        if (src[x] == transparentIndex) {
          SetMaskBit(bits, x);
          anyBit = true;
        }
    }
  }
  writer.UpdateBitmap();
  // A frame without a single transparent pixel keeps no mask, and PaintStretched then takes the
  // plain drawing path.
  if (anyBit) mask_ = std::move(mask);
}

void TGIFSubImage::RenderDithered(TBitmap& bitmap) {
  const bool buildMask = needMask_ && transparent_ && !mask_ && controlExtension_;
  needMask_ = false;
  const Integer width = Width(), height = Height();
  const Byte transparentIndex = controlExtension_ ? controlExtension_->TransparentIndex() : 0;
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(width, lookup);
  TGIFColorMap& table = ColorTableInUse();
  Byte fill = 0;
  if (buildMask) {
    const TColor c = table.ColorAt(transparentIndex);
    fill =
        static_cast<Byte>(MulDiv(36, GetRValue(c), 51) + MulDiv(6, GetGValue(c), 51) + GetBValue(c) / 51 + 1);
  }
  if (Int64{width} * height > kOneBitFirstPixels) bitmap.SetPixelFormat(pf1bit);
  std::unique_ptr<TBitmap> mask = buildMask ? NewMask(width, height) : nullptr;
  bool anyBit = false;
  TDIBWriter writer(bitmap, pf8bit, width, height, FramePalette());
  const Integer count = table.Count();
  for (Integer y = 0; y < height; ++y) {
    ReportRenderRow(y);
    Byte* dst = writer.RowPointer(y);
    // The loop below skips transparent pixels, so their bytes get a value here.
    if (mask) std::memset(dst, fill, static_cast<size_t>(width));
    const Byte* src = pixels_.data() + Int64{y} * width;
    Byte* bits = mask ? mask->ScanLine(y) : nullptr;
    // The ditherer owns the column and may run in either direction, hence both bounds. DitherPixel
    // has to move it on, as nothing else here does for opaque pixels.
    while (ditherer.Column() >= 0 && ditherer.Column() < width) {
      const Integer x = ditherer.Column();
      const Byte p = src[x];
      if (mask && p == transparentIndex) {
        SetMaskBit(bits, x);
        anyBit = true;
        ditherer.AdvanceColumn();
        continue;
      }
      Byte r, g, b;
      // Indexes inside the table are read directly; with 4 colours, index 7 goes through ColorAt
      // instead.
      if (p < count) {
        const TGIFColor& c = table.Entry(p);
        r = c.Red;
        g = c.Green;
        b = c.Blue;
      } else {
        const TColor c = table.ColorAt(p);
        r = GetRValue(c);
        g = GetGValue(c);
        b = GetBValue(c);
      }
      Byte outR, outG, outB;
      dst[x] = static_cast<Byte>(ditherer.DitherPixel(r, g, b, outR, outG, outB));
    }
    // Puts the column back inside the row; otherwise the loop would not run for the next line.
    ditherer.AdvanceLine();
  }
  writer.UpdateBitmap();
  if (anyBit) mask_ = std::move(mask);
}

// Scales both edges from screen coordinates instead of scaling the width, so adjoining frames
// meet. With a screen 100 wide drawn 150 wide, a frame at 1 of width 1 spans 2 to 3, and its
// neighbour at 2 starts at 3.
TRect TGIFSubImage::FrameDestRect(const TRect& rect) const {
  const Integer sw = image_ ? image_->Header().Width() : 0;
  const Integer sh = image_ ? image_->Header().Height() : 0;
  const Integer w = rect.Width(), h = rect.Height();
  return {rect.Left + MulDiv(Left(), w, sw), rect.Top + MulDiv(Top(), h, sh),
          rect.Left + MulDiv(Left() + Width(), w, sw), rect.Top + MulDiv(Top() + Height(), h, sh)};
}

void TGIFSubImage::PaintFrame(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile) {
  // Tiling gets the whole rectangle, since PaintStretched adds the frame's offset to each tile
  // itself.
  PaintStretched(canvas, doTile ? rect : FrameDestRect(rect), doTransparent, doTile);
}

void TGIFSubImage::PaintStretched(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile) {
  const Integer width = Width(), height = Height();
  // Tiles repeat every logical screen; a screen of size 0 would never advance, so the frame's own size
  // steps instead.
  Integer stepX = image_ ? image_->Header().Width() : 0;
  Integer stepY = image_ ? image_->Header().Height() : 0;
  if (stepX <= 0) stepX = width;
  if (stepY <= 0) stepY = height;
  // Tiles keep their natural size and the last ones may reach past the rectangle. With a screen
  // 100 wide, a frame at 10 and a rectangle from 0 to 250, x runs 10, 110, 210.
  auto eachTile = [&](auto&& draw) {
    if (stepX <= 0 || stepY <= 0) return;
    for (Integer y = rect.Top + Top(); y < rect.Bottom; y += stepY)
      for (Integer x = rect.Left + Left(); x < rect.Right; x += stepX) draw(x, y);
  };
  // EnsureMask comes before RenderedBitmap because it may replace the bitmap, which would leave an
  // earlier pointer dangling.
  if (doTransparent && transparent_ && EnsureMask()) {
    TBitmap* bitmap = RenderedBitmap();
    if (!bitmap || !mask_) return;
    if (!doTile) {
      MaskedStretchBlt(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), *bitmap, 0, 0, width, height,
                       *mask_, 0, 0);
    } else {
      eachTile([&](Integer x, Integer y) {
        MaskedStretchBlt(canvas, x, y, width, height, *bitmap, 0, 0, width, height, *mask_, 0, 0);
      });
    }
    // The blits went straight to the device context, so the canvas is told of the change here.
    canvas.Changed();
    return;
  }
  TBitmap* bitmap = RenderedBitmap();
  if (!bitmap) return;
  if (doTile)
    eachTile([&](Integer x, Integer y) { canvas.StretchDraw(TRect{x, y, x + width, y + height}, bitmap); });
  else
    canvas.StretchDraw(rect, bitmap);
}

bool MaskedStretchBlt(TCanvas& dest, Integer destX, Integer destY, Integer destWidth, Integer destHeight,
                      TBitmap& source, Integer srcX, Integer srcY, Integer srcWidth, Integer srcHeight,
                      TBitmap& mask, Integer maskX, Integer maskY) {
  if (destWidth == srcWidth && destHeight == srcHeight) {
    // Destination kept where the mask is 1, source copied where it is 0.
    MaskBlt(dest.Handle(), destX, destY, destWidth, destHeight, source.Canvas().Handle(), srcX, srcY, &mask,
            maskX, maskY, MAKEROP4(0x00AA0029, SRCCOPY));
    return true;
  }
  // Scaled: the source with black under the mask, then mask AND destination, then OR the colours in.
  const Integer w = std::abs(srcWidth), h = std::abs(srcHeight);
  // 24 bits per pixel, so the AND and OR below combine real colours and not palette indexes.
  TBitmap colors(w, h, pf24bit);
  TBitmap inverted(w, h, pf1bit);
  inverted.SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  BitBlt(inverted.Canvas().Handle(), 0, 0, w, h, mask.Canvas().Handle(), maskX, maskY, NOTSRCCOPY);
  // Lays down white for opaque and black for transparent pixels; the AND with the source then
  // keeps colours only where the frame is opaque.
  BitBlt(colors.Canvas().Handle(), 0, 0, w, h, inverted.Canvas().Handle(), 0, 0, SRCCOPY);
  BitBlt(colors.Canvas().Handle(), 0, 0, w, h, source.Canvas().Handle(), srcX, srcY, SRCAND);
  // A monochrome source takes the text colour for bit 0 and the background colour for bit 1, so
  // opaque pixels must become black and transparent ones white.
  const COLORREF oldText = SetTextColor(dest.Handle(), 0x000000);
  const COLORREF oldBk = SetBkColor(dest.Handle(), 0xFFFFFF);
  // Must precede the OR: an opaque pixel over 0x20 becomes 0 and then takes its source value,
  // while a transparent one is ANDed with white, stays 0x20 and is ORed with black.
  StretchBlt(dest.Handle(), destX, destY, destWidth, destHeight, mask.Canvas().Handle(), maskX, maskY,
             srcWidth, srcHeight, SRCAND);
  StretchBlt(dest.Handle(), destX, destY, destWidth, destHeight, colors.Canvas().Handle(), 0, 0, srcWidth,
             srcHeight, SRCPAINT);
  // The device context belongs to the caller's canvas, so its colours are put back.
  SetTextColor(dest.Handle(), oldText);
  SetBkColor(dest.Handle(), oldBk);
  return true;
}
