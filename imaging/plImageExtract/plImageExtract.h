#pragma once
// The desktop shell's thumbnail of any file, for the lists and slideshow tiles of files that no reader of
// ours decodes.

#include <string>

#include "platform/graphics/Bitmap.h"

// Puts the thumbnail of FileName, fitted into Width x Height, into Bitmap and returns true. Sources in
// order: a valid x-large or xx-large entry of the freedesktop thumbnail cache; the file itself decoded;
// a smaller cache entry; the icon theme's icon for the file's type. Bitmap keeps its pixel format (and
// palette) and takes the thumbnail's size. False for missing files, unusable names and files with
// nothing to show; Bitmap is then untouched. Nothing is raised. Flags: callers pass 0; no option is used.
bool ExtractShellThumbnail(const std::string& FileName, TBitmap* Bitmap, Integer Width, Integer Height,
                           Cardinal Flags);

// The size a width x height image takes when fitted into boxWidth x boxHeight (never enlarged).
void ThumbnailFitSize(Integer width, Integer height, Integer boxWidth, Integer boxHeight, Integer& fitWidth,
                      Integer& fitHeight);
// The largest JPEG scale denominator (8, 4, 2 or 1) whose decode of a width x height image is still at
// least the fitted size in both directions, so an uncached JPEG costs what its thumbnail needs.
Integer ThumbnailJpegDenominator(Integer width, Integer height, Integer boxWidth, Integer boxHeight);
