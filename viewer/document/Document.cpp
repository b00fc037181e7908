/*
 * Defines the document's constructor and destructor where its holder types are complete, and keeps
 * RangePictureInUse in step with CurrentName.
 */
#include "viewer/document/Document.h"

#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/document/Loading.h"

TDocument::TDocument() = default;
TDocument::~TDocument() = default;

void TDocument::KeepRangePictureInUse() {
  const std::string shown = IsRangeTempFile(CurrentName) ? CurrentName : std::string();
  // A name that is no range picture passes an empty path; an unchanged path is left alone.
  if (shown != RangePictureInUse.Path()) RangePictureInUse.Use(shown);
}
