// A tools library for tests. Every export logs "<name>\t<argument>\t<1 when the argument names an
// existing file>" to ZK_FAKE_LOG, writes the "key=value;..." pairs of ZK_FAKE_KEYS into section
// "ZelkorTL" of the argument's ".ini" file, and returns ZK_FAKE_RESULT (0 when unset). HsvChange is
// missing on purpose.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
int Answer(const char* name, const char* arg) {
  const std::string a = arg ? arg : "";
  struct stat st {};
  const bool exists = !a.empty() && ::stat(a.c_str(), &st) == 0;
  if (const char* log = std::getenv("ZK_FAKE_LOG"))
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\t%s\t%d\n", name, a.c_str(), exists ? 1 : 0);
      std::fclose(f);
    }
  if (const char* keys = std::getenv("ZK_FAKE_KEYS")) {
    std::string ini = a;
    const size_t dot = ini.rfind('.');
    if (dot != std::string::npos) ini.resize(dot);
    ini += ".ini";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
      std::fprintf(f, "[ZelkorTL]\r\n");
      std::string k = keys;
      size_t start = 0;
      while (start <= k.size()) {
        size_t end = k.find(';', start);
        if (end == std::string::npos) end = k.size();
        if (end > start) std::fprintf(f, "%s\r\n", k.substr(start, end - start).c_str());
        start = end + 1;
      }
      std::fclose(f);
    }
  }
  const char* r = std::getenv("ZK_FAKE_RESULT");
  return r ? std::atoi(r) : 0;
}
}  // namespace

#define FAKE(name) \
  extern "C" __attribute__((visibility("default"))) int name(const char* a) { return Answer(#name, a); }
FAKE(LightContrast)
FAKE(ColorBalance)
FAKE(GammaRevise)
FAKE(RastaOperation)
FAKE(GridPrint)
FAKE(JpgSave)
FAKE(RangeColor)
FAKE(DeleteCgFile)
FAKE(Option)
