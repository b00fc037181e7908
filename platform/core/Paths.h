#pragma once
// Where things live: the running program, the user's XDG folders and the environment.

#include <functional>
#include <string>

// The environment variable's value; empty when it is not set.
std::string GetEnvironmentString(const std::string& name);

// $HOME; empty when unset.
std::string HomeFolder();
// ${XDG_CONFIG_HOME:-$HOME/.config}, without a trailing "/"; empty when neither gives a usable base
// (an empty value, or a relative path, which the XDG rules tell us to ignore).
std::string ConfigHome();
// The config home of a process whose environment the lookup gives (empty text for an unset name).
using TEnvironmentLookup = std::function<std::string(const std::string&)>;
std::string ConfigHome(const TEnvironmentLookup& env);
std::string CacheHome();  // ${XDG_CACHE_HOME:-$HOME/.cache}
std::string DataHome();   // ${XDG_DATA_HOME:-$HOME/.local/share}
// $XDG_RUNTIME_DIR when it is an absolute folder, else empty.
std::string RuntimeFolder();

// /proc/self/exe resolved; and its folder with a trailing "/".
std::string ProgramFileName();
std::string ProgramFolder();
