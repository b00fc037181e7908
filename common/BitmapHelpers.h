#pragma once
// Bitmap helpers shared by the viewer and the tools library: inclusive rectangle fills and image loading
// through the icon reader and the image service. The loaders report failure by their result only.

#include <string>

#include "platform/graphics/Bitmap.h"

// Pen and brush of the bitmap's canvas take the colour and the rectangle from (left, top) to
// (right + 1, bottom + 1) is drawn, which fills left..right x top..bottom inclusive.
void FillRectWithColor(TBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                       TColor color);
// For a non-empty name of an existing file and a bitmap: the icon's size, filled with the background,
// the icon drawn at (0, 0). False on any error; the bitmap then stays as far as it got.
bool LoadIconAsBitmap(const std::string& fileName, TBitmap* bitmap, TColor background);
// Any image file the image service reads, over the background (resolved to RGB and then passed as the
// service takes it, 0x00RRGGBB: callers pass SwapRedBlue of their colour). False when it cannot be read;
// the bitmap is then unchanged.
bool LoadBitmapWithGdiplusHandle(const std::string& fileName, TBitmap* bitmap, TColor background);
