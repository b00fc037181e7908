#pragma once
// Helpers for the image class and painter tests: animations built by code, bitmaps with known tables,
// a fake painter clock and a way to let painter steps run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/graphics/Canvas.h"

namespace gifclass {

using Bytes = std::vector<Byte>;

struct FrameSpec {
  int left, top, w, h;
  Byte fill;             // every pixel
  int disposal = -1;     // -1: no graphic control extension
  int delay = 0;         // in 1/100 s
  int transparent = -1;  // transparent index, -1 for none
};

inline TGIFSubImage* AddFrame(TGIFImage& image, const FrameSpec& s) {
  auto* f = new TGIFSubImage(&image);
  image.Frames().AddItem(f);
  f->ApplyBounds(s.left, s.top, s.w, s.h);
  if (f->Pixels()) std::memset(f->Pixels(), s.fill, static_cast<size_t>(f->PixelsSize()));
  if (s.disposal >= 0 || s.delay > 0 || s.transparent >= 0) {
    auto* gce = new TGIFGraphicControlExtension(f);
    f->Extensions().AddItem(gce);
    gce->SetDisposalMethod(static_cast<Byte>(std::max(s.disposal, 0)));
    gce->SetDelayTime(static_cast<Word>(s.delay));
    if (s.transparent >= 0) {
      gce->SetTransparentFlag(true);
      gce->SetTransparentIndex(static_cast<Byte>(s.transparent));
    }
  }
  return f;
}

// A looping extension of the given count in front of frame 0.
inline void AddLoop(TGIFImage& image, Word count) {
  TGIFSubImage* first = image.Frames().GetFrame(0);
  auto* loop = new TGIFAppExtNSLoop(first);
  loop->SetLoopCount(count);
  first->Extensions().AddItem(loop);
}

inline std::unique_ptr<TGIFImage> Animation(int sw, int sh, const std::vector<TColor>& colors,
                                            const std::vector<FrameSpec>& frames) {
  auto image = std::make_unique<TGIFImage>();
  image->Header().SetWidth(sw);
  image->Header().SetHeight(sh);
  for (TColor c : colors) image->GlobalColorMap().AppendColor(c);
  for (const FrameSpec& f : frames) AddFrame(*image, f);
  return image;
}

// The message of the exception f raises; empty when it raises none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

inline Bytes SaveBytes(TGIFImage& image) {
  TMemoryStream s;
  image.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

inline void LoadBytes(TGIFImage& image, const Bytes& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  image.LoadFromStream(s);
}

// An 8-bit bitmap with `colors` distinct table entries and pixels (3x + 7y) mod colors.
inline std::unique_ptr<TBitmap> Bitmap8(int w, int h, int colors) {
  auto b = std::make_unique<TBitmap>(w, h, pf8bit);
  std::vector<TRGBQuad> table;
  for (int i = 0; i < colors; ++i)
    table.push_back({static_cast<Byte>(i), static_cast<Byte>(255 - i), static_cast<Byte>(i * 7), 0});
  b->SetColorTable(table);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = static_cast<Byte>((3 * x + 7 * y) % colors);
  return b;
}

// The colour of every pixel of a frame, through its table.
inline std::vector<TColor> FrameColors(TGIFSubImage& f) {
  std::vector<TColor> out;
  for (int y = 0; y < f.Height(); ++y)
    for (int x = 0; x < f.Width(); ++x) out.push_back(f.ColorTableInUse().ColorAt(f.PixelAt(x, y)));
  return out;
}

// A bitmap's pixels as one letter per pixel, rows split by '/'; colours not in the key give '?'.
inline std::string Picture(const TBitmap& b, const std::vector<std::pair<char, TColor>>& key) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    if (y) s += '/';
    for (int x = 0; x < b.Width(); ++x) {
      char c = '?';
      for (auto [k, color] : key)
        if (b.GetPixelColor(x, y) == color) c = k;
      s += c;
    }
  }
  return s;
}

// Painter time that moves only when a painter waits or sleeps (or a test moves it).
class FakeClock : public TGIFPainterClock {
 public:
  DWORD Now() override {
    std::lock_guard<std::mutex> g(m_);
    return now_;
  }
  bool Wait(TEvent& event, Cardinal timeoutMs) override {
    {
      std::lock_guard<std::mutex> g(m_);
      waits_.push_back(timeoutMs == INFINITE ? -1 : static_cast<Int64>(timeoutMs));
    }
    if (timeoutMs == INFINITE) return event.WaitFor(INFINITE) == wrSignaled;
    if (event.WaitFor(0) == wrSignaled) return true;
    Advance(timeoutMs);
    return false;
  }
  void Sleep(DWORD ms) override { Advance(ms); }
  void Advance(DWORD ms) {
    std::lock_guard<std::mutex> g(m_);
    now_ += ms;
  }
  std::vector<Int64> Waits() {
    std::lock_guard<std::mutex> g(m_);
    return waits_;
  }

 private:
  std::mutex m_;
  DWORD now_ = 5000;
  std::vector<Int64> waits_;
};

// Installs a fake clock for painters made while it lives. Declare it before the images that use it.
struct FakeClockScope {
  FakeClock clock;
  FakeClockScope() { SetGIFPainterClock(&clock); }
  ~FakeClockScope() { SetGIFPainterClock(nullptr); }
};

// Serves queued painter steps until cond holds; false when it did not within a generous real-time
// safety limit (a hang guard, not a timing check).
inline bool PumpUntil(const std::function<bool()>& cond) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    CheckSynchronize(5);
  }
  return true;
}

// Serves queued calls until none has come for a while (a painter let go of finishes its last steps).
inline void PumpIdle() {
  int quiet = 0;
  while (quiet < 10) quiet = CheckSynchronize(5) ? 0 : quiet + 1;
}

}  // namespace gifclass
