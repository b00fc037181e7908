// TGIFImage: whole-stream loading and saving, palette, bitmaps, assignment, clipboard and unit start.
// Drawing and the painters' image side are in GIFImageDraw.cpp.
#include "imaging/GIFImage/GIFImage.h"

#include <memory>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ClipboardPort.h"
#include "platform/graphics/Picture.h"

namespace {
// The class library's text for clipboard data nobody can read.
constexpr const char* kUnsupportedClipboardData = "未対応のクリップボード データです";

// Ends a progress bracket: 100 percent normally, 0 while an exception passes.
class ProgressBracket {
 public:
  // Reports the start. If a handler raises here the object was never constructed, so no end event
  // follows.
  ProgressBracket(TGIFImage& image, const char* text, bool redraw)
      : image_(image), text_(text), redraw_(redraw) {
    image_.ReportProgress(&image_, psStarting, 0, false, TRect{}, text_);
  }
  // To be called as the last step; leaving the scope without it reports 0 percent.
  void Done() { done_ = true; }
  ~ProgressBracket() {
    try {
      image_.ReportProgress(&image_, psEnding, done_ ? 100 : 0, redraw_, TRect{}, text_);
    } catch (...) {
      // A handler that raises while we end the bracket must not mask what is already passing.
    }
  }

 private:
  TGIFImage& image_;
  const char* text_;
  bool redraw_;
  bool done_ = false;
};

// Accepts 0 to 65535, the range of a 16-bit screen size in the header.
void CheckScreenValue(Integer value) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError(gifmsg::kInvalidDimensions);
}
}  // namespace

TGIFImage::TGIFImage() { ClearImage(); }

TGIFImage::~TGIFImage() {
  StopPainters();
  // Painters still listed run synchronously further up this thread's stack; they must not come back.
  painterLock_.Enter();
  // Cutting both links keeps such a painter from reaching the image, or its own reference, after
  // they are gone.
  for (TGIFPainter* p : painters_) {
    p->image_ = nullptr;
    p->painterRef_ = nullptr;
  }
  painters_.clear();
  drawPainter_ = nullptr;
  painterLock_.Leave();
  ClearImage();
}

// Painters stop before anything they draw from is freed. The bitmap goes before SetPalette, which
// would otherwise see it and announce a change.
void TGIFImage::ClearImage() {
  StopPainters();
  ownBitmap_.reset();
  Frames().ClearItems();
  GlobalColorMap().ClearTable();
  Header().SetWidth(0);
  Header().SetHeight(0);
  Header().BuildFlags();
  SetPalette(nullptr);
}

// Every check comes before the first change, so a raise leaves the image as it was. A frame at
// left 10 and 100 wide needs a width of at least 110. Setting the current width sends no change
// event.
void TGIFImage::SetWidth(Integer value) {
  CheckScreenValue(value);
  for (Integer i = 0; i < Frames().GetItemCount(); ++i) {
    const TGIFSubImage* f = Frames().GetFrame(i);
    if (f->Left() + f->Width() > value) RaiseGIFError(gifmsg::kWidthTooSmall);
  }
  if (value == GetWidth()) return;
  Header().SetWidth(value);
  DropOwnBitmap();
  Changed(this);
}

void TGIFImage::SetHeight(Integer value) {
  CheckScreenValue(value);
  for (Integer i = 0; i < Frames().GetItemCount(); ++i) {
    const TGIFSubImage* f = Frames().GetFrame(i);
    if (f->Top() + f->Height() > value) RaiseGIFError(gifmsg::kHeightTooSmall);
  }
  if (value == GetHeight()) return;
  Header().SetHeight(value);
  // The cached bitmap was made for the old size.
  DropOwnBitmap();
  Changed(this);
}

// The first source that exists wins: the own bitmap's palette, the cached one, the fixed 6x6x6
// palette when frames are dithered, the global table, then frame 0. It may be null for an image
// without frames and global table.
HPALETTE TGIFImage::GetPalette() const {
  // Frames without a local table ask for this palette; a frame that has none either would come back
  // here through frame 0.
  if (insidePalette_) RaiseGIFError(gifmsg::kNoColorTable);
  insidePalette_ = true;
  // Clears the guard on each return and on exceptions; left set, it would make every later call
  // raise.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{insidePalette_};
  if (ownBitmap_ && ownBitmap_->GetPalette()) return ownBitmap_->GetPalette();
  if (palette_) return palette_;
  if (DithersFrames()) {
    palette_ = Create6x6x6Palette();
    return palette_;
  }
  // The frame's handle is returned without being stored in palette_, because SetPalette deletes
  // what is stored there.
  if (header_->ColorMap().Count() == 0)
    return frames_->GetItemCount() > 0 ? frames_->GetFrame(0)->FramePalette() : nullptr;
  palette_ = header_->ColorMap().MakePalette();
  return palette_;
}

