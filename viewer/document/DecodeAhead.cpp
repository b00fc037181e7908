#include "viewer/document/DecodeAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/ReadCopy.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/document/Loading.h"

namespace {
// Whether the file holds exactly bytes, compared through a small buffer: the step takes no fresh memory
// for a whole copy of the file, whose first touch of every page the first step would otherwise pay.
bool FileHolds(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<UInt64>(st.st_size) == bytes.size();
  char buffer[65536];
  size_t at = 0;
  while (same) {
    // One byte more than is left: a file that grew after the stat is not the same.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, bytes.size() - at + 1));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == bytes.size();
      break;
    }
    const size_t got = static_cast<size_t>(n);
    same = got <= bytes.size() - at && std::memcmp(buffer, bytes.data() + at, got) == 0;
    at += got;
  }
  ::close(fd);
  return same;
}
}  // namespace

TAheadPicture::TAheadPicture() = default;
TAheadPicture::~TAheadPicture() = default;

TDecodeAhead::TDecodeAhead() = default;

TDecodeAhead::~TDecodeAhead() { Drop(); }

void TDecodeAhead::Start(const std::string& path, const std::string& workFolder, int instance,
                         UInt64 budget) {
  {
    std::lock_guard lock(mutex_);
    if (path == path_ && worker_.joinable()) return;
  }
  Drop();
  std::lock_guard lock(mutex_);
  path_ = path;
  worker_ = std::thread(&TDecodeAhead::Run, this, path, workFolder, instance, budget);
}

void TDecodeAhead::Run(std::string path, std::string workFolder, int instance, UInt64 budget) {
  TStamp stamp;
  if (!FileStampOf(path, stamp)) return;
  auto picture = std::make_unique<TAheadPicture>();
  std::string bytes;
  try {
    // The size it declares, before its bytes are read: the budget and the claim are checked again on the
    // copy, which is what is decoded. A progressive file's coefficients are held beside its picture while
    // it decodes: they count too.
    const TJpegFileHeader header = ReadJpegFileHeader(path);
    const UInt64 picture24 = Picture24Bytes(header.Size.cx, header.Size.cy);
    if (picture24 > budget || header.CoefficientBytes > budget - picture24) {
      qCInfo(lcLoad) << QString::fromStdString(path) << "decode ahead: left to the step," << header.Size.cx
                     << "x" << header.Size.cy << "is over the budget";
      return;
    }
    TReadCopy copy(path, workFolder, instance);
    if (copy.Failed() || cancel_.load()) return;
    if (!ReadWholeFile(copy.Path(), bytes) || cancel_.load()) return;
    if (!LoadJpegFile(copy.Path(), picture->Jpeg, picture->Big, &cancel_, budget)) return;
  } catch (const std::exception& e) {
    // The step decodes the file itself and reports what is wrong with it.
    if (!cancel_.load()) qCInfo(lcLoad) << QString::fromStdString(path) << "decode ahead:" << e.what();
    return;
  }
  std::lock_guard lock(mutex_);
  if (cancel_.load() || path != path_) return;
  stamp_ = stamp;
  bytes_ = std::move(bytes);
  picture_ = std::move(picture);
}

std::unique_ptr<TAheadPicture> TDecodeAhead::Take(const std::string& path) {
  std::unique_ptr<TAheadPicture> picture;
  bool same = false;
  {
    std::lock_guard lock(mutex_);
    same = path == path_;
  }
  if (same && worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(mutex_);
    // The file's times can stay the same over a change within their step: its bytes tell.
    TStamp now;
    if (same && picture_ && FileStampOf(path, now) && now == stamp_ && FileHolds(path, bytes_))
      picture = std::move(picture_);
  }
  Drop();
  return picture;
}

void TDecodeAhead::Drop() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  std::lock_guard lock(mutex_);
  path_.clear();
  picture_.reset();
  bytes_.clear();
}

void TDecodeAhead::WaitIdle() {
  if (worker_.joinable()) worker_.join();
}

std::string TDecodeAhead::AheadPath() {
  std::lock_guard lock(mutex_);
  return picture_ ? path_ : std::string();
}
