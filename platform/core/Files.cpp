/*
 * Handles paths as plain text with '/' and files through POSIX calls, reporting failed calls by
 * the return value. Writing does not touch the target directly: OpenTempBeside makes a temporary
 * file in the target's folder, the bytes go there, and Publish syncs it and renames it over the
 * target. WriteFileAtomic and CopyRegularFile run that whole sequence, while OpenTempFileBeside,
 * PublishTempFile and DiscardTempFile offer its steps to callers who write by themselves.
 * UseNamedTempFilesOnly sets the one piece of state that the calls share.
 */
#include "platform/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string ExtractFileName(std::string_view path) {
  size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

// The slash goes, except for the root: "/a" gives "/" and "a/b" gives "a".
std::string ExtractFileDir(std::string_view path) {
  size_t p = path.rfind('/');
  if (p == std::string_view::npos) return {};
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

// The dot belongs to the result, "a.tar.gz" gives ".gz", and a name such as ".profile" is all
// extension.
std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t d = name.rfind('.');
  return d == std::string::npos ? std::string() : name.substr(d);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t slash = path.rfind('/');
  size_t d = path.rfind('.');
  std::string base(path);
  // A dot before the last slash belongs to a folder: "/a.b/c" with ".bmp" becomes "/a.b/c.bmp".
  if (d != std::string_view::npos && (slash == std::string_view::npos || d > slash)) base = path.substr(0, d);
  return base + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// Works on the text alone, so a link before ".." is not looked up, and ".." at the root is
// dropped. With /w as the current folder, "a//b/../c/" becomes "/w/a/c/"; an empty path gives the
// current folder.
std::string ExpandFileName(std::string_view path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    char buf[PATH_MAX];
    full = ::getcwd(buf, sizeof buf) ? buf : "/";
    full += '/';
    full += path;
  }
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= full.size()) {
    size_t e = full.find('/', pos);
    if (e == std::string::npos) e = full.size();
    std::string part = full.substr(pos, e - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = e + 1;
  }
  std::string r;
  for (const auto& p : parts) r += "/" + p;
  if (r.empty()) r = "/";
  bool trailing = !path.empty() && path.back() == '/';
  if (trailing && r.back() != '/') r += '/';
  return r;
}

// Follows links and accepts whatever is not a folder, devices and pipes included; a dangling link
// counts as missing.
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the entry itself, so a dangling link counts as present.
bool PathEntryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool CreateDir(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  return ::mkdir(ExcludeTrailingPathDelimiter(path).c_str(), mode) == 0;
}

bool ForceDirectories(const std::string& path, mode_t mode) {
  std::string p = ExcludeTrailingPathDelimiter(path);
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  std::string parent = ExtractFileDir(p);
  if (!parent.empty() && parent != p && !ForceDirectories(parent, mode)) return false;
  // A failed mkdir still counts as success when somebody else made the folder in the meantime.
  return ::mkdir(p.c_str(), mode) == 0 || DirectoryExists(p);
}

bool RemoveDir(const std::string& path) { return ::rmdir(ExcludeTrailingPathDelimiter(path).c_str()) == 0; }

namespace {
// Empties the folder open as dirfd; depth bounds the descriptors held at once.
void RemoveTreeAt(int dirfd, int depth) {
  // From here the stream owns dirfd, and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  // Names are gathered first, so that nothing is removed while readdir is still walking the
  // folder.
  std::vector<std::string> dirs, files;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    // As links are not followed, a link to a folder lands in files and only the link is removed.
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (S_ISDIR(st.st_mode) ? dirs : files).push_back(e->d_name);
  }
  for (const auto& name : dirs) {
    // Below this depth a folder that holds anything stays, and so do all folders above it, which
    // DeleteFolderTree reports as false.
    if (depth < 200) {
      // O_NOFOLLOW makes the open fail if the folder was exchanged for a link after it was listed.
      int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) RemoveTreeAt(sub, depth + 1);
    }
    ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
  }
  for (const auto& name : files) ::unlinkat(dirfd, name.c_str(), 0);
  ::closedir(d);
}
}  // namespace

