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
};
