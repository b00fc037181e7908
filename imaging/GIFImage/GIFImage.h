#pragma once
// TGIFImage: the GIF graphic. Loads and saves whole GIF streams, draws one frame or animates through
// painters (GIFPainter.h), converts to and from bitmaps, and travels through the clipboard as "GIF Image"
// beside a bitmap of the first frame.

#include <string>
#include <vector>

#include "imaging/GIFImage/GIFImageBase.h"
#include "platform/core/SyncObjs.h"
#include "platform/core/Threads.h"

class TCanvas;
class TGIFPainter;

class TGIFImage : public TGIFImageBase {
 public:
  TGIFImage();
  ~TGIFImage() override;

  void Assign(TPersistent* source) override;
  // Only the same object.
  bool Equals(const TGraphic* other) const { return other == this; }

  // Raises "Image width/height too small for contained frames" when a frame reaches beyond Value.
  void SetWidth(Integer value) override;
  void SetHeight(Integer value) override;

  HPALETTE GetPalette() const override;
  void SetPalette(HPALETTE value) override;

  // A failed load puts the stream back where it was and keeps what was read.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Data in the "GIF Image" format or CF_BITMAP; an empty block is fetched from the clipboard.
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               HPALETTE palette) override;
  // The composed bitmap through Format / Data / Palette, and the GIF stream placed on the open clipboard.
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) override;

  // One frame directly, or an animation through a painter (into the own bitmap, or onto Canvas with
  // gpoDirectDraw).
  void Draw(TCanvas& canvas, const TRect& rect) override;

  void ClearImage();
  // A frame of this image is appended itself; any other graphic becomes a new frame. Result: its index.
  Integer AddFrame(TPersistent* source);
  bool HasTransparentFrame() const;

  // The image as one bitmap of the logical screen size (the own bitmap); null when empty.
  TBitmap* ComposedBitmap();
  TBitmap* EnsureOwnBitmap();
  // Stops the draw painter, then frees the own bitmap.
  void DropOwnBitmap();

  // Painters. StartPainter gives a suspended asynchronous painter, or runs a synchronous one to its end
  // and gives null. PainterRef, when given, names the painter while it lives.
  TGIFPainter* StartPainter(TGIFPainter** painterRef, TCanvas& canvas, TGIFPaintOptions options,
                            const TRect& rect);
  // Stops every painter and waits (serving main-thread calls) until each thread has ended.
  void StopPainters();
  // Stops the draw painter, waits for it, and frees the own bitmap.
  void HaltDrawPainter();
  void BlitOwnBitmap(TCanvas& canvas, const TRect& rect, TBitmap* bitmap);
  Integer PainterCount();
  TGIFPainter* DrawPainter() const { return drawPainter_; }

  TThreadPriority ThreadPriority = tpNormal;
  // Percent; 0 holds the first frame, a negative speed plays without waiting.
  Integer AnimationSpeed = 100;
  TColor DrawBackgroundColor = clNone;
  // Copied into every new painter; the painter is the Sender.
  TNotifyEvent OnAnimationStart, OnFrameDue, OnFrameShown, OnLoopRestart, OnAnimationEnd;

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  friend class TGIFPainter;
  // Unlinks a painter from this image (under the lock); used by the painter's Detach.
  void ReleasePainter(TGIFPainter* painter);
  // A painter whose step is running further up this thread's stack cannot end before we return: it is
  // stopped and let go of instead of waited for.
  bool LetGoIfInStep(TGIFPainter* painter);

  bool drawing_ = false;
  mutable bool insidePalette_ = false;
  std::vector<TGIFPainter*> painters_;
  TCriticalSection painterLock_;
  std::unique_ptr<TBitmap> ownBitmap_;
  TGIFPainter* drawPainter_ = nullptr;
};

// The number of the "GIF Image" clipboard format (registered on first use).
TClipboardFormat GIFClipboardFormat();
// Unit start: registers the class for "GIF" and the "GIF Image" clipboard format with the picture
// registry, fills the extension registries and reads whether the screen is paletted. Idempotent.
void InitializeGIFUnit();
void FinalizeGIFUnit();
