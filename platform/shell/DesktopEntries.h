#pragma once
// Desktop entries (the freedesktop .desktop files) of the applications that open a MIME type, and
// turning an entry's Exec line into an argument vector for one file. Nothing is ever run through a
// shell: the file stays one argument whatever characters its name holds.

#include <string>
#include <vector>

struct TDesktopEntry {
  std::string Id;    // "org.gnome.eog.desktop"
  std::string Path;  // the .desktop file
  std::string Name, Exec, Icon;
  std::vector<std::string> MimeTypes;
};

// The MIME type of a file by its name and contents ("image/png"; "application/octet-stream" when unknown).
std::string MimeTypeOfFile(const std::string& path);
// Reads one entry; false for a missing file, a non-application or a hidden entry.
bool ReadDesktopEntry(const std::string& path, TDesktopEntry& entry);
// The applications of the data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS) that declare the type;
// an Id found first hides later ones. Sorted by name.
std::vector<TDesktopEntry> ApplicationsForMimeType(const std::string& mimeType);
// Splits an Exec value by the desktop entry quoting rules; empty when the quoting is broken.
std::vector<std::string> SplitExec(const std::string& exec);
// The argument vector that opens file with the entry: %f and %F give the path, %u and %U its file URI,
// %i the icon option, %c the name, %k the entry's path, %% a percent sign; deprecated codes go away.
std::vector<std::string> ExecArguments(const TDesktopEntry& entry, const std::string& file);