// The trailing slash has to go, since with it the system would follow a link in spite of
// O_NOFOLLOW. Single failures inside are passed over; the last rmdir tells whether the tree is
// gone, as it fails on a folder that still holds something.
bool DeleteFolderTree(const std::string& path) {
  if (path.empty()) return false;
  std::string p = ExcludeTrailingPathDelimiter(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  RemoveTreeAt(fd, 0);
  return ::rmdir(p.c_str()) == 0;
}

// Entries come in the system's order, unsorted, and describe links themselves. A folder that
// cannot be opened gives the same empty list as an empty one.
std::vector<TDirEntry> ListFolder(const std::string& folder) {
  std::vector<TDirEntry> r;
  int fd = ::open(ExcludeTrailingPathDelimiter(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return r;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return r;
  }
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TDirEntry de;
    de.Name = e->d_name;
    de.IsDir = S_ISDIR(st.st_mode);
    de.IsFile = S_ISREG(st.st_mode);
    de.IsSymlink = S_ISLNK(st.st_mode);
    de.Size = st.st_size;
    de.MTimeNs = static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
    r.push_back(std::move(de));
  }
  ::closedir(d);
  return r;
}

bool DeleteFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The writers resolve links first because rename would replace the link itself. Relative targets
// count from the link's folder: /a/l pointing to b/c gives /a/b/c. The result need not exist, so
// writing through a dangling link creates the file it names; the step limit ends link loops.
std::string ResolveLinkTarget(const std::string& path) {
  std::string p = path;
  for (int i = 0; i < 40; ++i) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return p;
    std::string t(buf, static_cast<size_t>(n));
    p = t[0] == '/' ? t : ExtractFilePath(p) + t;
  }
  return p;
}

bool IsWriteProtected(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // For the superuser access succeeds even without any write bit, so the mode bits are tested as
  // well.
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string WriteProtectedMessage(const std::string& path) {
  return "「" + path + "」は書き込みが禁止されているため保存出来ません。";
}

namespace {
// write may take fewer bytes than asked, so the loop goes on from where it stopped; an
// interrupting signal only repeats the call.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

constexpr std::string_view kTempPrefix = ".zktmp-";
bool gNamedTempFilesOnly = false;

std::string FolderOf(const std::string& target) {
  std::string dir = ExtractFileDir(target);
  return dir.empty() ? "." : dir;
}

// A temporary name carries its writer's process id, so that a later writer can tell a leftover of a
// killed process from a file still being written: ".zktmp-<pid>-<random>-<target name>".
std::string TempNamePrefix(pid_t pid) { return std::string(kTempPrefix) + std::to_string(pid) + "-"; }

// The target's name, cut so that the temporary name stays within the file system's 255 bytes.
std::string TempNameSuffix(const std::string& target) {
  std::string name = ExtractFileName(target);
  // The longest temporary name is then 7 + 10 + 1 + 6 + 1 + 200 = 225 bytes: prefix, process id,
  // dash, random characters, dash and name.
  if (name.size() > 200) name.resize(200);
  return "-" + name;
}

// Removes the temporaries that writers which no longer run left in dir. A name whose process lives, or
// that belongs to another user, or is not a plain file, is left alone.
void RemoveStaleTemporaries(const std::string& dir) {
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return;
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  const pid_t self = ::getpid();
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
    name.remove_prefix(kTempPrefix.size());
    long long pid = 0;
    size_t digits = 0;
    while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
      pid = pid * 10 + (name[digits++] - '0');
    if (digits == 0 || digits >= name.size() || name[digits] != '-' || pid <= 0 || pid > INT_MAX) continue;
    // Another thread of this process may be writing that file at this moment.
    if (static_cast<pid_t>(pid) == self) continue;
    // Signal 0 only asks whether the process exists. ESRCH alone proves that it is gone; EPERM
    // means it lives under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    stale.emplace_back(e->d_name);
  }
  for (const auto& name : stale) ::unlinkat(dirfd, name.c_str(), 0);
  ::closedir(d);
}

// Opens a fresh temporary file beside target: an unnamed one where the file system can, so that a kill
// leaves nothing behind (tmpName is then empty), else a named one. A target the user may not replace is
// refused with EACCES before anything is written.
int OpenTempBeside(const std::string& target, std::string& tmpName) {
  tmpName.clear();
  if (IsWriteProtected(target)) {
    errno = EACCES;
    return -1;
  }
  const std::string dir = FolderOf(target);
  RemoveStaleTemporaries(dir);
  if (!gNamedTempFilesOnly) {
    // The mode stays private until Publish sets the final permissions.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a file system without unnamed files takes the named way; other errors are real.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  const std::string suffix = TempNameSuffix(target);
  std::string tmpl = dir + "/" + TempNamePrefix(::getpid()) + "XXXXXX" + suffix;
  int fd = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd >= 0) tmpName = tmpl;
  return fd;
}

// Gives an unnamed temporary file a fresh temporary name in dir, returned in tmpName.
bool LinkUnnamed(int fd, const std::string& dir, const std::string& target, std::string& tmpName) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  const std::string prefix = dir + "/" + TempNamePrefix(::getpid()), suffix = TempNameSuffix(target);
  // linkat does not overwrite, so a taken name gives EEXIST and another random one is tried; other
  // errors end the search.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (::getentropy(r, sizeof r) != 0) return false;
    std::string name = prefix;
    for (unsigned char c : r) name += kChars[c % (sizeof kChars - 1)];
    name += suffix;
    // Linking by way of /proc needs no privilege; the empty-path form is the second choice, for
    // when /proc is not mounted.
    int rc = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (rc == 0) {
      tmpName = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A rename is sure to survive a crash only once its folder is synced. Failure is ignored, as the
// new file is already in place.
void SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Makes the written temporary file the target: its data on disk, the old target's permissions, a name
// beside the target (for an unnamed file), renamed over the target, and the folder's entry on disk. The
// target is checked again, as the user may have protected it while the file was written.
bool Publish(int fd, std::string tmp, const std::string& target, mode_t newMode) {
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const mode_t mode = exists ? (st.st_mode & 07777) : newMode;
  const std::string dir = FolderOf(target);
  int err = 0;
  // The data must be synced before the rename, or a crash could leave an empty or partial file
  // under the target's name. The first error skips the remaining steps.
  if (IsWriteProtected(target))
    err = EACCES;
  else if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
    err = errno;
  else if (tmp.empty() && !LinkUnnamed(fd, dir, target, tmp))
    err = errno ? errno : EIO;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) == 0) {
    SyncFolder(dir);
    return true;
  }
  if (err == 0) err = errno;
  if (!tmp.empty()) ::unlink(tmp.c_str());
  // Put back because the unlink above may have changed it.
  errno = err;
  return false;
}
}  // namespace

