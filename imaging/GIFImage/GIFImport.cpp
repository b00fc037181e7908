// Filling a frame from another frame or from a graphic: bitmaps of every depth, icons and metafiles with
// their transparency.
#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/GIFImage/GIFColorReduction.h"
#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Picture.h"

namespace {

bool IsIndexedFormat(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

// Bit 1 where the bitmap shows its transparent colour.
std::unique_ptr<TBitmap> TransparencyMaskOf(const TBitmap& bitmap) {
  // Bits are only ever set here, so the mask counts on a new bitmap starting with zeroed rows.
  const Integer w = bitmap.Width(), h = bitmap.Height();
  auto mask = std::make_unique<TBitmap>(w, h, pf1bit);
  // The top byte is cut off so that the key compares equal to plain RGB pixel values.
  const TColor key = ColorToRGB(bitmap.TransparentColor()) & 0xFFFFFF;
  for (Integer y = 0; y < h; ++y) {
    Byte* bits = mask->ScanLine(y);
    // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with 0x80 >> 2 = 0x20.
    for (Integer x = 0; x < w; ++x)
      if (bitmap.GetPixelColor(x, y) == key) bits[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
  }
  return mask;
}

// The icon's AND mask; pixels of an alpha icon that are fully transparent count as masked too, as the
// system's icon information gives them.
std::unique_ptr<TBitmap> IconMaskOf(const TIcon& icon) {
  const TBitmap& image = icon.Image();
  const Integer w = image.Width(), h = image.Height();
  auto mask = std::make_unique<TBitmap>(w, h, pf1bit);
  const TBitmap& and_ = icon.Mask();
  // An AND mask of another size or depth is ignored, and the result then rests on the alpha bytes
  // alone.
  const bool hasAnd = and_.Width() == w && and_.Height() == h && and_.PixelFormat() == pf1bit;
  for (Integer y = 0; y < h; ++y) {
    Byte* bits = mask->ScanLine(y);
    if (hasAnd)
      std::memcpy(bits, and_.ScanLine(y), static_cast<size_t>(std::min(mask->RowBytes(), and_.RowBytes())));
    if (icon.HasAlpha()) {
      // Four bytes per pixel with alpha last, so pixel 5 has its alpha at byte 23. The bits are
      // added to those of the AND mask.
      const Byte* px = image.ScanLine(y);
      for (Integer x = 0; x < w; ++x)
        if (px[4 * x + 3] == 0) bits[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
    }
  }
  return mask;
}

// Where the background shows through a metafile: drawn over white and over black, the two differ.
std::unique_ptr<TBitmap> MetafileMaskOf(TMetafile& metafile, Integer w, Integer h) {
  // A pixel the metafile paints solid red is FF0000 on both bitmaps and XORs to 0; one it leaves
  // alone gives FFFFFF ^ 000000 = FFFFFF. The result stays 24 bits deep, because
  // ImportTransparency makes its own 8-bit copy and takes any non-zero value as transparent.
  auto white = std::make_unique<TBitmap>(w, h, pf24bit);
  TBitmap black(w, h, pf24bit);
  const TRect area{0, 0, w, h};
  white->Canvas().Brush().Color = clWhite;
  white->Canvas().FillRect(area);
  white->Canvas().Draw(0, 0, &metafile);
  black.Canvas().Brush().Color = clBlack;
  black.Canvas().FillRect(area);
  black.Canvas().Draw(0, 0, &metafile);
  white->Canvas().CopyMode = cmSrcInvert;
  white->Canvas().CopyRect(area, black.Canvas(), area);
  return white;
}

}  // namespace

void TGIFSubImage::Assign(TPersistent* source) {
  // Tested before anything else, since the branches below clear this frame before they read the
  // source.
  if (source == this) return;
  if (!source) {
    ClearFrame();
    return;
  }
  if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) {
    AssignFrame(*frame);
    return;
  }
  // A bitmap is a graphic too, so it has to be asked for before the general case.
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    ImportBitmap(*bitmap);
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    ImportGraphic(*graphic);
    return;
  }
  if (auto* picture = dynamic_cast<TPicture*>(source)) {
    // A picture without a graphic passes null here and so clears the frame.
    Assign(picture->Graphic());
    return;
  }
  TGIFItem::Assign(source);
}

void TGIFSubImage::AssignFrame(const TGIFSubImage& source) {
  ClearFrame();
  if (!source.IsBlank()) {
    std::memcpy(descriptor_, source.descriptor_, sizeof descriptor_);
    transparent_ = source.transparent_;
    try {
      pixels_ = source.pixels_;
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(msg::kOutOfMemory);
    }
    colorMap_->Assign(source.colorMap_.get());
  }
  // Extensions travel even with a frame without pixels (a trailing comment, a looping block).
  TMemoryStream stream;
  // Writing the extensions out and reading them back creates new items that belong to this frame,
  // so the two frames share none. The stream must be rewound in between.
  source.extensions_->WriteToStream(stream);
  stream.SetPosition(0);
  extensions_->ReadFromStream(stream, this);
  // Copied last, because taking over the colour table may drop a rendered bitmap.
  if (!source.IsBlank() && source.bitmap_) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(source.bitmap_.get());
    bitmap_ = std::move(bitmap);
  }
}

