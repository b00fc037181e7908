#pragma once
// The JPEG dialog's trial encodes on a worker thread. The newest request wins: one that has not begun
// is replaced, and an encode still running stops when a newer quality is asked for. The worker reads
// the picture's rows (which nobody changes while trials run; they may be the viewer's own, lent) and
// hands back plain pixels; the GUI thread hears of each result through its event loop.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"

// What the preview shows: the engine's zoom, area and view offset over a picture of this size.
struct TTrialView {
  Integer PictureWidth = 0, PictureHeight = 0;
  Integer Zoom = 100, AreaWidth = 0, AreaHeight = 0, OffsetX = 0, OffsetY = 0;
  bool operator==(const TTrialView&) const = default;
};

// How a view is made from a trial: the decoder's reduction and the part of the reduced picture it
// decodes; then either the whole reduced picture stretched to the zoomed size (Shrink) and the visible
// window taken from it, or the decoded part as it is (100 %), or stretched nearest-pixel (above 100 %).
struct TTrialDecode {
  Integer Denominator = 1;
  TRect Region{};
  enum TKind { Exact, Shrink, Enlarge } Kind = Exact;
  Integer ScaledWidth = 0, ScaledHeight = 0;  // Shrink: the zoomed picture's size
  Integer PreviewWidth = 0, PreviewHeight = 0;
  Integer WindowX = 0, WindowY = 0;  // Shrink: where the window lies in the zoomed picture
};
// reduced(d) gives the picture's size as the decoder reduces it by 1/d.
TTrialDecode PlanTrialDecode(const TTrialView& v, const std::function<TSize(Integer)>& reduced);

struct TTrialResult {
  Integer Quality = 0;
  std::shared_ptr<const std::vector<Byte>> Bytes;  // null when the encode failed
  TTrialView View;
  TTrialDecode Plan;
  TBitmap Pixels;         // Exact and Shrink: the preview itself; Enlarge: the region to stretch
  bool NewTrial = false;  // an encode made these bytes (not only a new view of them)
};

class TJpegTrials {
 public:
  // picture: unchanged and readable until this object is gone. onResult runs on the thread that creates
  // this object.
  TJpegTrials(TBgrRows picture, std::function<void(std::shared_ptr<TTrialResult>)> onResult);
  ~TJpegTrials();
  TJpegTrials(const TJpegTrials&) = delete;
  TJpegTrials& operator=(const TJpegTrials&) = delete;

  void Encode(Integer quality, const TTrialView& view);
  // A new view of the last trial; no encode.
  void Show(const TTrialView& view);
  // Waits until every encode asked for is done (not their previews); the newest trial's bytes (null when
  // its encode failed or none ran) and its quality.
  std::shared_ptr<const std::vector<Byte>> Finish(Integer& quality);

 private:
  struct TRequest {
    bool Encode = false;
    Integer Quality = 0;
    TTrialView View;
  };
  void Run();
  void Request(const TRequest& r);

  const TBgrRows picture_;
  std::function<void(std::shared_ptr<TTrialResult>)> onResult_;
  std::unique_ptr<QObject> context_;  // queued results die with it
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hasPending_ = false, encoding_ = false, stop_ = false;
  TRequest pending_;
  std::shared_ptr<const std::vector<Byte>> bytes_;
  Integer quality_ = 0;
  bool encoded_ = false;
  std::thread worker_;
};
