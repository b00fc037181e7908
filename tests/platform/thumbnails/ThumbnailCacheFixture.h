#pragma once
// A private thumbnail cache for tests: files with a fixed modification time and cache entries written as
// a thumbnailer writes them.

#include <fcntl.h>
#include <sys/stat.h>

#include <QImage>
#include <QString>
#include <string>

#include "platform/core/Files.h"
#include "platform/shell/Thumbnails.h"
#include "tests/support/TestSupport.h"

namespace zktest {

class ThumbnailCache {
 public:
  static constexpr long long kMTime = 1700000000;

  // A file of the given bytes whose modification time is kMTime.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = files_.file(name);
    WriteFile(path, bytes);
    const timespec times[2] = {{kMTime, 0}, {kMTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  // A solid image saved in `format` as a file with modification time kMTime.
  std::string ImageFile(const std::string& name, int w, int h, QColor color, const char* format) {
    const std::string path = files_.file(name);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    img.save(QString::fromStdString(path), format, 100);
    const timespec times[2] = {{kMTime, 0}, {kMTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  // A cache entry for `path` of the size class, as a thumbnailer writes it; uri and mtime can be
  // overridden to make it invalid.
  void Put(const std::string& path, TThumbnailCacheSize size, int w, int h, QColor color,
           std::string uri = {}, std::string mtime = std::to_string(kMTime)) {
    const std::string key = ThumbnailUris(path).front();
    if (uri.empty()) uri = key;
    const std::string cached = ThumbnailCacheFileName(key, size);
    ForceDirectories(ExtractFileDir(cached));
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    img.setText("Thumb::URI", QString::fromStdString(uri));
    if (!mtime.empty()) img.setText("Thumb::MTime", QString::fromStdString(mtime));
    img.save(QString::fromStdString(cached), "PNG");
  }

 private:
  PrivateEnvironment env_;
  TempDir files_;
};

}  // namespace zktest
