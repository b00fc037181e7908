#pragma once
// Helpers for tests: private temporary folders and XDG environments, fixture paths.

#include <string>
#include <vector>

namespace zktest {

// A fresh folder under /tmp, removed (without following links) when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Points HOME and the XDG folders at a private temporary tree for the life of the object and restores
// the old values afterwards.
class PrivateEnvironment {
 public:
  PrivateEnvironment();
  ~PrivateEnvironment();
  const std::string& root() const { return dir_.path(); }
  std::string configHome() const { return dir_.path() + "/config"; }
  std::string runtimeDir() const { return runtime_; }

 private:
  TempDir dir_;
  std::string runtime_;
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> unset_;
};

// The source tree's tests/fixtures/<rel>.
std::string FixturePath(const std::string& rel);
// The program folder of the build (ZK_BIN_DIR), where Zelkor and the libraries are.
std::string BinDir();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace zktest
