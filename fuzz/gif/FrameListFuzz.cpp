// Reads a GIF stream (header, frames, trailer) from arbitrary bytes. The first byte chooses options:
// bit 0 renders the frames, bit 1 renders dithered, bit 2 writes the image and reads it back, bit 3
// sorts the colour tables by use, bit 4 paints frame 0 tiled through its mask, bit 5 plays the animation
// once (synchronously, every disposal, with time standing still), bit 6 copies the image, composes its
// bitmap and imports that bitmap as a frame.
#include <cstddef>
#include <cstdint>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/graphics/Canvas.h"

namespace {

using FuzzImage = TGIFImage;

// Painter time that moves only by what is slept: waits and sleeps return at once.
class InstantClock : public TGIFPainterClock {
 public:
  DWORD Now() override { return now_; }
  bool Wait(TEvent&, Cardinal) override { return false; }
  void Sleep(DWORD ms) override { now_ += ms; }

 private:
  DWORD now_ = 0;
};

constexpr Int64 kRenderLimit = 1 << 20;  // pixels per frame worth rendering here

void Exercise(FuzzImage& image, uint8_t options) {
  if (options & 8) {
    image.GlobalColorMap().SortTable();
    for (Integer i = 0; i < image.Frames().GetItemCount(); ++i)
      image.Frames().GetFrame(i)->ColorMap().SortTable();
  }
  if (options & 3) {
    image.DrawOptions = (options & 2) ? gpoDither | gpoTransparent : gpoTransparent;
    for (Integer i = 0; i < image.Frames().GetItemCount(); ++i) {
      TGIFSubImage* f = image.Frames().GetFrame(i);
      if (Int64{f->Width()} * f->Height() <= kRenderLimit) {
        f->RenderedBitmap();
        f->EnsureMask();
      }
    }
  }
  if ((options & 16) && image.Frames().GetItemCount() > 0) {
    TGIFSubImage* f = image.Frames().GetFrame(0);
    if (Int64{f->Width()} * f->Height() <= kRenderLimit) {
      TBitmap target(64, 48, pf24bit);
      f->PaintFrame(target.Canvas(), {0, 0, 64, 48}, true, true);
      f->PaintFrame(target.Canvas(), {0, 0, 61, 45}, true, false);
    }
  }
  bool small = image.Frames().GetItemCount() > 0;
  for (Integer i = 0; i < image.Frames().GetItemCount(); ++i) {
    TGIFSubImage* f = image.Frames().GetFrame(i);
    small = small && Int64{f->Width()} * f->Height() <= kRenderLimit;
  }
  if ((options & 32) && small) {
    static InstantClock clock;
    SetGIFPainterClock(&clock);
    image.DrawOptions = gpoAnimate | gpoLoop | gpoDirectDraw | gpoTransparent |
                        ((options & 128) ? gpoTile : 0) | ((options & 64) ? gpoClearOnLoop : 0);
    image.OnLoopRestart = [](TObject* p) { static_cast<TGIFPainter*>(p)->Stop(); };
    TBitmap target(64, 48, pf24bit);
    image.Draw(target.Canvas(), {0, 0, 64, 48});
  }
  if ((options & 64) && small && Int64{image.Width()} * image.Height() <= kRenderLimit) {
    TGIFImage copy;
    copy.Assign(&image);
    TBitmap composed;
    composed.Assign(&copy);
    TGIFImage reimported;
    reimported.Assign(&composed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  FuzzImage image;
  try {
    TReadOnlyMemoryStream s(data + 1, static_cast<Int64>(size - 1));
    image.LoadFromStream(s);
  } catch (const Exception&) {
    // A refusal is a valid outcome; what was read stays and is exercised below.
  }
  try {
    Exercise(image, options);
    Int64 pixels = 0;
    for (Integer i = 0; i < image.Frames().GetItemCount(); ++i)
      pixels += image.Frames().GetFrame(i)->PixelsSize();
    if ((options & 4) && image.Frames().GetItemCount() > 0 && pixels <= 4 * kRenderLimit) {
      TMemoryStream out;
      image.SaveToStream(out);
      FuzzImage again;
      out.SetPosition(0);
      again.LoadFromStream(out);
    }
  } catch (const Exception&) {
  }
  return 0;
}
