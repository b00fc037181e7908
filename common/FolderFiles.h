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
// take accepts, in the order the file system gives them. folder ends with "/". Without times, Time
// stays 0 and only links and entries of a type the listing does not give are looked up.
std::vector<TFolderFile> ListFolderFiles(const std::string& folder,
                                         const std::function<bool(const std::string& name)>& take,
                                         bool withTimes = true);

// The positions in the order the lists' time sort takes them: step q takes the earliest time left,
// entry q itself when it is left and among the earliest, else the first of the earliest.
std::vector<size_t> TimeSortOrder(const std::vector<TDateTime>& times);
