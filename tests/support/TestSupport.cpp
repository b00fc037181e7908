/*
 * Gives tests folders and environment variables of their own and undoes both in destructors,
 * beside helpers for fixture paths and whole files. PrivateEnvironment keeps most of its folders
 * in its TempDir member, which is built before the constructor body needs it and removed after the
 * destructor body has restored the variables. The environment belongs to the whole process, so
 * overlapping objects must end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zktest {
namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // A nonzero result would end the walk, so an entry that cannot be removed does not keep the rest
  // from going.
  return 0;
}
// FTW_DEPTH visits a folder after its contents, as remove fails on a folder that is not empty.
void RemoveTree(const std::string& p) { ::nftw(p.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
}  // namespace

TempDir::TempDir() {
  char tmpl[] = "/tmp/zk-test-XXXXXX";
  char* p = ::mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

PrivateEnvironment::PrivateEnvironment() {
  char tmpl[] = "/tmp/zr-XXXXXX";
  char* p = ::mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  runtime_ = p;
  ::chmod(runtime_.c_str(), 0700);
  const std::pair<const char*, std::string> vars[] = {{"HOME", dir_.path() + "/home"},
                                                      {"XDG_CONFIG_HOME", dir_.path() + "/config"},
                                                      {"XDG_CACHE_HOME", dir_.path() + "/cache"},
                                                      {"XDG_DATA_HOME", dir_.path() + "/data"},
                                                      {"XDG_RUNTIME_DIR", runtime_}};
  for (const auto& [name, value] : vars) {
    // A variable set to an empty text counts as set and is restored as such. The old value is
    // copied before setenv replaces it.
    if (const char* old = std::getenv(name))
      saved_.emplace_back(name, old);
    else
      unset_.push_back(name);
    ::mkdir(value.c_str(), 0700);
    ::setenv(name, value.c_str(), 1);
  }
}

PrivateEnvironment::~PrivateEnvironment() {
  for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& name : unset_) ::unsetenv(name.c_str());
  // This folder lies outside dir_, so the member's destructor would not remove it.
  RemoveTree(runtime_);
}

std::string FixturePath(const std::string& rel) {
  const char* src = std::getenv("ZK_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/fixtures/" + rel;
}

std::string BinDir() {
  const char* bin = std::getenv("ZK_BIN_DIR");
  return bin ? bin : "";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string and nothing is thrown; callers cannot tell
// it from an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace zktest
