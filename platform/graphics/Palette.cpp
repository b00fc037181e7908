/*
 * Implements palettes as heap objects behind plain pointers, with functions that follow their GDI
 * namesakes. The create and copy functions return a new object that the caller must free with
 * DeleteObject, while the stock palette is one static object shared by its users. Reads and writes
 * are clipped to the entries present, so a palette keeps the size it was created with. The fixed
 * colour tables are built on first use and then shared by reference.
 */
#include "platform/graphics/Palette.h"

#include <algorithm>

namespace {
// Static storage, so it must not reach delete; DeleteObject recognises it by its address.
TPaletteObject g_defaultPalette{{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};
}  // namespace

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
  auto* p = new TPaletteObject;
  // A null pointer or a count of 0 or less gives an empty palette, not a null handle.
  if (count > 0 && entries) p->entries.assign(entries, entries + count);
  return p;
}

HPALETTE CreatePalette(const std::vector<TPaletteEntry>& entries) {
  return CreatePalette(entries.data(), static_cast<int>(entries.size()));
}

HPALETTE CopyPalette(HPALETTE source) {
  if (!source) return nullptr;
  return new TPaletteObject(*source);
}

void DeleteObject(HPALETTE palette) {
  if (palette && palette != &g_defaultPalette) delete palette;
}

Cardinal GetPaletteEntries(HPALETTE palette, Cardinal start, Cardinal count, TPaletteEntry* out) {
  if (!palette) return 0;
  Cardinal size = static_cast<Cardinal>(palette->entries.size());
  if (!out) return size;
  if (start >= size) return 0;
  // start is below size here, so the subtraction cannot wrap. With 20 entries, start 18 and count
  // 5, two are copied.
  Cardinal n = std::min(count, size - start);
  std::copy_n(palette->entries.begin() + start, n, out);
  return n;
}

Cardinal SetPaletteEntries(HPALETTE palette, Cardinal start, Cardinal count, const TPaletteEntry* in) {
  if (!palette || !in) return 0;
  Cardinal size = static_cast<Cardinal>(palette->entries.size());
  if (start >= size) return 0;
  Cardinal n = std::min(count, size - start);
  std::copy_n(in, n, palette->entries.begin() + start);
  return n;
}

Cardinal GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  if (!palette || palette->entries.empty()) return CLR_INVALID;
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  Cardinal best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is always
  // accepted.
  int bestD = 1 << 30;
  for (Cardinal i = 0; i < palette->entries.size(); ++i) {
    const auto& e = palette->entries[i];
    int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
    int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

const std::vector<TPaletteEntry>& HalftonePaletteEntries() {
  static const std::vector<TPaletteEntry> table = [] {
    // The cube fills 216 entries; 216 to 255 keep this black.
    std::vector<TPaletteEntry> t(256, TPaletteEntry{0, 0, 0, 0});
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t[36 * r + 6 * g + b] = {static_cast<Byte>(51 * r), static_cast<Byte>(51 * g),
                                   static_cast<Byte>(51 * b), 0};
    return t;
  }();
  return table;
}

const std::vector<TPaletteEntry>& Vga16PaletteEntries() {
  static const std::vector<TPaletteEntry> table = {
      {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
      {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0},
      {192, 192, 192, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
  return table;
}

const std::vector<TPaletteEntry>& MonochromePaletteEntries() {
  static const std::vector<TPaletteEntry> table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  return table;
}

// A fresh copy of the table, owned by the caller.
HPALETTE CreateHalftonePalette() { return CreatePalette(HalftonePaletteEntries()); }

HPALETTE StockDefaultPalette() { return &g_defaultPalette; }
