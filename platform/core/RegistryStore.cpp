/*
 * Keeps registry keys as sections of one ini file. OpenKey stores the section's name in current_,
 * and the value methods work on that section, building a fresh TIniFile for each access instead of
 * keeping one open. Without an open key, reads give their defaults and writes throw.
 */
#include "platform/core/RegistryStore.h"

#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"

std::string TRegistry::StoreFileName() {
  std::string base = ConfigHome();
  return base.empty() ? std::string() : base + "/Zelkor/registry.ini";
}

std::string TRegistry::SectionName(const std::string& key) const {
  // Outer backslashes don't count: "\Software\A\" under CurrentUser becomes
  // "HKEY_CURRENT_USER\Software\A". The root is read at this moment, so changing RootKey later
  // doesn't move a key already open.
  std::string k = key;
  while (!k.empty() && k.front() == '\\') k.erase(0, 1);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return std::string(RootKey == HKEY::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") + "\\" + k;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string file = StoreFileName();
  if (file.empty()) return false;
  std::string section = SectionName(key);
  TIniFile ini(file);
  if (!ini.SectionExists(section)) {
    if (!canCreate) return false;
    ForceDirectories(ExtractFilePath(file));
    try {
      ini.EnsureSection(section);
    } catch (const Exception&) {
      return false;
    }
  }
  // Set only on success; after a failed OpenKey, the key opened before stays current.
  current_ = section;
  return true;
}

bool TRegistry::KeyExists(const std::string& key) const {
  std::string file = StoreFileName();
  return !file.empty() && TIniFile(file).SectionExists(SectionName(key));
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (current_.empty()) return {};
  return TIniFile(StoreFileName()).ReadString(current_, name, "");
}

Integer TRegistry::ReadInteger(const std::string& name, Integer def) const {
  if (current_.empty()) return def;
  return TIniFile(StoreFileName()).ReadInteger(current_, name, def);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return !current_.empty() && TIniFile(StoreFileName()).ValueExists(current_, name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (current_.empty()) throw ERegistryException("Failed to set data for '" + name + "'");
  try {
    TIniFile(StoreFileName()).WriteString(current_, name, value);
  } catch (const EIniFileException&) {
    // Callers see the registry's own exception type, whether no key is open or the ini file
    // refuses the write.
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

void TRegistry::WriteInteger(const std::string& name, Integer value) {
  WriteString(name, std::to_string(value));
}

bool TRegistry::DeleteValue(const std::string& name) {
  // A value that doesn't exist gives false, and the file isn't touched.
  if (current_.empty() || !ValueExists(name)) return false;
  try {
    TIniFile(StoreFileName()).DeleteKey(current_, name);
    return true;
  } catch (const EIniFileException&) {
    return false;
  }
}
