#pragma once
// Where things live: the running program, the user's XDG folders and the environment.

#include <string>

// The environment variable's value; empty when it is not set.
std::string GetEnvironmentString(const std::string& name);

// $HOME; empty when unset.
std::string HomeFolder();
// ${XDG_CONFIG_HOME:-$HOME/.config}, without a trailing "/"; empty when neither gives a usable base
// (an empty value, or a relative path, which the XDG rules tell us to ignore).
std::string ConfigHome();
std::string CacheHome();  // ${XDG_CACHE_HOME:-$HOME/.cache}
std::string DataHome();   // ${XDG_DATA_HOME:-$HOME/.local/share}
// $XDG_RUNTIME_DIR when it is an absolute folder, else empty.
std::string RuntimeFolder();

// /proc/self/exe resolved; and its folder with a trailing "/".
std::string ProgramFileName();
std::string ProgramFolder();