void TGIFSubImage::ReportConvertRow(Integer row) {
  // Reports each 32nd row only: row 64 of 200 reports 32 percent. Rows exist when this is called,
  // so Height() is not zero.
  if (image_ && row % 32 == 0)
    image_->ReportProgress(this, psRunning, static_cast<Byte>(MulDiv(row, 100, Height())), false, TRect{},
                           gifmsg::kConverting);
}

void TGIFSubImage::ImportBitmap(TBitmap& source) {
  // Clearing comes first, so an empty source leaves a blank frame and not the old picture.
  ClearFrame();
  if (source.Empty()) return;
  const Integer width = source.Width(), height = source.Height();
  // GIF stores both sizes in 16 bits, so 65535 is the largest that fits.
  if (width > 0xFFFF || height > 0xFFFF) RaiseGIFError(gifmsg::kInvalidDimensions);
  SetBoundValue(3, width);
  SetBoundValue(4, height);

  TPixelFormat pf = source.PixelFormat();
  std::unique_ptr<TBitmap> work;
  // Bitmaps with a colour table of their own skip the reduction and keep their indexes; other
  // depths are reduced by the image's settings, or by the unit's defaults for a frame without an
  // image.
  if (IsIndexedFormat(pf)) {
    work = std::make_unique<TBitmap>();
    work->Assign(&source);
  } else {
    // The reduction reads its source as 24 bits in place; the caller's bitmap keeps its format.
    std::unique_ptr<TBitmap> copy;
    TBitmap* from = &source;
    if (pf != pf24bit) {
      copy = std::make_unique<TBitmap>();
      copy->Assign(&source);
      from = copy.get();
    }
    const TGIFColorReduction method = image_ ? image_->ColorReduction : kGIFDefaultColorReduction;
    const TGIFDitherMode dither = image_ ? image_->DitherMode : kGIFDefaultDitherMode;
    const Integer bits = image_ ? image_->ReductionBits : kGIFDefaultReductionBits;
    work = ApplyColorReduction(*from, method, dither, nullptr, bits);
    // ImportRows takes its loop limits from the frame, so a result of another size would be read
    // past its end.
    if (!work || work->Width() != width || work->Height() != height) RaiseGIFError(gifmsg::kInvalidReduction);
    pf = work->PixelFormat();
  }

  // Setting the bounds left a zeroed buffer of this size.
  if (PixelsSize() != Int64{width} * height) AllocPixels();
  if (image_) image_->ReportProgress(this, psStarting, 0, false, TRect{}, gifmsg::kConverting);
  // Closes the progress report on both paths, with 0 after a failure and 100 after success, so a
  // listener gets an end for the start it was told of.
  auto ending = [&](Byte percent) {
    if (image_)
      image_->ReportProgress(this, psEnding, percent, image_->PaletteModified(), TRect{},
                             gifmsg::kConverting);
  };
  try {
    // Depths without a case of their own in ImportRows are read through the 24-bit path.
    if (!IsIndexedFormat(pf) && pf != pf24bit) pf = pf24bit;
    // The rows are read from a bitmap of our own: a table change while importing may drop the frame's
    // rendered bitmap, so it becomes the frame's only afterwards.
    ImportRows(*work, pf);
    bitmap_ = std::move(work);
    // The mask comes from the source and not from the reduced copy, where the transparent colour
    // may have been changed to another.
    if (source.Transparent()) {
      std::unique_ptr<TBitmap> mask = TransparencyMaskOf(source);
      ImportTransparency(*mask);
    }
  } catch (...) {
    ending(0);
    throw;
  }
  ending(100);
}

