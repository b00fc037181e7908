// Frame storage, bounds, palette and stream I/O; rendering and painting are in GIFRender.cpp.
#include "imaging/GIFImage/GIFSubImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFLZW.h"

// Stores one frame as packed colour indexes plus ten descriptor bytes, and moves it to and from a
// stream. Width and height exist only in the descriptor, so ApplyBounds changes them together with
// the pixel store and drops the bitmap and mask made from the old pixels. Reading takes
// extensions, descriptor, colour table and pixel data in that order, with the size checks before
// decoding; writing follows the same order. Colours come from the local table if it has entries,
// else from the image's global one. A frame may have no image, so image_ is tested before use.
TGIFSubImage::TGIFSubImage(TGIFImageBase* image)
    : TGIFItem(image),
      colorMap_(std::make_unique<TGIFLocalColorMap>(this)),
      extensions_(std::make_unique<TGIFExtensionList>(image)) {}

TGIFSubImage::~TGIFSubImage() {
  // Leaves the image's list first, so the list does not hold a half-destroyed frame. ClearFrame
  // still uses extensions_ and colorMap_, which therefore go after it.
  if (image_) image_->Frames().RemoveItem(this);
  ClearFrame();
  extensions_.reset();
  colorMap_.reset();
  DeleteObject(palette_);
}

void TGIFSubImage::ClearFrame() {
  extensions_->ClearItems();
  colorMap_->ClearTable();
  FreePixels();
  // Goes through ApplyBounds twice, 20 x 10 becoming 20 x 0 and then 0 x 0; a zero area allocates
  // nothing. Left and top keep their values.
  SetBoundValue(4, 0);
  SetBoundValue(3, 0);
  transparent_ = false;
  controlExtension_ = nullptr;
  // Needed explicitly, as ApplyBounds drops these only when the size really changes.
  DropBitmap();
  DropMask();
}

bool TGIFSubImage::IsBlank() const { return pixels_.empty() || Width() == 0 || Height() == 0; }

void TGIFSubImage::CheckFrameSize(Integer width, Integer height) const {
  if (!zk::WithinPixelLimit(width, height)) RaiseGIFError(zk::kImageTooLargeMessage);
}

