#pragma once
// The folders of viewer and tools library, computed by one function for both. Every folder string ends
// with "/". The settings base (the XDG config folder, standing in for APPDATA) must be an absolute
// path; an empty base is refused rather than turned into "/Zelkor/".

#include <optional>
#include <string>

struct TZelkorFolders {
  std::string ProgramFolder;   // folder of the running program
  std::string SettingsFolder;  // <base>/Zelkor/
  std::string SettingsFile;    // SettingsFolder + "Zelkor.ini"
  std::string WorkFolder;      // SettingsFolder + "PX/"
  std::string TempFolder;      // WorkFolder + "Temp/"
  std::string CacheFolder;     // WorkFolder + "Cache/"
};

// nullopt when base is empty or relative.
std::optional<TZelkorFolders> MakeFolders(const std::string& base, const std::string& programFolder);

// The base as the program has always obtained it: the value is written as "AppData" under
// HKEY_CURRENT_USER\Software\Brenmoor\ZelkorPX, read back and the value deleted (the key remains).
// Returns what was read back (empty when the store could not keep it).
std::string PassBaseThroughRegistry(const std::string& base);

// Computes the folders from the XDG config base through the registry pass, for this module.
std::optional<TZelkorFolders> ComputeFolders();

// The folders this module works with (set by the viewer's start-up or a library export).
const TZelkorFolders& Folders();
void SetFolders(const TZelkorFolders& f);