void UseNamedTempFilesOnly(bool on) { gNamedTempFilesOnly = on; }

// After success the caller writes to the descriptor and ends with either PublishTempFile or
// DiscardTempFile, both of which close it. A link must be resolved beforehand with
// ResolveLinkTarget, or the rename replaces it.
int OpenTempFileBeside(const std::string& target, std::string& tmpName) {
  return OpenTempBeside(target, tmpName);
}

bool PublishTempFile(int fd, const std::string& tmpName, const std::string& target, mode_t newMode) {
  return Publish(fd, tmpName, target, newMode);
}

// Restores errno, so that the caller can still report why the write failed; accepts -1 and an
// empty name.
void DiscardTempFile(int fd, const std::string& tmpName) {
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!tmpName.empty()) ::unlink(tmpName.c_str());
  errno = err;
}

// On failure an old target keeps its contents. mode applies only when the target is new.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.empty()) return false;
  std::string target = ResolveLinkTarget(path);
  std::string tmp;
  int fd = OpenTempBeside(target, tmp);
  if (fd < 0) return false;
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    DiscardTempFile(fd, tmp);
    return false;
  }
  return Publish(fd, tmp, target, mode);
}

bool CopyRegularFile(const std::string& source, const std::string& dest) {
  if (source.empty() || dest.empty()) return false;
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the regular-file test then
  // refuses it.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string target = ResolveLinkTarget(dest);
  std::string tmp;
  int out = OpenTempBeside(target, tmp);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (!ok) {
    DiscardTempFile(out, tmp);
    return false;
  }
  // A new file takes the source's permissions, without the set-id and sticky bits.
  return Publish(out, tmp, target, st.st_mode & 0777);
}

// Reads to the end of the file, whatever size fstat gave; when false comes back after a failed
// read, out may hold the part read so far.
bool ReadWholeFile(const std::string& path, std::string& out, Int64 maxBytes) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size > maxBytes)) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {  // a pipe or device could block or never end
    ::close(fd);
    return false;
  }
  // Sized once: growing by doubling would hold the old and the new buffer of a large file at once.
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked again for every block, as the file can grow after fstat.
    if (static_cast<Int64>(out.size()) + n > maxBytes) {
      ::close(fd);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::optional<Int64> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<Int64>(st.st_size);
}

// Follows links, unlike ListFolder, whose MTimeNs for a link is the link's own.
std::optional<Int64> FileMTimeNs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
}
