/*
 * Decodes slideshow tiles, either at once for the frame being composed or ahead of it on worker
 * threads. Start stores the planned jobs and launches the workers; each claims the next index,
 * decodes and reduces that picture through a private copy, and stores the tile under the mutex.
 * Take waits for one tile, checks that its file is unchanged and moves the picture out. Jobs,
 * options and work folder change only while no worker runs, so workers read them without the
 * mutex; Drop joins the threads before such a change.
 */
#include "viewer/slideshow/SlideAhead.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "common/PmdDocument.h"
#include "common/ReadCopy.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "viewer/slideshow/SlideshowRules.h"

namespace {
// Two workers keep a frame of twelve large JPEGs within a second without taking the machine.
constexpr size_t kWorkers = 2;
// A file whose status changed this recently may change again without its times showing it: its bytes
// are compared as well.
constexpr long long kTimesTellAfterNs = 2'000'000'000;

// Draws a graphic of its own size over a background colour into the bitmap.
void DrawOver(TBitmap& b, TGraphic& g, TColor background) {
  b.SetSize(g.Width(), g.Height());
  // Filled before the draw, so that the background stays wherever the graphic paints nothing.
  if (g.Width() > 0 && g.Height() > 0) FillRectWithColor(&b, 0, 0, g.Width() - 1, g.Height() - 1, background);
  b.Canvas().Draw(0, 0, &g);
}

void SetJpegScale(TJPEGImage& j, Integer denominator) {
  switch (denominator) {
    case 8:
      j.SetScale(jsEighth);
      break;
    case 4:
      j.SetScale(jsQuarter);
      break;
    case 2:
      j.SetScale(jsHalf);
      break;
    // Any other denominator leaves the scale as it stands.
    default:
      break;
  }
}
}  // namespace

TSlideDecode DecodeSlidePicture(const std::string& file, const std::string& ext, Integer tileWidth,
                                Integer tileHeight, const TSlideDecodeOptions& options,
                                bool workerFormatsOnly, TBitmap& b, Integer& fullWidth, Integer& fullHeight) {
  b.SetPixelFormat(pf24bit);
  fullWidth = fullHeight = 0;
  const bool jpeg = ext == ".JPG" || ext == ".JPEG" || ext == ".JPE" || ext == ".JFIF";
  try {
    // A JPEG claimed by a plug-in passes on to the last branch, or to Elsewhere on a worker.
    if (jpeg && !options.PluginClaimsJpeg) {
      try {
        TJPEGImage j;
        j.LoadFromFile(file);
        // Read before the scale is set, since the draw then uses the reduced size. A 4000 x 3000
        // picture placed at 1000 x 750 can be decoded at a quarter, while the full size stays 4000
        // x 3000.
        fullWidth = j.Width();
        fullHeight = j.Height();
        const TSlideRect placed = PlaceSlideImage(fullWidth, fullHeight, tileWidth, tileHeight);
        SetJpegScale(j, SlideJpegScaleDenominator(fullWidth, fullHeight, placed.Width, placed.Height));
        DrawOver(b, j, clBlack);
      } catch (const std::exception&) {
        return TSlideDecode::Thumbnail;
      }
    } else if (ext == ".BMP") {
      try {
        TBitmapEx bmp;
        bmp.LoadFromFile(file);
        DrawOver(b, bmp, clBlack);
      } catch (const std::exception&) {
        return TSlideDecode::Thumbnail;
      }
    } else if (ext == ".PNG" && !options.PluginClaimsPng) {
      if (!LoadBitmapWithGdiplusHandle(file, &b, SwapRedBlue(options.ButtonFace)))
        return TSlideDecode::Failed;
    } else if (workerFormatsOnly) {
      // Stands after the three worker formats, so the branches below run only for the frame's own
      // load.
      return TSlideDecode::Elsewhere;
    } else if (ext == ".GIF") {
      TGIFImage gif;
      gif.LoadFromFile(file);
      if (gif.Empty()) return TSlideDecode::Failed;
      // Without the animate flag the draw paints a still picture.
      gif.DrawOptions = static_cast<TGIFPaintOptions>(gif.DrawOptions & ~gpoAnimate);
      DrawOver(b, gif, clBlack);
    } else if (ext == ".MAG") {
      TMAGImage mag;
      mag.LoadFromFile(file);
      b.Assign(mag.GetBitmap());
    } else if (ext == ".EMF" || (ext == ".WMF" && !options.PluginClaimsWmf)) {
      TMetafile mf;
      mf.LoadFromFile(file);
      DrawOver(b, mf, options.ButtonFace);
    } else if (ext == ".ICO") {
      if (!LoadIconAsBitmap(file, &b, options.ButtonFace)) return TSlideDecode::Failed;
    } else if (ext == ".PMD") {
      TPmdLayers layers{};
      ReadPmdDocument(file, b, layers);
    } else {
      TSPIBitmap picture;
      picture.LoadFromFile(file);
      b.SetSize(picture.Width(), picture.Height());
      BitBlt(b.Canvas().Handle(), 0, 0, picture.Width(), picture.Height(), picture.Canvas().Handle(), 0, 0,
             SRCCOPY);
    }
  } catch (const std::exception&) {
    return TSlideDecode::Failed;
  }
  b.SetPixelFormat(pf24bit);
  // Only the JPEG branch sets the full size; the others decode unreduced, so the bitmap's size is
  // the picture's own.
  if (fullWidth <= 0) {
    fullWidth = b.Width();
    fullHeight = b.Height();
  }
  return b.Empty() ? TSlideDecode::Failed : TSlideDecode::Loaded;
}

