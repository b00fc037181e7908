#pragma once
// The PNG class as the image service's decoder for PNG files: the program registers it at start, so
// every PNG it opens through the service is read by this unit (bounded by the file, right for every
// colour type and depth, gamma applied) and drawn over the background as the class draws it.

#include <string>

#include "platform/core/Pascal.h"

class TBitmap;

// True when the bytes begin with the PNG signature.
bool IsPngFileHead(const Byte* head, size_t size);
// 24-bit pixels of the file over the background (0x00RRGGBB); false, with out untouched, on any failure.
bool LoadPngOverBackground(const std::string& fileName, DWORD backgroundRgb, TBitmap& out);
// Registers the two above with the image service (idempotent).
void RegisterPngWithImageService();
