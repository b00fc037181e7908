/*
 * Derives the program's folder paths from one base folder and holds the set the module works with.
 * ComputeFolders sends the config base through the registry and then to MakeFolders, but only
 * returns the result: Folders gives empty strings until SetFolders is called.
 */
#include "common/Folders.h"

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/RegistryStore.h"

std::optional<TZelkorFolders> MakeFolders(const std::string& base, const std::string& programFolder) {
  if (base.empty() || base[0] != '/') return std::nullopt;
  TZelkorFolders f;
  f.ProgramFolder = programFolder.empty() ? std::string() : IncludeTrailingPathDelimiter(programFolder);
  f.SettingsFolder = IncludeTrailingPathDelimiter(base) + "Zelkor/";
  f.SettingsFile = f.SettingsFolder + "Zelkor.ini";
  f.WorkFolder = f.SettingsFolder + "PX/";
  f.TempFolder = f.WorkFolder + "Temp/";
  f.CacheFolder = f.WorkFolder + "Cache/";
  return f;
}

std::string PassBaseThroughRegistry(const std::string& base) {
  TRegistry reg;
  reg.RootKey = HKEY::CurrentUser;
  if (!reg.OpenKey("Software\\Brenmoor\\ZelkorPX", true)) return {};
  std::string back;
  try {
    reg.WriteString("AppData", base);
    back = reg.ReadString("AppData");
  } catch (const Exception&) {
    // The exception ends here, so the value is still deleted and the key closed; the empty result
    // makes ComputeFolders fall back to its own base.
    back.clear();
  }
  reg.DeleteValue("AppData");
  reg.CloseKey();
  return back;
}

std::optional<TZelkorFolders> ComputeFolders() {
  std::string base = ConfigHome();
  if (base.empty()) return std::nullopt;
  std::string back = PassBaseThroughRegistry(base);
  // The store lives under the same base; when it cannot keep the value the base itself is used.
  return MakeFolders(back.empty() ? base : back, ProgramFolder());
}

namespace {
TZelkorFolders& Current() {
  static TZelkorFolders f;
  return f;
}
}  // namespace

// The reference is to the shared object, so a later SetFolders changes what earlier callers see
// through it.
const TZelkorFolders& Folders() { return Current(); }
void SetFolders(const TZelkorFolders& f) { Current() = f; }
