/*
 * Finds the applications that declare a MIME type and turns an entry's Exec line into an argument
 * vector for one file. ApplicationsForMimeType walks the data folders in order of priority, has
 * ReadDesktopEntry parse what it finds there and keeps the entries that list the type.
 * ExecArguments first splits the line with SplitExec and only then fills in the field codes, so
 * spaces or quotes in a file name cannot create further arguments.
 */
#include "platform/shell/DesktopEntries.h"

#include <QDir>
#include <QMimeDatabase>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/core/Files.h"
#include "platform/core/PathText.h"

namespace {
std::vector<std::string> DataFolders() {
  std::vector<std::string> out;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* h = std::getenv("HOME");
  // An empty variable counts as unset. The user's folder must come first, because the first entry
  // with an Id wins.
  if (home && *home)
    out.push_back(home);
  else if (h && *h)
    out.push_back(std::string(h) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::string d;
  while (std::getline(list, d, ':'))
    if (!d.empty()) out.push_back(d);
  return out;
}

// The value of a key in the [Desktop Entry] group, with the general escapes undone.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept. An unknown escape loses only
    // its backslash: "\;" becomes ";".
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  // For a lone "\r", b is 0 and e is npos, so the length wraps to 0 and the result is still empty.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
}  // namespace

std::string MimeTypeOfFile(const std::string& path) {
  static const QMimeDatabase db;
  return db.mimeTypeForFile(QString::fromStdString(path)).name().toStdString();
}

bool ReadDesktopEntry(const std::string& path, TDesktopEntry& e) {
  std::string text;
  if (!ReadWholeFile(path, text, 1 << 20)) return false;
  std::stringstream lines(text);
  std::string line;
  bool inEntry = false, application = false, hidden = false;
  // Cleared only after the file was read, so a failed read leaves the caller's entry as it was.
  e = {};
  e.Path = path;
  e.Id = ExtractFileName(path);
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as those of desktop actions, have a Name and Exec of their own that
      // must not overwrite the main ones.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The whole key is compared below, so a translated "Name[ja]" is not taken for "Name".
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "Type") application = value == "Application";
    if (key == "Name") e.Name = Unescape(value);
    if (key == "Exec") e.Exec = Unescape(value);
    if (key == "Icon") e.Icon = Unescape(value);
    // Either key hides the entry, and a later "false" does not undo an earlier "true".
    if (key == "Hidden" || key == "NoDisplay") hidden = hidden || value == "true";
    if (key == "MimeType") {
      std::stringstream types(value);
      std::string t;
      while (std::getline(types, t, ';'))
        if (!t.empty()) e.MimeTypes.push_back(t);
    }
  }
  return application && !hidden && !e.Exec.empty();
}

std::vector<TDesktopEntry> ApplicationsForMimeType(const std::string& mimeType) {
  std::vector<TDesktopEntry> out;
  std::set<std::string> seen;
  for (const std::string& base : DataFolders()) {
    QDir dir(QString::fromStdString(base + "/applications"));
    for (const QString& name : dir.entryList({"*.desktop"}, QDir::Files, QDir::Name)) {
      const std::string id = name.toStdString();
      // The Id is recorded before the entry is read, so a hidden entry in the user's folder also
      // masks the system's entry of that name.
      if (!seen.insert(id).second) continue;
      TDesktopEntry e;
      if (!ReadDesktopEntry(dir.filePath(name).toStdString(), e)) continue;
      if (std::find(e.MimeTypes.begin(), e.MimeTypes.end(), mimeType) != e.MimeTypes.end()) out.push_back(e);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const TDesktopEntry& a, const TDesktopEntry& b) { return a.Name < b.Name; });
  return out;
}

std::vector<std::string> SplitExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  // inArg is kept apart from cur so that a quoted empty string still yields an argument.
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      // Inside quotes a backslash escapes only these four characters; before others it stays in
      // the text.
      if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        cur += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else if (c == '"') {
      // A quote may open in the middle of an argument: a"b c"d gives the single argument ab cd.
      quoted = inArg = true;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (quoted) return {};
  if (inArg) args.push_back(cur);
  return args;
}

std::vector<std::string> ExecArguments(const TDesktopEntry& e, const std::string& file) {
  const std::string uri = FileUriOfPath(file);
  std::vector<std::string> out;
  for (const std::string& arg : SplitExec(e.Exec)) {
    // Handled before the other codes because it yields two arguments, or none without an icon.
    if (arg == "%i") {
      if (!e.Icon.empty()) {
        out.push_back("--icon");
        out.push_back(e.Icon);
      }
      continue;
    }
    std::string a;
    bool drop = false;
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] != '%' || i + 1 == arg.size()) {
        a += arg[i];
        continue;
      }
      switch (arg[++i]) {
        case 'f':
        case 'F':
          // Inserted in place, so "--file=%f" with "/a b.png" stays the one argument "--file=/a
          // b.png".
          a += file;
          break;
        case 'u':
        case 'U':
          a += uri;
          break;
        case 'c':
          a += e.Name;
          break;
        case 'k':
          a += e.Path;
          break;
        case '%':
          a += '%';
          break;
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
          // An argument that is nothing but the code disappears; in a longer one only the code is
          // removed, so "x%d" gives "x".
          drop = arg.size() == 2;
          break;
        default:
          break;  // unknown codes are removed
      }
    }
    if (!drop) out.push_back(a);
  }
  return out;
}
