#pragma once
// Logical palettes as handles, with the GDI functions the system's code calls on them. A handle is
// owned by whoever created it (or by the bitmap it was given to) and freed with DeleteObject.

#include <memory>
#include <vector>

#include "platform/core/Types.h"

struct TPaletteObject {
  std::vector<TPaletteEntry> entries;
};
using HPALETTE = TPaletteObject*;

HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
HPALETTE CreatePalette(const std::vector<TPaletteEntry>& entries);
HPALETTE CopyPalette(HPALETTE source);  // nullptr for nullptr
void DeleteObject(HPALETTE palette);
// Copies up to count entries from start into out (when out is not null); returns the number copied, or
// the palette's size when out is null.
Cardinal GetPaletteEntries(HPALETTE palette, Cardinal start, Cardinal count, TPaletteEntry* out);
Cardinal SetPaletteEntries(HPALETTE palette, Cardinal start, Cardinal count, const TPaletteEntry* in);
// Index of the closest entry by squared RGB distance (first one on ties); CLR_INVALID when empty.
constexpr Cardinal CLR_INVALID = 0xFFFFFFFF;
Cardinal GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// Fixed tables: the halftone palette (6x6x6 cube at 0..215, index 36r+6g+b, 51 per step, then black up
// to 256 entries), the 16 VGA colours, and black/white.
const std::vector<TPaletteEntry>& HalftonePaletteEntries();
const std::vector<TPaletteEntry>& Vga16PaletteEntries();
const std::vector<TPaletteEntry>& MonochromePaletteEntries();
HPALETTE CreateHalftonePalette();
// The stock system palette of 20 colours; a shared handle that DeleteObject ignores.
HPALETTE StockDefaultPalette();

struct PaletteDeleter {
  void operator()(TPaletteObject* p) const { DeleteObject(p); }
};
using TPaletteHandle = std::unique_ptr<TPaletteObject, PaletteDeleter>;

inline TRGBQuad PaletteEntryToQuad(const TPaletteEntry& e) { return {e.peBlue, e.peGreen, e.peRed, 0}; }
inline TPaletteEntry QuadToPaletteEntry(const TRGBQuad& q) { return {q.rgbRed, q.rgbGreen, q.rgbBlue, 0}; }
