#pragma once
// A slideshow tile's picture as the frame shows it, and the pictures of the next frame prepared on
// workers while the current one shows. The show's own draw stays on the GUI thread; the workers only
// decode and reduce the images a copy of that draw names, and a prepared picture is handed out only for
// the tile and file it was made for, while that file still holds what was decoded.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "viewer/document/FileStamp.h"

class TBitmap;

struct TSlideDecodeOptions {
  bool PluginClaimsJpeg = false, PluginClaimsPng = false, PluginClaimsWmf = false;
  TColor ButtonFace = clWhite;
};

enum class TSlideDecode {
  Loaded,     // b holds the picture
  Failed,     // the file cannot be shown
  Thumbnail,  // the shell thumbnail stands in for it
  Elsewhere,  // not a format a worker decodes
};

// Decodes the private copy `file` (ext: its upper-cased extension) into b, 24 bits per pixel, for a tile
// of the given size: a JPEG at the smallest libjpeg scale that still covers its placed size. fullWidth
// and fullHeight: the picture's own size (b may hold a reduced decode). With workerFormatsOnly, only
// JPEG, BMP and PNG are decoded (their code is plain pixel work) and anything else gives Elsewhere.
TSlideDecode DecodeSlidePicture(const std::string& file, const std::string& ext, Integer tileWidth,
                                Integer tileHeight, const TSlideDecodeOptions& options,
                                bool workerFormatsOnly, TBitmap& b, Integer& fullWidth, Integer& fullHeight);

// One tile of the planned frame: the image drawn for it and the tile's size.
struct TSlideTileJob {
  std::string Path;
  Integer Width = 0, Height = 0;
};

class TSlideAhead {
 public:
  TSlideAhead();
  ~TSlideAhead();
  TSlideAhead(const TSlideAhead&) = delete;
  TSlideAhead& operator=(const TSlideAhead&) = delete;

  // Drops what was prepared and starts preparing the planned tiles, each read through a private copy in
  // workFolder.
  void Start(std::vector<TSlideTileJob> jobs, const std::string& workFolder, Integer instance,
             const TSlideDecodeOptions& options);
  // Tile `index` of the frame being composed: when it was planned with this path and size and its file
  // is unchanged, the picture scaled to its placed size goes into out (a worker still on it is waited
  // for: that is the work the frame would do) with the picture's own size. Otherwise false, and the
  // rest of the plan is dropped: the show has left it.
  bool Take(size_t index, const std::string& path, Integer width, Integer height, TBitmap& out,
            Integer& fullWidth, Integer& fullHeight);
  // Stops the workers and frees what they prepared.
  void Drop();

  // For tests: waits until the workers are done; how many tiles were handed out since construction.
  void WaitIdle();
  size_t Taken() const { return taken_; }

 private:
  using TStamp = TFileStamp;
  struct TTile {
    bool Done = false, Ready = false;
    TStamp Stamp;
    bool CheckBytes = false;  // changed too recently for its times to tell a later change
    size_t BytesHash = 0;
    std::unique_ptr<TBitmap> Picture;
    Integer FullWidth = 0, FullHeight = 0;
  };
  static bool HashOf(const std::string& path, size_t& hash);
  void Work();
  void Prepare(const TSlideTileJob& job, TTile& tile);

  std::vector<std::thread> workers_;
  std::atomic<bool> cancel_{false};
  std::atomic<size_t> next_{0};
  std::vector<TSlideTileJob> jobs_;
  std::string workFolder_;
  Integer instance_ = 0;
  TSlideDecodeOptions options_;
  std::mutex mutex_;  // guards tiles_ while workers run
  std::condition_variable done_;
  std::vector<TTile> tiles_;
  size_t taken_ = 0;
};
