#include "viewer/document/Document.h"

#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"

TDocument::TDocument() = default;
TDocument::~TDocument() = default;
