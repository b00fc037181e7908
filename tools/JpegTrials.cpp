/*
 * Plans how a JPEG preview is decoded for a given zoom, and makes the trials on one worker thread.
 * A request goes into a single pending slot under the mutex; the worker takes it, encodes if
 * asked, stores the bytes, then decodes the preview outside the lock and queues the result to the
 * context object's thread. Finish waits on the same condition variable for the bytes alone, so it
 * may return before their preview is ready.
 */
#include "tools/JpegTrials.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>

#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"

TTrialDecode PlanTrialDecode(const TTrialView& v, const std::function<TSize(Integer)>& reduced) {
  TTrialDecode plan;
  const Extended f = v.Zoom / 100.0L;
  const Int64 scaledW = Trunc(v.PictureWidth * f), scaledH = Trunc(v.PictureHeight * f);
  plan.PreviewWidth = static_cast<Integer>(std::max<Int64>(0, std::min<Int64>(v.AreaWidth, scaledW)));
  plan.PreviewHeight = static_cast<Integer>(std::max<Int64>(0, std::min<Int64>(v.AreaHeight, scaledH)));
  const Integer pw = plan.PreviewWidth, ph = plan.PreviewHeight;
  if (v.Zoom < 100 && scaledW >= 2 && scaledH >= 2) {
    // The smallest reduction that still covers the zoomed picture; the stretch then only reduces.
    for (Integer d : {8, 4, 2, 1}) {
      // At 25 % a 1000 x 800 picture needs 250 x 200: a 1/8 size of 125 x 100 is too small, and
      // 1/4 just covers it. Full size ends the search in any case, without a call to reduced.
      const TSize s = d == 1 ? TSize{v.PictureWidth, v.PictureHeight} : reduced(d);
      if (d == 1 || (s.cx >= scaledW && s.cy >= scaledH)) {
        plan.Denominator = d;
        plan.Region = Rect(0, 0, s.cx, s.cy);
        break;
      }
    }
    plan.Kind = TTrialDecode::Shrink;
    plan.ScaledWidth = static_cast<Integer>(scaledW);
    plan.ScaledHeight = static_cast<Integer>(scaledH);
    plan.WindowX = Div(plan.ScaledWidth - pw, 2) + v.OffsetX;
    plan.WindowY = Div(plan.ScaledHeight - ph, 2) + v.OffsetY;
    return plan;
  }
  if (v.Zoom == 100) {
    const Integer x = Div(v.PictureWidth - pw, 2) + v.OffsetX, y = Div(v.PictureHeight - ph, 2) + v.OffsetY;
    plan.Region = Rect(x, y, x + pw, y + ph);
    plan.Kind = TTrialDecode::Exact;
    return plan;
  }
  // At 200 % a 300-pixel preview shows 150 source pixels, centred in a width of 1000 at 425; an
  // offset of 40 preview pixels moves that by 20. Reductions that leave less than 2 pixels on a
  // side also come here.
  const Integer sw = static_cast<Integer>(Trunc(pw / f)), sh = static_cast<Integer>(Trunc(ph / f));
  const Integer sx = Div(v.PictureWidth - sw, 2) + static_cast<Integer>(Trunc(v.OffsetX / f));
  const Integer sy = Div(v.PictureHeight - sh, 2) + static_cast<Integer>(Trunc(v.OffsetY / f));
  plan.Region = Rect(sx, sy, sx + sw, sy + sh);
  plan.Kind = TTrialDecode::Enlarge;
  return plan;
}

