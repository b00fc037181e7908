#pragma once
// The rules of image loading that need no window: which holder takes an image, the first zoom, the
// file-name tests, the BMP bit depth, the icon entry choice and the PNG prompt text.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "viewer/form/Ids.h"

class TBigBitmap;
class TBitmap;
class TJPEGImage;
struct TDocument;

enum TImageHolderKind { ihkBitmap, ihkJpeg, ihkBigBitmap };

// Images beyond this many pixels in a direction go to the big image.
constexpr Integer kHolderLimit = 1600;
// A JPEG (or plug-in image) stays small up to 1600 x 1600; a BMP goes big from 1600 in either direction.
inline bool JpegGoesBig(Integer w, Integer h) { return w > kHolderLimit || h > kHolderLimit; }
inline bool BmpGoesBig(Integer w, Integer h) { return w >= kHolderLimit || h >= kHolderLimit; }

// The holder in use and its image size, asked in the order JPEG holder, big image, working bitmap.
TImageHolderKind CurrentHolder(const TDocument& doc);
void CurrentImageSize(const TDocument& doc, Integer& width, Integer& height);

// New holders as the viewer keeps them: the JPEG decoded at best speed, the big image 24-bit drawn in
// sampled tiles.
std::unique_ptr<TJPEGImage> NewJpegHolder();
std::unique_ptr<TBigBitmap> NewBigImage();

// The first zoom of a new image: 100 when it fits the available area at 100 %, else the first of 75,
// 50, 33, 25, 16, 8 at which it fits, else 4. Fitting is strict: Trunc(side x zoom / 100) below the
// available side, in both directions.
Integer ChooseFirstZoom(Integer width, Integer height, Integer availableWidth, Integer availableHeight);
// The menu item of a first zoom below 100 (mi::N751 .. mi::N41).
TMenuId FirstZoomItem(Integer zoom);
// No window may be larger in either direction.
constexpr Int64 kMaxClientExtent = 10000;
// Whether the zoomed picture, Trunc(side x zoom / 100), stays within that in both directions.
bool FitsWindowAtZoom(Integer width, Integer height, Integer zoom);

// A range image file: the temp folder followed by the first four characters of the file name equals
// the temp folder + "範囲指定" (case-sensitive).
bool IsRangeTempFile(const std::string& path);
// The extensions the viewer opens itself.
bool IsBuiltInImageExtension(const std::string& upperExt);
// The bit count of a BMP file: from the 12-byte core header or the info header; 0 when the headers
// cannot be read.
Integer GetBmpBitDepth(const std::string& path);
// The best icon bitmap of that size described by "icon.ini" of the icon folder, or empty.
std::string PickIconEntry(const std::string& iconFolder, Integer size);
// The bitmap an icon shows: the first entry found for 256, 128, 64, 48, 32, 24, 16, else "Icon0.bmp".
std::string ChooseIconBitmap(const std::string& iconFolder);
// The number after the first four characters of the file name without extension ("Icon12" -> 12); 0
// when that is no integer.
Integer IconNumberOf(const std::string& iconBitmap);
// The generation text an AI image generator stored in a PNG's text chunks (the last chunk whose keyword
// is "parameters", "prompt", "workflow", "naifu" or "novelai_metadata"), or empty. Raises what the PNG
// class raises for a file it cannot read.
std::string ReadAiPromptText(const std::string& path);
// Reads a JPEG file into the holder that takes it: the JPEG holder up to 1600 x 1600 (decoded once, so
// that bad data fails here), else a new big image decoded row by row into its strips. False when the
// image is too large to hold, or takes more than budget bytes at 24 bits (nothing is allocated for its
// pixels then); raises the JPEG reader's errors. A set cancel flag stops a big image's decode between
// rows with ELoadCancelled.
bool LoadJpegFile(const std::string& path, std::unique_ptr<TJPEGImage>& jpeg,
                  std::unique_ptr<TBigBitmap>& big, const std::atomic<bool>* cancel = nullptr,
                  UInt64 budget = ~UInt64{0});
// Moves a bitmap's rows into the strips of a big image of its size, and empties the bitmap; a stop
// request ends it between strips with EAbort.
void MoveRowsIntoStrips(TBitmap& source, TBigBitmap& big);
// Fills the whole bitmap with the colour; a stop request ends it between bands with EAbort.
void FillInBands(TBitmap& b, TColor color);
struct ELoadCancelled : std::runtime_error {
  ELoadCancelled() : std::runtime_error("cancelled") {}
};
// The largest image the loaders allocate, in bytes of 24-bit pixel rows.
Int64 MaxImageBytes();
// The bytes of a w x h picture in 24-bit rows; the largest value when that does not fit.
UInt64 Picture24Bytes(Integer w, Integer h);
// What the neighbour decoded ahead may take at 24 bits beside a picture shown that takes shownBytes: as
// much as it, and at least 192 MiB.
UInt64 AheadBudget(UInt64 shownBytes);

// The extension (from its last ".") of the first pattern entry of every loaded plug-in, in load order.
std::vector<std::string> PluginFirstExtensions();

// Waits the milliseconds while the application handles its messages.
void WaitMs(DWORD ms);
