// The ini reader over arbitrary text: parse, look up, change and write back.
#include <cstdint>
#include <string_view>

#include "platform/core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TIniDocument doc(text);
  for (const std::string& section : doc.Sections())
    for (const std::string& key : doc.Keys(section)) (void)doc.Get(section, key);
  doc.Set("Zelkor", "Fuzz", "1");
  doc.EraseSection("Zelkor");
  TIniDocument again(doc.Text());
  return again.Sections().size() > size + 1 ? 1 : 0;
}
