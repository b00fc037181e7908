/*
 * Builds and tears down the frame list and header an image owns, and answers questions that need
 * both. Version, ColorBits and ResolutionBits walk the frames anew at each call, so the header
 * writer sees the frames as they are then. The palette handle alone is cached, until SetPalette
 * replaces it.
 */
#include "imaging/GIFImage/GIFImageBase.h"

#include <algorithm>

#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFSubImage.h"

TGIFImageBase::TGIFImageBase()
    : frames_(std::make_unique<TGIFImageList>(this)), header_(std::make_unique<TGIFHeader>(this)) {}

TGIFImageBase::~TGIFImageBase() {
  // Frames look at the header's table while they go.
  frames_->ClearItems();
  frames_.reset();
  header_.reset();
  DeleteObject(palette_);
}

HPALETTE TGIFImageBase::GetPalette() const {
  // A null handle means "not made yet", so after SetPalette(nullptr) the next call builds it again
  // from the global table.
  if (!palette_) palette_ = header_->ColorMap().MakePalette();
  return palette_;
}

void TGIFImageBase::SetPalette(HPALETTE value) {
  // Passing the handle already held must not reach DeleteObject, or the kept palette would be a
  // dead handle.
  if (value == palette_) return;
  DeleteObject(palette_);
  palette_ = value;
}

void TGIFImageBase::NotifyWarning(TObject* sender, Byte severity, const std::string& message) {
  if (OnGIFWarning) OnGIFWarning(sender, severity, message);
}

bool TGIFImageBase::DithersFrames() const {
  if (!(DrawOptions & gpoDither)) return false;
  if (DrawOptions & gpoAutoDither) return GIFScreenIsPaletted();
  return true;
}

TGIFVersion TGIFImageBase::Version() const {
  TGIFVersion v = gvUnknown;
  for (Integer i = 0; i < frames_->GetItemCount(); ++i) {
    const TGIFVersion fv = frames_->GetFrame(i)->RequiredVersion();
    if (fv > v) v = fv;
    if (v == gv89a) break;
  }
  return v;
}

Integer TGIFImageBase::ColorBits() const {
  Integer bits = header_->ColorBits();
  for (Integer i = 0; i < frames_->GetItemCount(); ++i)
    bits = std::max(bits, frames_->GetFrame(i)->ColorBits());
  return bits;
}

Integer TGIFImageBase::ResolutionBits() const {
  Integer bits = header_->ResolutionBits();
  for (Integer i = 0; i < frames_->GetItemCount(); ++i)
    bits = std::max(bits, frames_->GetFrame(i)->ResolutionBits());
  return bits;
}

bool TGIFImageBase::GetEmpty() const { return frames_->GetItemCount() == 0; }
