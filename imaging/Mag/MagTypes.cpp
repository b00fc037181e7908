/*
 * Converts between the raw bytes of a MAG file and the values the image code works with.
 * ParseMagFileHeader cuts off the two headers and the comment and has TMagHeader::Read decode the
 * second header; the size functions derive the picture's width and height from its fields. The two
 * palette functions swap between MAG's green-red-blue order and the system's red-green-blue.
 * Nothing here keeps state, and broken input is raised as EMagError.
 */
#include "imaging/Mag/MagTypes.h"

#include <algorithm>
#include <cstring>

#include "platform/core/ByteOrder.h"

// p must point at 32 readable bytes. Write uses the same positions, so a change to one needs the
// same change in the other.
void TMagHeader::Read(const Byte* p) {
  Top = p[0];
  Machine = p[1];
  MachineFlags = p[2];
  ScreenMode = p[3];
  XStart = ReadLe<Word>(p + 4);
  YStart = ReadLe<Word>(p + 6);
  XEnd = ReadLe<Word>(p + 8);
  YEnd = ReadLe<Word>(p + 10);
  FlagAOffset = ReadLe<Cardinal>(p + 12);
  FlagBOffset = ReadLe<Cardinal>(p + 16);
  FlagBSize = ReadLe<Cardinal>(p + 20);
  PixelOffset = ReadLe<Cardinal>(p + 24);
  PixelSize = ReadLe<Cardinal>(p + 28);
}

void TMagHeader::Write(Byte* p) const {
  p[0] = Top;
  p[1] = Machine;
  p[2] = MachineFlags;
  p[3] = ScreenMode;
  WriteLe<Word>(p + 4, XStart);
  WriteLe<Word>(p + 6, YStart);
  WriteLe<Word>(p + 8, XEnd);
  WriteLe<Word>(p + 10, YEnd);
  WriteLe<Cardinal>(p + 12, FlagAOffset);
  WriteLe<Cardinal>(p + 16, FlagBOffset);
  WriteLe<Cardinal>(p + 20, FlagBSize);
  WriteLe<Cardinal>(p + 24, PixelOffset);
  WriteLe<Cardinal>(p + 28, PixelSize);
}

TMagLayout ParseMagFileHeader(const Byte* data, size_t size) {
  // The size test comes first because memcmp reads 8 bytes.
  if (size < static_cast<size_t>(mag::kHeaderSize) || std::memcmp(data, mag::kSignature, 8) != 0)
    throw EMagError(std::string(mag::kErrorPrefix) + mag::kNotMag);
  TMagLayout l;
  l.FileHeader.assign(reinterpret_cast<const char*>(data), mag::kHeaderSize);
  const Byte* begin = data + mag::kHeaderSize;
  const Byte* end = std::find(begin, data + size, mag::kCommentEnd);
  if (end == data + size) throw EMagError(std::string(mag::kErrorPrefix) + mag::kBrokenData);
  l.Comment.assign(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
  l.MagHeaderStart = static_cast<size_t>(end - data) + 1;
  // The end mark lies inside the data, so MagHeaderStart is at most size and the subtraction
  // cannot wrap.
  if (size - l.MagHeaderStart < static_cast<size_t>(mag::kHeaderSize))
    throw EMagError(std::string(mag::kErrorPrefix) + mag::kBrokenData);
  l.Header.Read(data + l.MagHeaderStart);
  return l;
}

int MagAlignedWidth(bool is256) { return is256 ? 4 : 8; }

// The start is rounded down and the end up to a whole unit: with 16 colours, X 12 to 639 gives 639
// + 8 + 4 - 7 - 12 = 632, the span from 8 to 640.
Int64 MagImageWidth(const TMagHeader& h) {
  const Int64 a = MagAlignedWidth(h.Is256());
  return Int64{h.XEnd} + a + (h.XStart % a) - (h.XEnd % a) - h.XStart;
}

Int64 MagImageHeight(const TMagHeader& h) { return Int64{h.YEnd} - h.YStart + 1; }

HPALETTE CreateMagPalette(const Byte* grb, int count) {
  std::vector<TPaletteEntry> e(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) e[static_cast<size_t>(i)] = {grb[i * 3 + 1], grb[i * 3], grb[i * 3 + 2], 0};
  return CreatePalette(e);
}

std::vector<Byte> ConvertPaletteToMag(HPALETTE palette, int count) {
  std::vector<Byte> out(static_cast<size_t>(count) * 3, 0);
  std::vector<TPaletteEntry> e(static_cast<size_t>(count));
  const Cardinal n = palette ? GetPaletteEntries(palette, 0, static_cast<Cardinal>(count), e.data()) : 0;
  for (Cardinal i = 0; i < n; ++i) {
    out[i * 3] = e[i].peGreen;
    out[i * 3 + 1] = e[i].peRed;
    out[i * 3 + 2] = e[i].peBlue;
  }
  return out;
}