// Frees the old pixels first, so nothing is carried over and a failure leaves the frame without
// any. A zero area is no error here; RequirePixels makes it one.
void TGIFSubImage::AllocPixels() {
  FreePixels();
  // 65535 x 65535 is 4,294,836,225, too large for a 32-bit product.
  const Int64 size = Int64{Width()} * Height();
  if (size == 0) return;
  CheckFrameSize(Width(), Height());
  try {
    pixels_ = TPixelStore(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  }
}

void TGIFSubImage::FreePixels() { pixels_ = TPixelStore(); }

void TGIFSubImage::RequirePixels() {
  if (!pixels_.empty()) return;
  AllocPixels();
  if (pixels_.empty()) RaiseGIFError(gifmsg::kImageEmpty);
}

Byte TGIFSubImage::PixelAt(Integer x, Integer y) {
  if (x < 0 || x >= Width()) RaiseGIFError(gifmsg::kInvalidPixel);
  return RowAddress(y)[x];
}

// The row is checked before the pixels are allocated on demand, so a bad row allocates nothing.
// The pointer holds until the pixels are freed or the size changes.
Byte* TGIFSubImage::RowAddress(Integer y) {
  if (y < 0 || y >= Height()) RaiseGIFError(gifmsg::kInvalidPixel);
  RequirePixels();
  return pixels_.data() + Int64{y} * Width();
}

Integer TGIFSubImage::BoundValue(Integer which) const {
  switch (which) {
    case 1:
      return Left();
    case 2:
      return Top();
    case 3:
      return Width();
    case 4:
      return Height();
    default:
      return 0;
  }
}

void TGIFSubImage::SetBoundValue(Integer which, Integer value) {
  Integer l = Left(), t = Top(), w = Width(), h = Height();
  switch (which) {
    case 1:
      l = value;
      break;
    case 2:
      t = value;
      break;
    case 3:
      w = value;
      break;
    case 4:
      h = value;
      break;
    default:
      return;
  }
  ApplyBounds(l, t, w, h);
}

namespace {
// Low byte first, as Left() to Height() read it back: 300 is stored as 0x2C, 0x01.
void PutWord(Byte* p, Integer v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
}  // namespace

void TGIFSubImage::ApplyBounds(Integer left, Integer top, Integer width, Integer height) {
  // Each bound has two descriptor bytes, so larger values are cut to 65535 and negative ones to 0.
  left = std::clamp(left, 0, 0xFFFF);
  top = std::clamp(top, 0, 0xFFFF);
  width = std::clamp(width, 0, 0xFFFF);
  height = std::clamp(height, 0, 0xFFFF);
  // Moving a frame keeps its pixels and renderings; only a new size discards them.
  if (width != Width() || height != Height()) {
    // Raises before anything is dropped, so a refused size leaves the frame as it was.
    CheckFrameSize(width, height);
    DropBitmap();
    DropMask();
    FreePixels();
    // Written before AllocPixels, which takes its size from the descriptor.
    PutWord(descriptor_ + 5, width);
    PutWord(descriptor_ + 7, height);
    AllocPixels();
  }
  PutWord(descriptor_ + 1, left);
  PutWord(descriptor_ + 3, top);
  PutWord(descriptor_ + 5, width);
  PutWord(descriptor_ + 7, height);
  if (!image_) return;
  TGIFHeader& header = image_->Header();
  bool warned = false;
  // The logical screen grows to hold the frame and never shrinks here: width 100 with a frame at
  // 90 of width 20 becomes 110. A screen still at 0 grows without a warning.
  if (header.Width() < left + width) {
    if (header.Width() > 0) {
      NotifyWarning(kGIFWarningSeverity, gifmsg::kWidthTooSmall);
      warned = true;
    }
    header.SetWidth(std::min(left + width, 0xFFFF));
  }
  if (header.Height() < top + height) {
    if (header.Height() > 0) {
      NotifyWarning(kGIFWarningSeverity, gifmsg::kHeightTooSmall);
      warned = true;
    }
    header.SetHeight(std::min(top + height, 0xFFFF));
  }
  if (warned) NotifyWarning(kGIFWarningSeverity, gifmsg::kExceedsScreen);
}

void TGIFSubImage::SetInterlaced(bool value) {
  if (value)
    descriptor_[9] |= 0x40;
  else
    descriptor_[9] &= static_cast<Byte>(~0x40);
}

TGIFColorMap& TGIFSubImage::ColorTableInUse() {
  if (colorMap_->Count() > 0) return *colorMap_;
  if (image_ && image_->GlobalColorMap().Count() > 0) return image_->GlobalColorMap();
  // The empty local table serves as the last resort, so callers always get a valid table but may
  // find Count() 0.
  return *colorMap_;
}

TGIFVersion TGIFSubImage::RequiredVersion() const {
  return (colorMap_->Sorted() || extensions_->GetItemCount() > 0) ? gv89a : gv87a;
}

HPALETTE TGIFSubImage::FramePalette() {
  // A rendered bitmap's own palette wins, then the cached handle. Only palette_ is deleted by the
  // frame.
  if (bitmap_ && bitmap_->GetPalette()) return bitmap_->GetPalette();
  if (palette_) return palette_;
  if (image_ && image_->DithersFrames()) {
    palette_ = Create6x6x6Palette();
    return palette_;
  }
  // The image's palette is returned without being cached, because the destructor would delete it.
  if (colorMap_->Count() == 0) return image_ ? image_->GetPalette() : nullptr;
  palette_ = colorMap_->MakePalette();
  return palette_;
}

// Takes ownership of the handle. Passing the current one returns early, since it would otherwise
// be deleted and then kept.
void TGIFSubImage::ReplacePalette(HPALETTE palette) {
  if (palette == palette_) return;
  DeleteObject(palette_);
  palette_ = palette;
  if (bitmap_ && bitmap_->GetPalette() != palette) {
    DropBitmap();
    if (image_) {
      image_->SetPaletteModified(true);
      image_->NotifyChanged(this);
    }
  }
}

void TGIFSubImage::BuildFlags() {
  if (colorMap_->Count() == 0) {
    // Without a local table the table, sort and size bits are cleared; the interlace and reserved
    // bits stay.
    descriptor_[9] &= 0x40 | 0x10 | 0x08;
  } else {
    // Built from zero, so a frame with a local table loses its interlace bit. With ColorBits() at
    // 8 and a sorted table the result is 0x80 + 0x20 + 7 = 0xA7.
    Byte flags = 0x80;
    if (colorMap_->Sorted()) flags |= 0x20;
    flags |= static_cast<Byte>(ResolutionBits() & 7);
    descriptor_[9] = flags;
  }
}

void TGIFSubImage::ReadFromStream(TStream& stream) {
  ClearFrame();
  extensions_->ReadFromStream(stream, this);
  Byte next;
  // A stream that ends after the extensions, or goes on with a trailer or a zero byte, leaves a
  // blank frame and raises nothing.
  if (!GetByte(stream, next)) return;
  // The byte was only peeked at; it is also the first of the ten descriptor bytes.
  stream.Seek(-1, soCurrent);
  if (next == ';' || next == 0) return;
  ReadExact(stream, descriptor_, 10);
  if (Width() == 0 || Height() == 0) {
    // One zero side replaces both: 0 x 50 on a 320 x 200 screen becomes 320 x 200. PutWord is used
    // directly so that nothing is allocated before the size checks.
    const Integer w = image_ ? image_->Header().Width() : 0;
    const Integer h = image_ ? image_->Header().Height() : 0;
    PutWord(descriptor_ + 5, w);
    PutWord(descriptor_ + 7, h);
    NotifyWarning(kGIFWarningSeverity, gifmsg::kExceedsScreen);
  }
  // The low three bits give the table size: 0 means 2 colours, 7 means 256.
  if (descriptor_[9] & 0x80) colorMap_->ReadTable(stream, 2 << (descriptor_[9] & 7));
  const Int64 pixels = Int64{Width()} * Height();
  CheckFrameSize(Width(), Height());
  // What the image already holds counts against what one file may make us allocate.
  if (image_ && pixels + image_->Frames().PixelsHeldBesides(this) > kMaxGIFHeldPixels)
    RaiseGIFError(zk::kImageTooLargeMessage);
  // A frame the rest of the file cannot fill is not allocated.
  if (pixels > kGIFPixelsPerDataByte &&
      pixels > zk::BytesBackedBy(stream.Size() - stream.Position(), kGIFPixelsPerDataByte))
    RaiseGIFError(gifmsg::kPrematureEnd);
  DecodeFramePixels(*this, stream);
  if (image_ && image_->DecodeAtLoad) RenderedBitmap();
}

void TGIFSubImage::WriteToStream(TStream& stream) {
  // Extensions are written even for a blank frame, which then adds no descriptor or pixel data.
  extensions_->WriteToStream(stream);
  if (IsBlank()) return;
  BuildFlags();
  if (descriptor_[9] & 0x80) SetInterlaced(false);
  stream.WriteBuffer(descriptor_, 10);
  colorMap_->WriteTable(stream);
  EncodeFramePixels(*this, stream);
}

void TGIFSubImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(RenderedBitmap());
    return;
  }
  TGIFItem::AssignTo(dest);
}