// Takes over the handle and deletes the previous one. The equality test keeps it from deleting the
// very handle it is about to store.
void TGIFImage::SetPalette(HPALETTE value) {
  if (value == palette_) return;
  DeleteObject(palette_);
  palette_ = value;
  if (ownBitmap_ && ownBitmap_->GetPalette() != value) {
    DropOwnBitmap();
    SetPaletteModified(true);
    Changed(this);
  }
}

bool TGIFImage::HasTransparentFrame() const {
  for (Integer i = 0; i < Frames().GetItemCount(); ++i) {
    const TGIFGraphicControlExtension* gce = Frames().GetFrame(i)->ControlExtension();
    if (gce && gce->GetTransparentFlag()) return true;
  }
  return false;
}

// A frame made for this image and not yet listed is taken as it is, and the list becomes its
// owner: the caller must then let go of it. Other frames and graphics are copied, and the caller
// keeps the source.
Integer TGIFImage::AddFrame(TPersistent* source) {
  Integer index;
  auto* frame = dynamic_cast<TGIFSubImage*>(source);
  if (frame && frame->Image() == this && Frames().IndexOf(frame) < 0) {
    index = Frames().AddItem(frame);
  } else if (frame || dynamic_cast<TGraphic*>(source)) {
    // A frame that belongs elsewhere (another image, or already listed here) is copied: one frame
    // object is never owned twice.
    auto copy = std::make_unique<TGIFSubImage>(this);
    copy->Assign(source);
    if (frame) copy->ApplyBounds(copy->Left(), copy->Top(), copy->Width(), copy->Height());
    // The copy is released only once the list holds it, so a failing AddItem still frees it.
    index = Frames().AddItem(copy.get());
    copy.release();
  } else {
    RaiseGIFError(gifmsg::kUnsupportedClass);
  }
  DropOwnBitmap();
  Changed(this);
  return index;
}

// Builds the picture of the first frame on the whole screen area and caches it until it is
// dropped. The image owns the result; it is null when the image is empty.
TBitmap* TGIFImage::ComposedBitmap() {
  if (GetEmpty()) return nullptr;
  if (ownBitmap_) return ownBitmap_.get();
  TGIFSubImage* first = Frames().GetFrame(0);
  auto bitmap = std::make_unique<TBitmap>();
  // A first frame of 200x100 on a 200x100 screen is copied directly; one of 50x50 must be painted
  // into a bitmap of the full size.
  if (first->Width() == GetWidth() && first->Height() == GetHeight()) {
    bitmap->Assign(first->RenderedBitmap());
  } else {
    bitmap->SetPixelFormat(pf24bit);
    // The bitmap gets a copy, so it does not share the handle the image keeps.
    if (HPALETTE pal = GetPalette()) bitmap->SetPalette(CopyPalette(pal));
    bitmap->SetSize(GetWidth(), GetHeight());
    first->PaintFrame(bitmap->Canvas(), TRect{0, 0, GetWidth(), GetHeight()}, false, false);
  }
  // Hooked after the painting, so composing the bitmap does not itself count as a change of the
  // image.
  bitmap->OnChange = [this](TObject*) { Changed(this); };
  ownBitmap_ = std::move(bitmap);
  return ownBitmap_.get();
}

// Unlike ComposedBitmap this works on an empty image and paints no frame, but a bitmap already
// composed is returned as it stands.
TBitmap* TGIFImage::EnsureOwnBitmap() {
  if (!ownBitmap_) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    if (HPALETTE pal = GetPalette()) bitmap->SetPalette(CopyPalette(pal));
    bitmap->SetSize(GetWidth(), GetHeight());
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    ownBitmap_ = std::move(bitmap);
  }
  return ownBitmap_.get();
}

void TGIFImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(ComposedBitmap());
    return;
  }
  TGIFImageBase::AssignTo(dest);
}

