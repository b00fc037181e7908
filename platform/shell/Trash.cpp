// The freedesktop.org trash layout: a file on the home file system goes to
// $XDG_DATA_HOME/Trash, one on another file system to its top directory's .Trash/<uid> (when that is a
// real sticky folder) or .Trash-<uid>. The info file is created exclusively first, then the file is
// renamed into files/; a rename never crosses file systems, so a file is moved whole or not at all.
#include "platform/shell/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Files.h"
#include "platform/core/PathText.h"
#include "platform/core/Paths.h"

Q_LOGGING_CATEGORY(lcTrash, "zelkor.trash")

namespace {
bool StatDev(const std::string& path, dev_t& dev) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  return true;
}

// The nearest existing folder at or above path.
std::string ExistingAncestor(std::string path) {
  while (!path.empty() && path != "/" && !DirectoryExists(path)) path = ExtractFileDir(path);
  return path.empty() ? "/" : path;
}

// The mount point holding folder: the highest ancestor on the same device.
std::string TopDirectory(const std::string& folder, dev_t dev) {
  std::string top = folder;
  while (top != "/") {
    const std::string up = ExtractFileDir(top);
    dev_t d;
    if (!StatDev(up, d) || d != dev) break;
    top = up;
  }
  return top;
}

// A trash folder of ours: a real folder (not a link) with files/ and info/ made when missing.
bool PrepareTrash(const std::string& trash) {
  for (const std::string& dir : {trash, trash + "/files", trash + "/info"}) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) return false;
      if (::lstat(dir.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  }
  return true;
}

// The trash for a file, and the folder its info file's Path is relative to (empty: absolute paths).
bool TrashFor(const std::string& absolute, std::string& trash, std::string& relativeTo) {
  dev_t fileDev, homeDev;
  if (!StatDev(ExtractFileDir(absolute), fileDev)) return false;
  const std::string dataHome = DataHome();
  if (!dataHome.empty() && dataHome[0] == '/' && StatDev(ExistingAncestor(dataHome), homeDev) &&
      homeDev == fileDev) {
    ForceDirectories(dataHome);
    trash = ExcludeTrailingPathDelimiter(dataHome) + "/Trash";
    relativeTo.clear();
    return PrepareTrash(trash);
  }
  const std::string top = TopDirectory(ExtractFileDir(absolute), fileDev);
  const std::string base = top == "/" ? std::string() : top;
  const std::string uid = std::to_string(::geteuid());
  relativeTo = top;
  struct stat st;
  const std::string shared = base + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    trash = shared + "/" + uid;
    if (PrepareTrash(trash)) return true;
  }
  trash = base + "/.Trash-" + uid;
  return PrepareTrash(trash);
}

std::string InfoText(const std::string& absolute, const std::string& relativeTo) {
  std::string path = absolute;
  if (!relativeTo.empty() && relativeTo != "/" &&
      path.compare(0, relativeTo.size() + 1, relativeTo + "/") == 0)
    path = path.substr(relativeTo.size() + 1);
  const QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
  const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  return "[Trash Info]\nPath=" + encoded.toStdString() + "\nDeletionDate=" + when.toStdString() + "\n";
}

constexpr std::string_view kInfoExt = ".trashinfo";

// The longest name of a folder's file system (255 where it does not say).
size_t NameLimit(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}
}  // namespace

std::string TrashEntryName(const std::string& name, int n, size_t nameLimit) {
  if (n == 1 && name.size() + kInfoExt.size() <= nameLimit) return name;
  std::string stem = ChangeFileExt(name, ""), ext = ExtractFileExt(name);
  std::string suffix = "." + std::to_string(n) + ext;
  if (suffix.size() + kInfoExt.size() >= nameLimit) {
    stem = name;
    suffix = "." + std::to_string(n);
  }
  // Too long with its info file's extension: the stem gives way, at a character's boundary.
  const size_t room =
      nameLimit > suffix.size() + kInfoExt.size() ? nameLimit - suffix.size() - kInfoExt.size() : 0;
  size_t keep = 0;
  while (keep < stem.size()) {
    char32_t cp;
    const size_t len = std::max<size_t>(Utf8SequenceAt(stem, keep, cp), 1);
    if (keep + len > room) break;
    keep += len;
  }
  return stem.substr(0, keep) + suffix;
}

bool MoveToTrash(const std::string& path) {
  if (path.empty()) return false;
  const std::string absolute = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  struct stat st;
  if (::lstat(absolute.c_str(), &st) != 0) return false;
  std::string trash, relativeTo;
  if (!TrashFor(absolute, trash, relativeTo)) {
    qCWarning(lcTrash) << "no usable trash for" << QString::fromStdString(absolute);
    return false;
  }
  const std::string name = ExtractFileName(absolute);
  const std::string info = InfoText(absolute, relativeTo);
  const size_t limit = NameLimit(trash + "/info");
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = TrashEntryName(name, n, limit);
    const std::string infoFile = trash + "/info/" + entry + ".trashinfo";
    const int fd = ::open(infoFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      qCWarning(lcTrash) << "cannot write" << QString::fromStdString(infoFile) << std::strerror(errno);
      return false;
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const bool closed = ::close(fd) == 0;
    const std::string target = trash + "/files/" + entry;
    struct stat existing;
    if (written && closed && ::lstat(target.c_str(), &existing) != 0 &&
        ::rename(absolute.c_str(), target.c_str()) == 0)
      return true;
    const int err = errno;
    ::unlink(infoFile.c_str());
    if (written && closed && ::lstat(target.c_str(), &existing) == 0) continue;  // a stray file of that name
    qCWarning(lcTrash) << "cannot move" << QString::fromStdString(absolute) << std::strerror(err);
    return false;
  }
  return false;
}

std::vector<std::string> MoveFilesToTrash(const std::vector<std::string>& paths) {
  std::vector<std::string> failed;
  for (const auto& p : paths)
    if (!MoveToTrash(p)) failed.push_back(p);
  return failed;
}
