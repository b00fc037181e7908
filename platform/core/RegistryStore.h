#pragma once
// The per-user registry, kept as a small ini file ("registry.ini" in the settings folder), one section
// per key path such as "HKEY_CURRENT_USER\Software\Brenmoor\ZelkorPX". Values are texts; integers are
// stored as decimal text.

#include <string>

#include "platform/core/Pascal.h"

enum class HKEY { CurrentUser, LocalMachine };

class TRegistry {
 public:
  TRegistry() = default;
  HKEY RootKey = HKEY::CurrentUser;

  // Opens a key path (leading "\" optional); creates it when canCreate. False when it does not exist.
  bool OpenKey(const std::string& key, bool canCreate);
  bool KeyExists(const std::string& key) const;
  void CloseKey() { current_.clear(); }
  const std::string& CurrentPath() const { return current_; }

  // Missing values read as empty text / the default.
  std::string ReadString(const std::string& name) const;
  Integer ReadInteger(const std::string& name, Integer def) const;
  bool ValueExists(const std::string& name) const;
  // Raise ERegistryException when no key is open or the store cannot be written.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, Integer value);
  bool DeleteValue(const std::string& name);

  // The store's file: <ConfigHome>/Zelkor/registry.ini.
  static std::string StoreFileName();

 private:
  std::string SectionName(const std::string& key) const;
  std::string current_;
};

ZK_DECLARE_EXCEPTION(ERegistryException, Exception);
