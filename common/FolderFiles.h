// The files of a folder that the lists take: the viewer's folder list and the library's list windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"

struct TFolderFile {
  std::string Path;
  TDateTime Time = 0.0;  // local time of the last write
};

// Regular files of the folder (and links to them; a folder, pipe or device is never taken) whose name
// take accepts, in the order the file system gives them. folder ends with "/".
std::vector<TFolderFile> ListFolderFiles(const std::string& folder,
                                         const std::function<bool(const std::string& name)>& take);