namespace {
// The visible window of the zoomed picture.
void CopyWindow(const TBitmap& zoomed, Integer x, Integer y, Integer w, Integer h, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(w, h);
  // The offset can push the window past the picture, so it is moved back inside; the inner max
  // keeps the upper limit from falling below 0, which clamp does not allow.
  x = std::clamp(x, 0, std::max(0, zoomed.Width() - w));
  y = std::clamp(y, 0, std::max(0, zoomed.Height() - h));
  const Integer n = std::min(w, zoomed.Width() - x);
  for (Integer row = 0; row < h && y + row < zoomed.Height(); ++row)
    std::memcpy(out.ScanLine(row), zoomed.ScanLine(y + row) + 3 * x, static_cast<size_t>(3 * std::max(0, n)));
}

// The preview's pixels of a trial for a view; false when the trial cannot be decoded.
bool MakePixels(const std::vector<Byte>& bytes, TTrialResult& r) {
  try {
    r.Plan =
        PlanTrialDecode(r.View, [&](Integer d) { return JpegScaledSize(bytes.data(), bytes.size(), d); });
    const TTrialDecode& plan = r.Plan;
    // An empty preview is no failure: returning false would make Run drop good bytes.
    if (plan.PreviewWidth <= 0 || plan.PreviewHeight <= 0) return true;
    TBitmap decoded;
    DecodeJpegRegion(bytes.data(), bytes.size(), plan.Denominator, plan.Region, decoded);
    if (plan.Kind == TTrialDecode::Shrink) {
      StretchBitmap(&decoded, plan.ScaledWidth, plan.ScaledHeight);
      CopyWindow(decoded, plan.WindowX, plan.WindowY, plan.PreviewWidth, plan.PreviewHeight, r.Pixels);
    } else {
      r.Pixels.Exchange(decoded);
    }
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

TJpegTrials::TJpegTrials(TBgrRows picture, std::function<void(std::shared_ptr<TTrialResult>)> onResult)
    : picture_(std::move(picture)), onResult_(std::move(onResult)), context_(std::make_unique<QObject>()) {
  worker_ = std::thread([this] { Run(); });
}

TJpegTrials::~TJpegTrials() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joined before the context goes, because the worker posts to it.
  worker_.join();
  // Results still queued for the event loop go with their context.
  context_.reset();
}

// With Encode(80) waiting, Show only swaps its view, while Encode(60) replaces it whole.
void TJpegTrials::Request(const TRequest& r) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A view asked for while an encode waits goes with that encode.
    if (!r.Encode && hasPending_ && pending_.Encode)
      pending_.View = r.View;
    else
      pending_ = r;
    hasPending_ = true;
  }
  changed_.notify_all();
}

void TJpegTrials::Encode(Integer quality, const TTrialView& view) { Request({true, quality, view}); }

void TJpegTrials::Show(const TTrialView& view) { Request({false, 0, view}); }

std::shared_ptr<const std::vector<Byte>> TJpegTrials::Finish(Integer& quality) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Run clears hasPending_ and sets encoding_ under one lock, so a waiter never sees a gap between
  // an encode waiting and one running.
  changed_.wait(lock, [this] { return !(hasPending_ && pending_.Encode) && !encoding_; });
  quality = quality_;
  return encoded_ ? bytes_ : nullptr;
}

void TJpegTrials::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || hasPending_; });
    if (stop_) return;
    const TRequest r = pending_;
    hasPending_ = false;
    encoding_ = r.Encode;
    auto result = std::make_shared<TTrialResult>();
    result->View = r.View;
    result->Bytes = bytes_;
    result->Quality = quality_;
    lock.unlock();

    bool superseded = false;
    if (r.Encode) {
      // Locks the mutex itself, so it may be called only while Run has released it. A waiting Show
      // does not stop an encode.
      auto newer = [this] {
        std::lock_guard<std::mutex> g(mutex_);
        return stop_ || (hasPending_ && pending_.Encode);
      };
      std::shared_ptr<const std::vector<Byte>> made;
      try {
        made = std::make_shared<const std::vector<Byte>>(
            EncodeJpegBgrUntil(picture_, std::max<Integer>(r.Quality, 1), newer));
      } catch (...) {
        made = nullptr;
      }
      // Once true this stays true, since only this thread takes requests; a stopped encode is
      // therefore never stored.
      superseded = newer();
      result->Bytes = made;
      result->Quality = r.Quality;
      result->NewTrial = true;
      // OK needs these bytes, not their preview: from here on they are the trial it writes.
      lock.lock();
      if (!superseded) {
        bytes_ = made;
        quality_ = r.Quality;
        encoded_ = true;
      }
      encoding_ = false;
      changed_.notify_all();
      lock.unlock();
    }
    // A trial whose bytes cannot be read back shows as a failed trial, as a failed encode does.
    if (!superseded && result->Bytes && !MakePixels(*result->Bytes, *result)) result->Bytes = nullptr;

    lock.lock();
    // The lock is held again here, as the wait above needs; the queued call only posts, so
    // onResult_ does not run under it.
    if (superseded || stop_) continue;
    QMetaObject::invokeMethod(
        context_.get(), [this, result] { onResult_(result); }, Qt::QueuedConnection);
  }
}
