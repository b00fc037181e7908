#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1): a file's properties and its
// folder with the file selected. False when no file manager answers, so the caller can fall back.

#include <string>

bool ShowItemProperties(const std::string& path);
bool ShowItemInFolder(const std::string& path);
// The folder itself opened in the file manager, falling back to the desktop's opener (xdg-open) when no
// file manager answers; false when neither could show it.
bool ShowFolder(const std::string& folder);
// Opens a file or URL with the desktop's default application (xdg-open); false when it cannot start.
bool OpenWithDefaultApplication(const std::string& pathOrUrl);
