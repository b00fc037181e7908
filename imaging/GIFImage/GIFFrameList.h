#pragma once
// The frames of one image: read up to the trailer, written back in order, with progress.

#include "imaging/GIFImage/GIFItems.h"

class TGIFSubImage;

class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFSubImage* GetFrame(Integer index) const;
  // Parent: the image. Stops with the stream at the trailer (or the byte that ended the list).
  void ReadFromStream(TStream& stream, TObject* parent) override;
  void WriteToStream(TStream& stream) override;

  // Pixels held by the frames other than `frame`. While the list reads a stream this is a running
  // total (the frame being read is not in the list yet), so each frame's check costs one step.
  Int64 PixelsHeldBesides(const TGIFSubImage* frame) const;

 private:
  bool reading_ = false;
  Int64 readTotal_ = 0;
};
