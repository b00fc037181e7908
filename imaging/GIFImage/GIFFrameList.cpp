/*
 * Reads frames one after another until the ';' and writes them back in list order, reporting
 * progress after each. While reading, the list keeps a running pixel total that PixelsHeldBesides
 * returns in place of a walk over the frames.
 */
#include "imaging/GIFImage/GIFFrameList.h"

#include <memory>

#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"

TGIFSubImage* TGIFImageList::GetFrame(Integer index) const {
  return static_cast<TGIFSubImage*>(ItemAt(index));
}

namespace {
// MulDiv (position, 100, size) for 64-bit stream positions.
Byte PercentOf(Int64 position, Int64 size) {
  // Clamped to 0..100 and rounded to nearest: 1 of 3 gives 33, 2 of 3 gives 67.
  if (size <= 0 || position <= 0) return 0;
  if (position >= size) return 100;
  return static_cast<Byte>((position * 100 + size / 2) / size);
}

// Skips zero bytes; false at the end of the stream, else b holds the first other byte.
bool SkipZeros(TStream& stream, Byte& b) {
  do {
    if (!GetByte(stream, b)) return false;
  } while (b == 0);
  return true;
}
}  // namespace

Int64 TGIFImageList::PixelsHeldBesides(const TGIFSubImage* frame) const {
  if (reading_) {
    GIFWorkCounters().FrameTotalVisits += 1;
    return readTotal_;
  }
  Int64 held = 0;
  for (Integer i = 0; i < GetItemCount(); ++i) {
    const TGIFSubImage* f = GetFrame(i);
    if (f != frame) held += f->PixelsSize();
  }
  GIFWorkCounters().FrameTotalVisits += GetItemCount();
  return held;
}

void TGIFImageList::ReadFromStream(TStream& stream, TObject* parent) {
  auto* image = dynamic_cast<TGIFImageBase*>(parent);
  if (!image) image = image_;
  // Must come before reading_ is set; afterwards the call would just return the old total.
  readTotal_ = PixelsHeldBesides(nullptr);
  reading_ = true;
  // Resets the flag on every way out, exceptions included, so later calls count the frames again.
  struct Done {
    bool& reading;
    ~Done() { reading = false; }
  } done{reading_};
  const Int64 size = stream.Size();
  Byte b;
  if (!SkipZeros(stream, b)) return;
  while (b != ';') {
    // The frame parses its block from this byte on, so it is given back.
    stream.Seek(-1, soCurrent);
    if (b != '!' && b != ',') {
      NotifyWarning(kGIFWarningSeverity, gifmsg::kUnknownBlockType);
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(image);
    frame->ReadFromStream(stream);
    // Added only after the read, so a frame's own pixels are not counted against it.
    readTotal_ += frame->PixelsSize();
    AddItem(frame.release());
    if (image) {
      image->ReportProgress(image, psRunning, PercentOf(stream.Position(), size), image->DecodeAtLoad,
                            TRect{}, gifmsg::kLoading);
    }
    if (!SkipZeros(stream, b)) return;
  }
  // Leaves the ';' for the trailer's own reader.
  stream.Seek(-1, soCurrent);
}

void TGIFImageList::WriteToStream(TStream& stream) {
  const Integer count = GetItemCount();
  for (Integer i = 0; i < count; ++i) {
    ItemAt(i)->WriteToStream(stream);
    if (image_)
      image_->ReportProgress(image_, psRunning, static_cast<Byte>(MulDiv(i + 1, 100, count)), false, TRect{},
                             gifmsg::kSaving);
  }
}
