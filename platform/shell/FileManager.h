#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1): a file's properties and its
// folder with the file selected. False when no file manager answers, so the caller can fall back.

#include <functional>
#include <string>

class QObject;

bool ShowItemProperties(const std::string& path);
// The same without waiting for the file manager: onNoAnswer runs later on the GUI thread when none
// answers (no session bus, an error, or nothing within 3 s). Nothing runs once context is gone.
void ShowItemPropertiesAsync(const std::string& path, QObject* context, std::function<void()> onNoAnswer);
// What the properties box shows when no file manager answers: name, folder, size and type.
std::string FilePropertiesText(const std::string& path);
bool ShowItemInFolder(const std::string& path);
// The folder itself opened in the file manager, falling back to the desktop's opener (xdg-open) when no
// file manager answers; false when neither could show it.
bool ShowFolder(const std::string& folder);
// Opens a file or URL with the desktop's default application (xdg-open); false when it cannot start.
bool OpenWithDefaultApplication(const std::string& pathOrUrl);
