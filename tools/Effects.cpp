/*
 * Applies colour effects to a rectangle of a 24-bit bitmap, and previews raster operations with a
 * flat colour. The store functions keep the picture as RGB rows and as hue, saturation and value
 * planes, and the adjusting effects rebuild the bitmap from those, so trying setting after setting
 * doesn't add up losses. A store must therefore come before any effect that reads its buffer,
 * while grey and negative work on the bitmap's present pixels. Effect parameters and the stored
 * sizes live in the shared library state. Releasing the buffers makes the rebuilding effects do
 * nothing until the next store.
 */
#include "tools/Effects.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/BitmapHelpers.h"
#include "common/PixelKernels.h"
#include "imaging/HSVLibrary/HSVLibrary.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tools/LibraryState.h"

namespace {
constexpr size_t kRgbStride = 12001;   // bytes per row: 4000 pixels and one spare byte
constexpr size_t kPlaneStride = 4001;  // entries per row of the hue, saturation and value planes
// The same limit also cuts the columns, so it must not exceed 4000: a longer RGB row would need
// more than the 12001 bytes of its stride and run into the next row.
constexpr size_t kRows = kWorkBufferSide;
// The hue plane starts at this offset. As the stride is odd, the row count must be a multiple of
// four for the floats to be aligned.
constexpr size_t kRgbBytes = kRows * kRgbStride;
constexpr size_t kHueBytes = kRows * kPlaneStride * sizeof(float);
constexpr size_t kPlaneBytes = kRows * kPlaneStride * sizeof(std::uint16_t);
constexpr size_t kTotalBytes = kRgbBytes + kHueBytes + 2 * kPlaneBytes;

// One anonymous mapping for all four buffers: no page is touched before a row is stored, and the memory
// goes back to the system when the export ends.
struct WorkBuffers {
  // Null means nothing is mapped. The other pointers are set and cleared together with it, so
  // ApplyEffect can test any of them.
  void* base = nullptr;
  Byte* rgb = nullptr;
  float* hue = nullptr;
  std::uint16_t* sat = nullptr;
  std::uint16_t* val = nullptr;

  void Ensure() {
    // A second store reuses the mapping, and what the other store wrote stays in place.
    if (base) return;
    void* p = mmap(nullptr, kTotalBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    // mmap reports failure with MAP_FAILED, not null, so the members are set after this test and
    // remain null when it throws.
    if (p == MAP_FAILED) throw std::bad_alloc();
    base = p;
    auto* b = static_cast<Byte*>(p);
    rgb = b;
    hue = reinterpret_cast<float*>(b + kRgbBytes);
    sat = reinterpret_cast<std::uint16_t*>(b + kRgbBytes + kHueBytes);
    val = reinterpret_cast<std::uint16_t*>(b + kRgbBytes + kHueBytes + kPlaneBytes);
  }
  void Release() {
    // Resetting the pointers after unmapping makes a second release harmless and lets Ensure map
    // anew.
    if (base) munmap(base, kTotalBytes);
    *this = {};
  }
};

WorkBuffers& Buffers() {
  static WorkBuffers b;
  return b;
}

// A bitmap larger than the buffers is stored in part: its upper left corner, up to kWorkBufferSide
// each way.
Integer StoredRows(const TBitmap& bitmap) { return std::min(bitmap.GetHeight(), kWorkBufferSide); }
Integer StoredColumns(const TBitmap& bitmap) { return std::min(bitmap.GetWidth(), kWorkBufferSide); }

void RequireRgb24(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf24bit) throw EInvalidGraphicOperation("24-bit bitmap expected");
}
}  // namespace

