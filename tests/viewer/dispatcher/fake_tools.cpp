// A tools library for tests. Every export logs "<name>\t<argument>\t<1 when the argument names an
// existing file>" to ZK_FAKE_LOG, writes the "key=value;..." pairs of ZK_FAKE_KEYS into section
// "ZelkorTL" of the argument's ".ini" file, and returns ZK_FAKE_RESULT (0 when unset). HsvChange is
// missing on purpose. The list windows also copy the files named in ZK_FAKE_SNAPSHOT ("a|b|...") into
// ZK_FAKE_SNAPSHOT_DIR as they are during the call (a folder's entries listed into <name>.list), remove
// the file ZK_FAKE_REMOVE, and append the lines of ZK_FAKE_CHOICE ("key=value;...") to section "Zelkor"
// of the settings file ZK_FAKE_SETTINGS after dropping the keys they name. ZK_FAKE_DURING (the hex
// address of a function of the test) is called before an export returns, as a modal window lets the
// viewer's timers run meanwhile.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  if (const char* during = std::getenv("ZK_FAKE_DURING"))
    reinterpret_cast<void (*)()>(static_cast<uintptr_t>(std::strtoull(during, nullptr, 16)))();
  const char* r = std::getenv("ZK_FAKE_RESULT");
  return r ? std::atoi(r) : 0;
}
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int ListAnswer(const char* name, const char* arg) {
  namespace fs = std::filesystem;
  const char* snap = std::getenv("ZK_FAKE_SNAPSHOT");
  const char* snapDir = std::getenv("ZK_FAKE_SNAPSHOT_DIR");
  if (snap && snapDir) {
    for (const std::string& p : Split(snap, '|')) {
      std::error_code ec;
      fs::path src(p);
      if (src.filename().empty()) src = src.parent_path();
      const fs::path dst = fs::path(snapDir) / src.filename();
      if (fs::is_directory(src, ec)) {
        std::ofstream list(dst.string() + ".list");
        for (const auto& e : fs::directory_iterator(src, ec)) list << e.path().filename().string() << "\n";
      } else {
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
      }
    }
  }
  if (const char* gone = std::getenv("ZK_FAKE_REMOVE")) std::remove(gone);
  const char* choice = std::getenv("ZK_FAKE_CHOICE");
  const char* settings = std::getenv("ZK_FAKE_SETTINGS");
  if (choice && settings) {
    const std::vector<std::string> pairs = Split(choice, ';');
    std::ifstream in(settings);
    std::stringstream kept;
    std::string line;
    while (std::getline(in, line)) {
      bool drop = false;
      for (const std::string& p : pairs) drop = drop || line.rfind(p.substr(0, p.find('=') + 1), 0) == 0;
      if (!drop) kept << line << "\n";
    }
    in.close();
    std::ofstream out(settings);
    out << kept.str();
    for (const std::string& p : pairs) out << p << "\r\n";
  }
  return Answer(name, arg);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int CgFileList(const char* a) {
  return ListAnswer("CgFileList", a);
}
extern "C" __attribute__((visibility("default"))) int FileChange(const char* a) {
  return ListAnswer("FileChange", a);
}

// The picture lent to the JPEG dialog is not looked at.
extern "C" __attribute__((visibility("default"))) int JpgSavePixels(const char* a, const void*) {
  return Answer("JpgSavePixels", a);
}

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