void TGIFSubImage::ImportRows(TBitmap& bitmap, TPixelFormat pf) {
  const Integer width = Width(), height = Height();
  // The reader is opened for the depth the switch runs on, so each case can rely on its row
  // layout.
  TDIBReader reader(bitmap, pf);
  switch (pf) {
    case pf8bit:
      // The bitmap's table is taken over first; the pixel bytes are then valid indexes into it and
      // are copied as they stand.
      colorMap_->TakeDIBColorTable(bitmap);
      for (Integer y = 0; y < height; ++y) {
        ReportConvertRow(y);
        std::memcpy(pixels_.data() + Int64{y} * width, reader.RowPointer(y), static_cast<size_t>(width));
      }
      break;
    case pf4bit:
      colorMap_->TakePalette(bitmap.GetPalette());
      for (Integer y = 0; y < height; ++y) {
        ReportConvertRow(y);
        const Byte* src = reader.RowPointer(y);
        Byte* dst = pixels_.data() + Int64{y} * width;
        // The high half is the left pixel: byte 0xA3 gives 10, then 3.
        for (Integer x = 0; x < width; ++x)
          dst[x] = static_cast<Byte>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
      }
      break;
    case pf1bit:
      colorMap_->TakePalette(bitmap.GetPalette());
      for (Integer y = 0; y < height; ++y) {
        ReportConvertRow(y);
        const Byte* src = reader.RowPointer(y);
        Byte* dst = pixels_.data() + Int64{y} * width;
        // Pixel 10 is read from byte 1 shifted right by 5; the result is index 0 or 1.
        for (Integer x = 0; x < width; ++x) dst[x] = static_cast<Byte>((src[x >> 3] >> (7 - (x & 7))) & 1);
      }
      break;
    default: {
      // The table is built from the colours met; the last eight are remembered, newest searched first.
      struct Slot {
        TColor color;
        Byte index;
        bool used;
      };
      // A ring that spares the table search for repeated colours. With next = 2 the slots are
      // tried in the order 1, 0, 7 and so on; they fill in order, so the first unused one ends the
      // search.
      Slot cache[8] = {};
      Integer next = 0;
      for (Integer y = 0; y < height; ++y) {
        ReportConvertRow(y);
        const Byte* src = reader.RowPointer(y);
        Byte* dst = pixels_.data() + Int64{y} * width;
        for (Integer x = 0; x < width; ++x, src += 3) {
          // DIB rows hold blue, green, red, so the bytes are taken in reverse.
          const TColor color = RGB(src[2], src[1], src[0]);
          Integer found = -1;
          for (Integer n = 1; n <= 8; ++n) {
            const Slot& s = cache[(next + 8 - n) % 8];
            if (!s.used) break;
            if (s.color == color) {
              found = s.index;
              break;
            }
          }
          if (found < 0) {
            found = colorMap_->FindOrAppendColor(color);
            // Overwrites the oldest entry once all eight are in use.
            cache[next] = {color, static_cast<Byte>(found), true};
            next = (next + 1) % 8;
          }
          dst[x] = static_cast<Byte>(found);
        }
      }
      break;
    }
  }
}

void TGIFSubImage::ImportTransparency(TBitmap& mask) {
  // Sorting may move entries, so it has to be done before the transparent index is taken and
  // written into pixels.
  colorMap_->SortTable();
  const Integer count = colorMap_->Count();
  // A full table has no room for one more entry and an empty one has no pixels to mark; the frame
  // then stays opaque.
  if (count == 0 || count == 256) return;
  // A separate entry is used even if the table already has black, so that opaque black pixels do
  // not turn transparent.
  const Integer index = colorMap_->AppendColor(clBlack);
  // Read as 8-bit rows from a copy: the caller's mask keeps its format.
  TBitmap rows;
  rows.Assign(&mask);
  TDIBReader reader(rows, pf8bit);
  // Only the area common to mask and frame is visited, while the frame's rows are still stepped by
  // its full width.
  const Integer width = std::min(Width(), rows.Width()), height = std::min(Height(), rows.Height());
  bool changed = false;
  for (Integer y = 0; y < height; ++y) {
    const Byte* m = reader.RowPointer(y);
    Byte* dst = pixels_.data() + Int64{y} * Width();
    for (Integer x = 0; x < width; ++x)
      if (m[x] != 0) {
        dst[x] = static_cast<Byte>(index);
        changed = true;
      }
  }
  // No pixel uses the added entry, so it is taken out again and no extension is created.
  if (!changed) {
    colorMap_->RemoveColor(index);
    return;
  }
  auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
  gce->SetTransparentFlag(true);
  gce->SetTransparentIndex(static_cast<Byte>(index));
  // The list takes a plain pointer; gce keeps ownership until AddItem has returned, so a failure
  // there frees the extension.
  extensions_->AddItem(gce.get());
  gce.release();
  // The pixels changed under the rendered bitmap.
  DropBitmap();
  DropMask();
}

void TGIFSubImage::ImportGraphic(TGraphic& source) {
  ClearFrame();
  if (source.Empty()) return;
  auto* icon = dynamic_cast<TIcon*>(&source);
  auto* metafile = dynamic_cast<TMetafile*>(&source);
  const Integer width = source.Width(), height = source.Height();
  TBitmap temp;
  auto draw = [&] {
    // Throws away whatever a failed Assign may have left before the 24-bit surface is set up.
    temp.Assign(nullptr);
    temp.SetPixelFormat(pf24bit);
    temp.SetSize(width, height);
    temp.Canvas().Draw(0, 0, &source);
  };
  // Icons and metafiles are drawn first and assigned only if that fails; other graphics go the
  // opposite way round. An exception from the second attempt reaches the caller.
  if (icon || metafile) {
    try {
      draw();
    } catch (const Exception&) {
      temp.Assign(&source);
    }
  } else {
    try {
      temp.Assign(&source);
    } catch (const Exception&) {
      draw();
    }
  }
  ImportBitmap(temp);
  if (icon) {
    // ImportBitmap clears the frame before filling it, so the transparency can only be added
    // afterwards.
    std::unique_ptr<TBitmap> mask = IconMaskOf(*icon);
    ImportTransparency(*mask);
  } else if (metafile && !IsBlank()) {
    // Rendered again at the frame's size, so mask and pixels match one to one; a blank frame has
    // no size to render.
    std::unique_ptr<TBitmap> mask = MetafileMaskOf(*metafile, Width(), Height());
    ImportTransparency(*mask);
  }
}
