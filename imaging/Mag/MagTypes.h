#pragma once
// The MAG file layout: the 32-byte file header, the comment ended by 0x1A, the 32-byte MAG header (all its
// offsets count from its first byte), a green-red-blue palette, flag A, flag B and the pixel units.

#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/graphics/Palette.h"
#include "platform/graphics/PixelLimit.h"

ZK_DECLARE_EXCEPTION(EMagError, Exception);
ZK_DECLARE_EXCEPTION(EInvalidMagOperation, EInvalidGraphicOperation);

namespace mag {
inline constexpr const char* kErrorPrefix = "MAG image error:";
inline constexpr const char* kNotMag = "is not MAG.";
inline constexpr const char* kBrokenData = "data is broken.";
inline constexpr const char* kTooLarge = "image is too large.";
inline constexpr const char* kInvalidOperationPrefix = "MAG invaild operation:";
inline constexpr const char* kRangeOver = "range over";
inline constexpr const char* kNotHaveDib = "not have DIB";
inline constexpr const char* kSignature = "MAKI02  ";
inline constexpr const char* kMachine = "qorP";
inline constexpr int kHeaderSize = 32;
inline constexpr int kUserNameOffset = 13;
inline constexpr int kUserNameLength = 18;
inline constexpr Byte kCommentEnd = 0x1A;
// A tiny file can describe a huge picture by copying units, so the decoded size has a limit of its own.
inline constexpr Int64 kMaxPixels = zk::kMaxImagePixels;

// Copy positions of the flag values 1..15 (index 0 unused): lines up and units to the left.
inline constexpr int kCopyDy[16] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};
inline constexpr int kCopyDx[16] = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
}  // namespace mag

// The fields of the 32-byte MAG header.
struct TMagHeader {
  Byte Top = 0;
  Byte Machine = 0;
  Byte MachineFlags = 0;
  Byte ScreenMode = 0;
  Word XStart = 0, YStart = 0, XEnd = 0, YEnd = 0;
  Cardinal FlagAOffset = 0, FlagBOffset = 0, FlagBSize = 0, PixelOffset = 0, PixelSize = 0;

  bool Is256() const { return (ScreenMode & 0x80) != 0; }
  void Read(const Byte* p);
  void Write(Byte* p) const;
};

// Where the parts of a MAG byte image lie.
struct TMagLayout {
  std::string FileHeader;  // 32 bytes
  std::string Comment;     // the bytes after the file header up to the 0x1A
  size_t MagHeaderStart = 0;
  TMagHeader Header;
};

// Splits the bytes of a MAG file; EMagError "is not MAG." for a wrong signature, "data is broken." when the
// MAG header does not fit.
TMagLayout ParseMagFileHeader(const Byte* data, size_t size);
// 8 for 16 colours, 4 for 256 colours.
int MagAlignedWidth(bool is256);
// Width from X start to X end with both ends aligned; Height from the lines.
Int64 MagImageWidth(const TMagHeader& h);
Int64 MagImageHeight(const TMagHeader& h);
// A logical palette from count green-red-blue entries.
HPALETTE CreateMagPalette(const Byte* grb, int count);
// count green-red-blue entries from a palette (missing entries black).
std::vector<Byte> ConvertPaletteToMag(HPALETTE palette, int count);
