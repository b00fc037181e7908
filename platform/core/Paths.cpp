/*
 * Works out folders from environment variables, and the program's own path from /proc. Nothing is
 * cached, so a changed variable shows at the next call. The lookup parameter lets the same XDG
 * rules run on an environment other than this process's own.
 */
#include "platform/core/Paths.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/Files.h"

std::string GetEnvironmentString(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

std::string HomeFolder() { return GetEnvironmentString("HOME"); }

namespace {
std::string XdgBase(const TEnvironmentLookup& env, const char* var, const char* fallback) {
  std::string v = env(var);
  // A relative value is treated like an empty one and falls through to HOME: with HOME "/home/u"
  // and the fallback ".config" the result is "/home/u/.config".
  if (!v.empty() && v[0] == '/') return ExcludeTrailingPathDelimiter(v);
  std::string home = env("HOME");
  if (home.empty() || home[0] != '/') return {};
  return ExcludeTrailingPathDelimiter(home) + "/" + fallback;
}

std::string XdgBase(const char* var, const char* fallback) {
  return XdgBase(GetEnvironmentString, var, fallback);
}
}  // namespace

std::string ConfigHome() { return XdgBase("XDG_CONFIG_HOME", ".config"); }
std::string ConfigHome(const TEnvironmentLookup& env) { return XdgBase(env, "XDG_CONFIG_HOME", ".config"); }
std::string CacheHome() { return XdgBase("XDG_CACHE_HOME", ".cache"); }
std::string DataHome() { return XdgBase("XDG_DATA_HOME", ".local/share"); }

std::string RuntimeFolder() {
  std::string v = GetEnvironmentString("XDG_RUNTIME_DIR");
  if (v.empty() || v[0] != '/' || !DirectoryExists(v)) return {};
  return ExcludeTrailingPathDelimiter(v);
}

std::string ProgramFileName() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the string is built from the length n.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() { return ExtractFilePath(ProgramFileName()); }
