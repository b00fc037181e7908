#include "viewer/document/DecodeAhead.h"

#include <sys/stat.h>

#include "common/ReadCopy.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/document/Loading.h"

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
    // copy, which is what is decoded.
    const TSize size = JpegFileSize(path);
    if (Picture24Bytes(size.cx, size.cy) > budget) {
      qCInfo(lcLoad) << QString::fromStdString(path) << "decode ahead: left to the step," << size.cx << "x"
                     << size.cy << "is over the budget";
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
    std::string bytes;
    if (same && picture_ && FileStampOf(path, now) && now == stamp_ && ReadWholeFile(path, bytes) &&
        bytes == bytes_)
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
