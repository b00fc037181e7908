#pragma once
// The freedesktop trash. A file that cannot be moved there stays where it is: nothing is ever deleted
// for good in its place.

#include <cstddef>
#include <string>
#include <vector>

bool MoveToTrash(const std::string& path);
// The name of the n-th try (from 1) for a file in the trash: the file's own name, then "stem.n.ext". Where
// the info file's name (entry + ".trashinfo") would pass the file system's name limit, the stem is cut
// short; the info file keeps the whole original path.
std::string TrashEntryName(const std::string& name, int n, size_t nameLimit);
// Moves each path; returns those that could not be moved.
std::vector<std::string> MoveFilesToTrash(const std::vector<std::string>& paths);