TSlideAhead::TSlideAhead() = default;

// A std::thread destroyed while still joinable ends the process, so the workers are joined first.
TSlideAhead::~TSlideAhead() { Drop(); }

bool TSlideAhead::HashOf(const std::string& path, size_t& hash) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  // Compared only within this run; std::hash promises no stable value beyond it.
  hash = std::hash<std::string_view>{}(bytes);
  return true;
}

void TSlideAhead::Start(std::vector<TSlideTileJob> jobs, const std::string& workFolder, Integer instance,
                        const TSlideDecodeOptions& options) {
  Drop();
  if (jobs.empty()) return;
  jobs_ = std::move(jobs);
  tiles_.clear();
  // Every slot exists before the first thread starts, as the vector must not move while workers
  // write into it.
  tiles_.resize(jobs_.size());
  workFolder_ = workFolder;
  instance_ = instance;
  options_ = options;
  next_ = 0;
  for (size_t i = 0; i < std::min(kWorkers, jobs_.size()); ++i)
    workers_.emplace_back(&TSlideAhead::Work, this);
}

void TSlideAhead::Work() {
  for (;;) {
    // Each index goes to one worker. With three jobs and two workers, 0 to 2 are prepared and 3
    // and 4 end the threads.
    const size_t i = next_.fetch_add(1);
    if (i >= jobs_.size() || cancel_.load()) return;
    TTile tile;
    try {
      Prepare(jobs_[i], tile);
    } catch (...) {
      // The frame loads the picture itself and reports what is wrong with it.
      tile = TTile{};
    }
    // Set even when nothing was prepared, because Take waits for it and would otherwise never
    // return.
    tile.Done = true;
    {
      std::lock_guard lock(mutex_);
      tiles_[i] = std::move(tile);
    }
    done_.notify_all();
  }
}

// Each early return leaves Ready false, and the frame then loads the file itself.
void TSlideAhead::Prepare(const TSlideTileJob& job, TTile& tile) {
  const std::string ext = UpperCase(ExtractExtensionW(job.Path));
  const bool jpeg = ext == ".JPG" || ext == ".JPEG" || ext == ".JPE" || ext == ".JFIF";
  if (!(jpeg && !options_.PluginClaimsJpeg) && ext != ".BMP" && !(ext == ".PNG" && !options_.PluginClaimsPng))
    return;
  TStamp stamp;
  // Stamped before the copy is made, so that a change during copying shows up in Take.
  if (!FileStampOf(job.Path, stamp)) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long nowNs = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
  // A file changed at 10.0 s and seen at 11.5 s is later than 9.5 s, so its bytes are hashed; seen
  // at 12.5 s, its stamp alone decides.
  const bool checkBytes = stamp.CTimeNs > nowNs - kTimesTellAfterNs;
  TReadCopy copy(job.Path, workFolder_, instance_);
  if (copy.Failed() || cancel_.load()) return;
  size_t hash = 0;
  // Hashes the copy, the very bytes decoded; Take hashes the file itself against it.
  if (checkBytes && !HashOf(copy.Path(), hash)) return;
  auto picture = std::make_unique<TBitmap>();
  Integer fullWidth = 0, fullHeight = 0;
  if (DecodeSlidePicture(copy.Path(), copy.Extension(), job.Width, job.Height, options_, true, *picture,
                         fullWidth, fullHeight) != TSlideDecode::Loaded)
    return;
  copy.Remove();
  if (cancel_.load()) return;
  // Placed by the full size, not the reduced decode, as the frame does when it composes the tile.
  const TSlideRect placed = PlaceSlideImage(fullWidth, fullHeight, job.Width, job.Height);
  if (placed.Width > 0 && placed.Height > 0) StretchBitmap(picture.get(), placed.Width, placed.Height);
  tile.Ready = true;
  tile.Stamp = stamp;
  tile.CheckBytes = checkBytes;
  tile.BytesHash = hash;
  tile.Picture = std::move(picture);
  tile.FullWidth = fullWidth;
  tile.FullHeight = fullHeight;
}

bool TSlideAhead::Take(size_t index, const std::string& path, Integer width, Integer height, TBitmap& out,
                       Integer& fullWidth, Integer& fullHeight) {
  if (index >= jobs_.size() || jobs_[index].Path != path || jobs_[index].Width != width ||
      jobs_[index].Height != height) {
    Drop();
    return false;
  }
  TTile tile;
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return tiles_[index].Done; });
    // The move empties the slot's picture, so an index is to be taken once per Start.
    tile = std::move(tiles_[index]);
  }
  if (!tile.Ready) return false;
  TStamp now;
  size_t hash = 0;
  // A changed file costs only its own tile; the rest of the plan stays.
  if (!FileStampOf(path, now) || !(now == tile.Stamp) ||
      (tile.CheckBytes && (!HashOf(path, hash) || hash != tile.BytesHash)))
    return false;
  out.Adopt(*tile.Picture);
  fullWidth = tile.FullWidth;
  fullHeight = tile.FullHeight;
  ++taken_;
  return true;
}

void TSlideAhead::Drop() {
  // Raised before the joins and lowered after them, so that no worker misses it. A decode under
  // way is not interrupted: this call waits for it to end.
  cancel_ = true;
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  cancel_ = false;
  jobs_.clear();
  tiles_.clear();
}

void TSlideAhead::WaitIdle() {
  // The joined threads stay in the list, where Drop skips them, and their tiles can still be
  // taken.
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
}