void TGIFImage::Assign(TPersistent* source) {
  // Without this, clearing the target would wipe the source.
  if (source == this) return;
  if (!source) {
    ClearImage();
    return;
  }
  if (auto* src = dynamic_cast<TGIFImage*>(source)) {
    ClearImage();
    // The source's handlers hear about the copy; afterwards this image has none.
    OnProgress = src->OnProgress;
    OnGIFWarning = src->OnGIFWarning;
    // Declared before the progress bracket and so destroyed after it: the closing event still
    // reaches the source's handlers.
    struct Unhook {
      TGIFImage& image;
      ~Unhook() {
        image.OnProgress = nullptr;
        image.OnGIFWarning = nullptr;
      }
    } unhook{*this};
    ProgressBracket progress(*this, gifmsg::kCopying, false);
    Header().Assign(&src->Header());
    ThreadPriority = src->ThreadPriority;
    DrawBackgroundColor = src->DrawBackgroundColor;
    DrawOptions = src->DrawOptions;
    ColorReduction = src->ColorReduction;
    DitherMode = src->DitherMode;
    const Integer count = src->Frames().GetItemCount();
    for (Integer i = 0; i < count; ++i) {
      // Made for this image and unlisted, so AddFrame takes it over without a second copy.
      auto frame = std::make_unique<TGIFSubImage>(this);
      frame->Assign(src->Frames().GetFrame(i));
      AddFrame(frame.get());
      frame.release();
      ReportProgress(this, psRunning, static_cast<Byte>(MulDiv(i + 1, 100, count)), false, TRect{},
                     gifmsg::kCopying);
    }
    progress.Done();
    return;
  }
  // Any other source becomes a single frame. The old contents are gone even if the conversion then
  // fails.
  ClearImage();
  auto frame = std::make_unique<TGIFSubImage>(this);
  try {
    frame->Assign(source);
  } catch (const EConvertError&) {
    // A source the frame cannot convert is passed on to the base class.
    frame.reset();
    TGIFImageBase::Assign(source);
    return;
  }
  AddFrame(frame.get());
  frame.release();
}

void TGIFImage::LoadFromStream(TStream& stream) {
  ProgressBracket progress(*this, gifmsg::kLoading, true);
  ClearImage();
  const Int64 start = stream.Position();
  try {
    Header().ReadFromStream(stream);
    Frames().ReadFromStream(stream, this);
    TGIFTrailer trailer(this);
    trailer.ReadFromStream(stream);
  } catch (...) {
    // A failed load puts the stream back where it began and passes the exception on; frames
    // already read stay in the list.
    stream.SetPosition(start);
    throw;
  }
  progress.Done();
}

// The order is that of the format, and the same one LoadFromStream expects: header, frames,
// trailer.
void TGIFImage::SaveToStream(TStream& stream) {
  ProgressBracket progress(*this, gifmsg::kSaving, true);
  Header().WriteToStream(stream);
  Frames().WriteToStream(stream);
  TGIFTrailer trailer(this);
  trailer.WriteToStream(stream);
  progress.Done();
}

// Offers two forms: the composed bitmap through the parameters, and the whole GIF, all frames
// included, placed on the clipboard directly. An empty image leaves the parameters untouched.
void TGIFImage::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  if (GetEmpty()) return;
  ComposedBitmap()->SaveToClipboardFormat(format, data, palette);
  TMemoryStream stream;
  SaveToStream(stream);
  const TClipboardData block(stream.Memory(), stream.Memory() + stream.Size());
  TClipboardPort* clipboard = ClipboardPort();
  if (!clipboard || !clipboard->SetOnOpen(GIFClipboardFormat(), block))
    RaiseGIFError(gifmsg::kClipboardStore);
}

// Data passed in is preferred; only when it is empty is the clipboard asked. GIF data is loaded
// whole, a bitmap becomes one frame, and any other format or an empty block raises.
void TGIFImage::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                        HPALETTE palette) {
  TClipboardPort* clipboard = ClipboardPort();
  const TClipboardData block = !data.empty() ? data
                               : clipboard   ? clipboard->GetAsHandle(format)
                                             : TClipboardData{};
  if (!block.empty() && format == GIFClipboardFormat()) {
    // Reads straight from block, which must therefore outlive the stream.
    TReadOnlyMemoryStream stream(block.data(), static_cast<Int64>(block.size()));
    LoadFromStream(stream);
    return;
  }
  if (!block.empty() && format == CF_BITMAP) {
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, block, palette);
    Assign(&bitmap);
    return;
  }
  RaiseGIFError(kUnsupportedClipboardData);
}

TClipboardFormat GIFClipboardFormat() { return RegisterClipboardFormat(gifmsg::kGIFImage); }

// To be run before pictures are loaded by format, since it makes the class known to TPicture.
void InitializeGIFUnit() {
  InitializeGIFExtensionRegistries();
  TPicture::RegisterFileFormat<TGIFImage>("GIF", gifmsg::kGIFImage);
  TPicture::RegisterClipboardFormat<TGIFImage>(GIFClipboardFormat());
  // Paletted means fewer than 9 bits per pixel over all planes: 8 bits in 1 plane counts, 24 bits
  // does not.
  SetGIFScreenIsPaletted(GetDeviceCaps(nullptr, BITSPIXEL) * GetDeviceCaps(nullptr, PLANES) < 9);
}

void FinalizeGIFUnit() {
  FinalizeGIFExtensionRegistries();
  TPicture::UnregisterGraphicClass<TGIFImage>();
}
