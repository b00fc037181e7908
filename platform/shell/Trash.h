#pragma once
// The freedesktop trash. A file that cannot be moved there stays where it is: nothing is ever deleted
// for good in its place.

#include <string>
#include <vector>

bool MoveToTrash(const std::string& path);
// Moves each path; returns those that could not be moved.
std::vector<std::string> MoveFilesToTrash(const std::vector<std::string>& paths);
