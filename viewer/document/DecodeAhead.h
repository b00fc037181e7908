#pragma once
// The next picture in the browse direction, decoded on a worker while the current one shows. Only the
// holders' plain pixel data crosses threads; at most one picture is ahead, and a picture is handed out
// only for the path it was decoded from while that file still holds the bytes it was decoded from.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/Pascal.h"
#include "viewer/document/FileStamp.h"

class TBigBitmap;
class TJPEGImage;

// A decoded JPEG as the loader's holders take it: the JPEG holder, or the big image.
struct TAheadPicture {
  TAheadPicture();
  ~TAheadPicture();
  std::unique_ptr<TJPEGImage> Jpeg;
  std::unique_ptr<TBigBitmap> Big;
};

class TDecodeAhead {
 public:
  TDecodeAhead();
  ~TDecodeAhead();
  TDecodeAhead(const TDecodeAhead&) = delete;
  TDecodeAhead& operator=(const TDecodeAhead&) = delete;

  // Starts decoding path (a JPEG file), read through a private copy in workFolder, unless it is the
  // picture ahead already; whatever else was ahead is dropped. A picture that takes more than budget
  // bytes at 24 bits (with the coefficients a progressive file holds while it decodes), or that its file
  // cannot hold, is left to the step: its header is read before anything else.
  void Start(const std::string& path, const std::string& workFolder, int instance, UInt64 budget);
  // The picture of path when it was decoded ahead and the file has not changed since it was read (a
  // worker still on it is waited for: that is the work the step would do); else nothing, and whatever
  // was ahead is dropped.
  std::unique_ptr<TAheadPicture> Take(const std::string& path);
  // Stops the worker and frees the picture ahead.
  void Drop();

  // For tests: waits until the worker is done; the path ahead (empty when none).
  void WaitIdle();
  std::string AheadPath();

 private:
  using TStamp = TFileStamp;
  void Run(std::string path, std::string workFolder, int instance, UInt64 budget);

  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;  // guards what the worker hands back
  std::string path_;
  TStamp stamp_;
  std::string bytes_;  // what the picture was decoded from
  std::unique_ptr<TAheadPicture> picture_;
};
