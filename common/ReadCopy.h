#pragma once
// The private copy a loader decodes from: "readfile" + the instance number + a unique tail + the
// upper-cased extension of the source, in the work folder. It is created exclusively (mode 0600), so
// two viewers, or two loads of one viewer, never share or overwrite one copy, and it keeps the
// extension as its suffix because the decode dispatch and the plug-ins go by it. The copy is removed
// when the object dies.

#include <string>

#include "platform/core/Pascal.h"

class TReadCopy {
 public:
  // Copies source (a regular file; links followed) into folder. Failed() tells whether it worked; a
  // source without an extension, a folder, a device or a pipe is refused without being opened for long.
  TReadCopy(const std::string& source, const std::string& folder, Integer instance);
  ~TReadCopy();
  TReadCopy(const TReadCopy&) = delete;
  TReadCopy& operator=(const TReadCopy&) = delete;

  bool Failed() const { return path_.empty(); }
  // The copy's path; empty when the copy failed.
  const std::string& Path() const { return path_; }
  // The upper-cased extension of the source (and of the copy), dot included.
  const std::string& Extension() const { return ext_; }
  // Removes the copy now.
  void Remove();

 private:
  std::string path_, ext_;
};
