#pragma once
// File names and files. Paths use "/"; a folder string ends with "/" where the system's code expects a
// trailing delimiter. Nothing here follows a symbolic link when it removes, and every write that another
// process may read goes through a temporary file in the same folder renamed over the target.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Pascal.h"

// --- names ---
std::string ExtractFileName(std::string_view path);  // after the last "/"
std::string ExtractFilePath(std::string_view path);  // up to and including the last "/"
std::string ExtractFileDir(std::string_view path);   // without the trailing "/" (but "/" for the root)
// From the last "." of the file-name part to the end, dot included; empty without a dot.
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Absolute against the working folder; "." and ".." resolved by text, links kept.
std::string ExpandFileName(std::string_view path);

// --- existence ---
bool FileExists(const std::string& path);       // an entry that is not a folder (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)
bool PathEntryExists(const std::string& path);  // any entry, a dangling link included
bool IsRegularFile(const std::string& path);    // links followed
bool IsSymbolicLink(const std::string& path);

// --- folders ---
bool CreateDir(const std::string& path, mode_t mode = 0700);  // one level
bool ForceDirectories(const std::string& path, mode_t mode = 0700);
bool RemoveDir(const std::string& path);  // an empty folder
// Removes the folder and everything below it. Symbolic links are removed as links, never followed; a
// path that is itself a link is left alone. Single failures are skipped; true when the folder is gone.
bool DeleteFolderTree(const std::string& path);

struct TDirEntry {
  std::string Name;
  bool IsDir = false;   // a real folder, not a link to one
  bool IsFile = false;  // a regular file, not a link to one
  bool IsSymlink = false;
  Int64 Size = 0;
  Int64 MTimeNs = 0;  // modification time, nanoseconds since 1970 UTC
};
// Entries of a folder in the order the file system gives them, without "." and "..".
std::vector<TDirEntry> ListFolder(const std::string& folder);

// --- files ---
bool DeleteFile(const std::string& path);  // not a folder
bool RenameFile(const std::string& from, const std::string& to);
// Copies a regular file (links followed for the source), replacing dest through a temporary file. A
// device, pipe or folder as source is refused. A new dest takes the source's permissions, an existing
// one keeps its own.
bool CopyRegularFile(const std::string& source, const std::string& dest);
// Reads a whole file; false when it cannot be read or is longer than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, Int64 maxBytes = 1ll << 30);
// Writes bytes to a temporary file beside the target and renames it over the target (a link is
// resolved to its target first). An existing target keeps its permissions; a new one gets mode.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644);
// Every rename-write refuses (errno EACCES) to replace a target the user may not write, and leaves no
// temporary file behind: the bytes go to an unnamed file that gets a name only for the final rename, and
// a name left by a killed writer (it carries the writer's process id) is removed by the next write into
// that folder. File and folder are flushed to disk around the rename.
//
// The two halves of a rename-write for writers that stream: a fresh temporary file beside target (its
// descriptor, -1 on failure, and its name, empty for an unnamed file), and closing it and renaming it over
// target with the target's permissions (newMode for a new file). A failed publish removes the temporary
// file; DiscardTempFile drops one without publishing.
int OpenTempFileBeside(const std::string& target, std::string& tmpName);
bool PublishTempFile(int fd, const std::string& tmpName, const std::string& target, mode_t newMode);
void DiscardTempFile(int fd, const std::string& tmpName);
// An existing entry the user may not replace: access() refuses writing, or it has no write bit at all
// (root passes access() for any file). Links are followed.
bool IsWriteProtected(const std::string& path);
// What the user is told when a save would replace such a file.
std::string WriteProtectedMessage(const std::string& path);
// Tests: write through named temporary files, as on a file system without unnamed ones.
void UseNamedTempFilesOnly(bool on);
// The path a rename-write should replace: the final target of a chain of links, else the path itself.
std::string ResolveLinkTarget(const std::string& path);

std::optional<Int64> FileSize(const std::string& path);
// Modification time in nanoseconds since 1970 UTC (links followed).
std::optional<Int64> FileMTimeNs(const std::string& path);