void StoreRgbWorkBuffer(const TBitmap& bitmap) {
  RequireRgb24(bitmap);
  WorkBuffers& wb = Buffers();
  wb.Ensure();
  const Integer rows = StoredRows(bitmap), cols = StoredColumns(bitmap);
  // Rows are copied one by one because the bitmap's row length and the buffer's stride differ;
  // padding bytes are not taken over.
  for (Integer r = rows - 1; r >= 0; --r)
    std::copy_n(bitmap.ScanLine(r), static_cast<size_t>(cols) * 3,
                wb.rgb + static_cast<size_t>(r) * kRgbStride);
  // ApplyEffect stops at these sizes, so pixels that were never stored are not written back.
  Library().RgbStoredWidth = std::max(cols, 0);
  Library().RgbStoredHeight = std::max(rows, 0);
}

void StoreHsvWorkBuffer(const TBitmap& bitmap) {
  RequireRgb24(bitmap);
  WorkBuffers& wb = Buffers();
  wb.Ensure();
  const Integer rows = StoredRows(bitmap), cols = StoredColumns(bitmap);
  for (Integer r = rows - 1; r >= 0; --r) {
    const Byte* p = bitmap.ScanLine(r);
    const size_t at = static_cast<size_t>(r) * kPlaneStride;
    for (Integer c = 0; c < cols; ++c, p += 3) {
      double h = 0, s = 0, v = 0;
      // The bytes lie as blue, green, red, hence the reversed indices; the conversion takes red
      // first, each from 0 to 1.
      RGBtoHSV(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, h, s, v);
      wb.hue[at + c] = static_cast<float>(h);
      // Saturation and value are kept in steps of 1/10000, so 0.5 is stored as 5000 and the
      // largest, 10000, fits 16 bits.
      wb.sat[at + c] = static_cast<std::uint16_t>(Round(s * 10000.0L));
      wb.val[at + c] = static_cast<std::uint16_t>(Round(v * 10000.0L));
    }
  }
  Library().HsvStoredWidth = std::max(cols, 0);
  Library().HsvStoredHeight = std::max(rows, 0);
}

