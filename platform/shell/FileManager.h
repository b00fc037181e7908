#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1): a file's properties and its
// folder with the file selected. False when no file manager answers, so the caller can fall back.

#include <string>

bool ShowItemProperties(const std::string& path);
bool ShowItemInFolder(const std::string& path);
// Opens a file or URL with the desktop's default application (xdg-open); false when it cannot start.
bool OpenWithDefaultApplication(const std::string& pathOrUrl);
