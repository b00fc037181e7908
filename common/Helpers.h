#pragma once
// Small routines that viewer and tools library share with identical behaviour. They report failure by
// their result and never raise; ShowErrorMessage is the only one that talks to the user.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Paths.h"  // GetEnvironmentString: the value of a variable, empty when unset
#include "platform/core/Types.h"

class TStringList;

// 255.0 or more -> 255, 0.0 or less -> 0, otherwise rounded with ties to even.
Integer ClampToByte(double value);
// "BackGroundColorR/G/B" (default 192 each), each clamped to 0..255, as RGB.
TColor ReadBackgroundColor();
// A system colour resolved to RGB, then red and blue exchanged (0xRRGGBB for image services).
TColor SwapRedBlue(TColor color);
// The file-name part's text from its last "." to the end, dot included; empty without a dot.
std::string ExtractExtensionW(const std::string& fileName);
// A FILETIME (100 ns ticks since 1601 UTC) as a local date-time; 0.0 on any failure.
TDateTime FileTimeToLocalDateTime(UInt64 fileTime);
// Copies a regular file, replacing the destination; false when it cannot.
bool CopyFileLongPath(const std::string& source, const std::string& dest);
// True when the path names an entry (file or folder); false for an empty path.
bool FileExistsLongPath(const std::string& path);
// The path made absolute. File names are stored exactly as given on Linux, so every existing component
// already has the stored spelling and a missing one is kept as given.
std::string ExpandLongPathName(const std::string& path);
// Brings the application to the front and shows the text in a box titled "Zelkor Panomorph" with an OK
// button and the error icon.
void ShowErrorMessage(const std::string& text);
// Moves every path of the list to the trash; nothing for an empty list. What cannot be moved stays and
// is reported in the error box (never deleted for good instead).
void DeleteFilesToRecycleBin(const TStringList& paths, bool showProgress);