void ApplyEffect(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height, Integer kind) {
  if (x >= bitmap.GetWidth() || y >= bitmap.GetHeight()) return;
  RequireRgb24(bitmap);
  // The sum is made in 64 bits so a huge width can't overflow. The far edges are taken before x
  // and y are raised to 0: x = -5 with width 20 ends at 15, not at 20.
  Integer right = std::min<Int64>(Int64{x} + width, bitmap.GetWidth());
  Integer bottom = std::min<Int64>(Int64{y} + height, bitmap.GetHeight());
  x = std::max(x, 0);
  y = std::max(y, 0);
  const TLibraryState& st = Library();
  const WorkBuffers& wb = Buffers();

  // Kernels that rebuild from the buffers stop where the last store stopped.
  const bool fromRgb =
      kind == ekRestoreRgb || kind == ekBrightnessContrast || kind == ekGamma || kind == ekColorBalance;
  const bool fromHsv = kind == ekRestoreHsv || kind == ekHsvAdjust;
  if (fromRgb) {
    // Nothing has been stored yet, so the bitmap is left as it is.
    if (!wb.rgb) return;
    right = std::min(right, st.RgbStoredWidth);
    bottom = std::min(bottom, st.RgbStoredHeight);
  } else if (fromHsv) {
    if (!wb.hue) return;
    right = std::min(right, st.HsvStoredWidth);
    bottom = std::min(bottom, st.HsvStoredHeight);
  } else if (kind != ekGrey && kind != ekNegative) {
    return;
  }
  // Also catches a zero or negative width or height and a rectangle wholly outside the stored
  // part.
  if (x >= right || y >= bottom) return;

  // One lookup per byte replaces the calculation per pixel. The tables are filled just for the
  // effects that read the RGB buffer.
  kernel::TByteTable tb, tg, tr;  // tables by byte: blue, green, red
  switch (kind) {
    case ekRestoreRgb:
      for (int c = 0; c < 256; ++c) tb[c] = tg[c] = tr[c] = static_cast<Byte>(c);
      break;
    case ekBrightnessContrast:
      kernel::BrightnessContrastTable(st.EffectP1, st.EffectP2, tb);
      std::copy_n(tb, 256, tg);
      std::copy_n(tb, 256, tr);
      break;
    case ekGamma:
      kernel::GammaTable(st.EffectP1, tb);
      std::copy_n(tb, 256, tg);
      std::copy_n(tb, 256, tr);
      break;
    case ekColorBalance:
      // The three offsets come in the order red, green, blue, the reverse of the bytes in a row.
      kernel::OffsetTable(st.EffectN1, tr);
      kernel::OffsetTable(st.EffectN2, tg);
      kernel::OffsetTable(st.EffectN3, tb);
      break;
    default:
      break;
  }

  for (Integer row = bottom - 1; row >= y; --row) {
    Byte* out = bitmap.ScanLine(row) + static_cast<size_t>(x) * 3;
    if (kind == ekGrey) {
      for (Integer c = x; c < right; ++c, out += 3)
        out[0] = out[1] = out[2] = kernel::Grey(out[2], out[1], out[0]);
    } else if (kind == ekNegative) {
      for (Integer c = x; c < right; ++c, out += 3) {
        out[0] = static_cast<Byte>(255 - out[0]);
        out[1] = static_cast<Byte>(255 - out[1]);
        out[2] = static_cast<Byte>(255 - out[2]);
      }
    } else if (fromRgb) {
      // Starts at the same row and column as the output, so each pixel is rebuilt from its own
      // stored one.
      const Byte* in = wb.rgb + static_cast<size_t>(row) * kRgbStride + static_cast<size_t>(x) * 3;
      for (Integer c = x; c < right; ++c, out += 3, in += 3) {
        out[0] = tb[in[0]];
        out[1] = tg[in[1]];
        out[2] = tr[in[2]];
      }
    } else {
      const size_t at = static_cast<size_t>(row) * kPlaneStride;
      for (Integer c = x; c < right; ++c, out += 3) {
        // Undoes the scaling by 10000 done when the planes were stored.
        const double s = wb.sat[at + c] / 10000.0, v = wb.val[at + c] / 10000.0;
        double h = wb.hue[at + c];
        if (kind == ekRestoreHsv) {
          // Grey has no hue, so NaN is passed in place of whatever the plane holds.
          if (wb.sat[at + c] == 0) h = NaN;
          kernel::HsvToBytes(h, s, v, out[2], out[1], out[0]);
        } else {
          kernel::AdjustHsv(h, s, v, st.EffectP1, st.EffectP2, st.EffectP3, st.EffectN1, st.EffectN2, out[2],
                            out[1], out[0]);
        }
      }
    }
  }
}

void PreviewRasterOperation(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height, DWORD rop) {
  if (width <= 0 || height <= 0) return;
  // Puts the kept picture back first, so each preview starts from it and not from the result of
  // the one before.
  if (TBitmap* helper = Library().HelperBitmap.get())
    BitBlt(bitmap.Canvas().Handle(), x, y, width, height, helper->Canvas().Handle(), x, y, SRCCOPY);
  const TLibraryState& st = Library();
  TBitmap colour(width, height, pf24bit);
  // The right and bottom edges are inclusive here, hence the minus one. Each colour part is cut to
  // its low byte.
  FillRectWithColor(
      &colour, 0, 0, width - 1, height - 1,
      RGB(static_cast<Byte>(st.EffectN1), static_cast<Byte>(st.EffectN2), static_cast<Byte>(st.EffectN3)));
  TCanvas& canvas = bitmap.Canvas();
  // Operations that use a pattern take it from this brush; solid white sets all its bits, so
  // MERGECOPY yields the plain colour.
  canvas.Brush().Color = clWhite;
  canvas.Brush().Style = bsSolid;
  BitBlt(canvas.Handle(), x, y, width, height, colour.Canvas().Handle(), 0, 0, rop);
}

void ReleaseWorkBuffers() { Buffers().Release(); }
