// Reads a GIF stream (header, frames, trailer) from arbitrary bytes. The first byte chooses options:
// bit 0 renders the frames, bit 1 renders dithered, bit 2 writes the image and reads it back, bit 3
// sorts the colour tables by use, bit 4 paints frame 0 tiled through its mask.
#include <cstddef>
#include <cstdint>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"

namespace {

class FuzzImage : public TGIFImageBase {
 public:
  void Draw(TCanvas&, const TRect&) override {}
  void SetWidth(Integer v) override { Header().SetWidth(v); }
  void SetHeight(Integer v) override { Header().SetHeight(v); }
  void LoadFromStream(TStream& s) override {
    Header().ReadFromStream(s);
    Frames().ReadFromStream(s, this);
    TGIFTrailer(this).ReadFromStream(s);
  }
  void SaveToStream(TStream& s) override {
    Header().WriteToStream(s);
    Frames().WriteToStream(s);
    TGIFTrailer(this).WriteToStream(s);
  }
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
