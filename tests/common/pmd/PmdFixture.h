#pragma once
// Print-manager documents for tests: the two streams packed as the print manager packs them.

#include <string>

namespace pmdtest {
// A 4-byte little-endian length and the zlib stream of bytes.
std::string Pack(const std::string& bytes);
// A 24-bit BMP file of width x height.
std::string Bmp(int width, int height);
// A document with a preview of the given height and the settings text (section "Main" is added).
void WriteDocument(const std::string& path, const std::string& preview, const std::string& settingsBody);
}  // namespace pmdtest
