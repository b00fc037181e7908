#pragma once
// The settings routines and the table of every key of section "Zelkor". Each routine opens the settings
// file, does one operation and closes it again; nothing is cached, so values written by other viewers
// and the tools library are seen at the next read. None of them raises: a failed read gives the default,
// a failed write is logged on "zelkor.settings" and dropped (later reads then give their defaults).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Pascal.h"

Integer ReadIniInteger(std::string_view section, std::string_view key, Integer def);
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def);
void WriteIniInteger(std::string_view section, std::string_view key, Integer value);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);
// Several keys at once: one locked read-modify-write, so no reader sees half of the set. False when the
// write failed (nothing was written).
bool WriteIniValues(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

// Which deliverable reads: a few keys have another default in the tools library.
enum class TSettingsModule { Viewer, Library };
void SetSettingsModule(TSettingsModule m);
TSettingsModule SettingsModule();

// Who reads a key. Most readers apply the key's correction; a row names the readers that take the
// stored value as it stands (and apply their own rule, or none), so a reader's rule lives in the table.
enum class TSettingReader : unsigned {
  Viewer = 1,         // the viewer, by default
  Library = 2,        // the tools libraries, by default
  OptionsResult = 4,  // the viewer taking up what the settings dialog changed
  MenuChecks = 8,     // the viewer's menu check marks, left alone for values they have no mark for
};
constexpr unsigned operator|(TSettingReader a, TSettingReader b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

// How a key's value is corrected after reading.
enum class TClamp {
  None,           // used as read
  OnlyOne,        // only 1 counts: 1 stays 1, anything else reads as 0
  UnsignedAbove,  // value u> A -> B (negative values count as above)
  Range,          // below A -> A, above B -> B
  Above,          // value > A -> B (signed)
  Below,          // value < A -> B
  MinusOneTwo,    // -1 and -2 -> A
  Special,        // corrected by its reader (rule in Rule)
};

enum class TSettingType { Integer, Text };

struct TSettingKey {
  const char* Name;
  TSettingType Type;
  Integer Default;  // viewer default (integers)
  std::optional<Integer> LibraryDefault;
  const char* TextDefault;  // texts
  TClamp Clamp;
  Integer A, B;
  bool WrittenBack;         // the corrected value is written to the file by its reader
  const char* Rule;         // the rule in words, for Special keys and for readers
  unsigned AsStoredBy = 0;  // readers (TSettingReader bits) that skip the correction
};

// Every key of section "Zelkor", in the order of the settings documentation.
const std::vector<TSettingKey>& SettingKeys();
// The key of that name (exact spelling), or nullptr.
const TSettingKey* FindSettingKey(std::string_view name);

// Applies the key's correction to a value read from the file.
Integer ClampSetting(const TSettingKey& key, Integer value);
// The key's default in that module.
Integer SettingDefault(const TSettingKey& key, TSettingsModule module);
// Reads the key with the default of the reader's module and the correction this reader applies (none for a
// reader the row names in AsStoredBy); writes the corrected value back when the key is marked so.
Integer ReadSetting(std::string_view name);
Integer ReadSetting(std::string_view name, TSettingReader reader);
// The stored value with the key's default in `module` and no correction: for the settings dialog, whose
// controls show any stored value by their own bindings.
Integer ReadStoredSetting(std::string_view name, TSettingsModule module);
std::string ReadSettingText(std::string_view name);
void WriteSetting(std::string_view name, Integer value);
