#pragma once
// Print-manager documents (".PMD"): compound files whose root holds "Sample.bmp", the page preview, and
// "Save.ini", the page settings; each stream is a 4-byte little-endian length followed by zlib data that
// inflates to exactly that many bytes. Also the paper-size table and the layer table read from them.

#include <array>
#include <string>

#include "common/PmdLayers.h"
#include "imaging/STGMANGR/STGMANGR.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"

namespace pmd {
inline constexpr const char* kPreviewStream = "Sample.bmp";
inline constexpr const char* kSettingsStream = "Save.ini";
inline constexpr const char* kSection = "Main";
// A length prefix beyond this is damage, not a page.
inline constexpr Int64 kMaxUnpackedBytes = Int64{1} << 30;
// The page settings are a short ini text.
inline constexpr Int64 kMaxSettingsBytes = Int64{16} << 20;
}  // namespace pmd

ZK_DECLARE_EXCEPTION(EPmdError, Exception);

struct TPaperSize {
  std::string DisplayName, CodeName;
  Integer WidthMm = 0, HeightMm = 0;
};
// By the paper code; the user-defined code keeps the sizes the record had.
void PaperSizeInfo(Integer code, TPaperSize& info);
Integer MmToPixels(Integer mm);
// name followed by number as four digits ("Existence0007").
std::string IndexedKey(const std::string& name, Integer number);

// The whole stream of the open document as bytes (EPmdError when it is missing).
std::string ReadStorageStream(TStgManager& manager, const std::string& name);
// The bytes a length-prefixed zlib stream inflates to; EPmdError for a prefix beyond the cap, bad zlib
// data or data that ends before the length.
std::string UnpackPmdStream(const std::string& packed, Int64 limit = pmd::kMaxUnpackedBytes);
// The preview stream, whose length may be no more than the bitmap its header describes can need (the
// header, its colours and rows within the pixel limit): the claim is checked before anything is made.
std::string UnpackPmdPreview(const std::string& packed);
// Copies a stream to a file: as it is for a ".JPG" or ".JPEG" target, else unpacked.
void ExtractStorageStream(TStgManager& manager, const std::string& name, const std::string& target);
// The page height in millimetres as the settings give it.
Integer PmdPageHeightMm(const TIniDocument& settings);
// Reads a document: the preview into preview and the layers scaled to it. Nothing changes unless the
// whole document reads; any failure raises.
void ReadPmdDocument(const std::string& path, TBitmap& preview, TPmdLayers& layers);
