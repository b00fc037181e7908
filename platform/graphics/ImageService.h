#pragma once
// The image service the system loaded and saved pictures through: any image file Qt's readers know,
// composited over a background colour, and 24-bit pixels written as JPEG with a quality.

#include <functional>
#include <string>

#include "platform/graphics/Bitmap.h"

// A decoder that the program registers at start for the files whose first bytes it knows. It is asked
// before Qt's readers, and a file it takes never reaches them, so its limits hold for that format.
struct TImageFileDecoder {
  std::string Name;  // registering a name again replaces the earlier decoder
  std::function<bool(const Byte* head, size_t size)> Accepts;
  // Same contract as LoadImageOverBackground.
  std::function<bool(const std::string& fileName, DWORD backgroundRgb, TBitmap& out)> Decode;
};
void RegisterImageFileDecoder(TImageFileDecoder decoder);
void ResetImageFileDecoders();

// Loads the file into out as 24-bit pixels over an opaque background given as 0x00RRGGBB (the order the
// service takes colours in). EXIF orientation is not applied. False, with out untouched, when the file
// cannot be read.
bool LoadImageOverBackground(const std::string& fileName, DWORD backgroundRgb, TBitmap& out);
// The same over black, which is what reading translucent pixels as 24-bit gives.
bool LoadImageAs24Bit(const std::string& fileName, TBitmap& out);
// Writes a 24-bit bitmap as a JPEG file (quality 1..100, clamped) through a temporary file renamed over
// the target. False on any failure; the target is then as it was.
bool SaveBitmapAsJpegFile(const TBitmap& bitmap24, const std::string& fileName, Integer quality);
