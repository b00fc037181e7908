#pragma once
// One frame of a GIF: image descriptor, local colour table, the extensions in front of it, its pixels
// (one colour index per byte), and the bitmap and transparency mask rendered from them.

#include <memory>
#include <vector>

#include "imaging/GIFImage/GIFItems.h"
#include "platform/graphics/Canvas.h"

class TGIFExtensionList;
class TGIFGraphicControlExtension;

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImageBase* image);
  ~TGIFSubImage() override;

  TGIFVersion RequiredVersion() const override;
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  // Fills the frame from another frame, a bitmap of any format, an icon, a metafile, any other graphic
  // or a picture. Deeper bitmaps are colour-reduced by the image's settings first.
  void Assign(TPersistent* source) override;
  // Pixels whose mask byte (8-bit rows) is not 0 become a new transparent colour.
  void ImportTransparency(TBitmap& mask);

  // Storage.
  void ClearFrame();
  bool IsBlank() const;
  void AllocPixels();
  void FreePixels();
  void RequirePixels();
  Byte* Pixels() { return pixels_.empty() ? nullptr : pixels_.data(); }
  const Byte* Pixels() const { return pixels_.empty() ? nullptr : pixels_.data(); }
  Int64 PixelsSize() const { return static_cast<Int64>(pixels_.size()); }
  Byte PixelAt(Integer x, Integer y);
  Byte* RowAddress(Integer y);

  // Which: 1 left, 2 top, 3 width, 4 height.
  Integer BoundValue(Integer which) const;
  void SetBoundValue(Integer which, Integer value);
  void ApplyBounds(Integer left, Integer top, Integer width, Integer height);
  Integer Left() const { return descriptor_[1] | (descriptor_[2] << 8); }
  Integer Top() const { return descriptor_[3] | (descriptor_[4] << 8); }
  Integer Width() const { return descriptor_[5] | (descriptor_[6] << 8); }
  Integer Height() const { return descriptor_[7] | (descriptor_[8] << 8); }
  TRect FrameRect() const { return {Left(), Top(), Left() + Width(), Top() + Height()}; }

  // The 10 image descriptor bytes as the file holds them.
  Byte* Descriptor() { return descriptor_; }
  const Byte* Descriptor() const { return descriptor_; }
  Byte Flags() const { return descriptor_[9]; }
  void SetFlags(Byte value) { descriptor_[9] = value; }
  bool IsInterlaced() const { return (descriptor_[9] & 0x40) != 0; }
  void SetInterlaced(bool value);
  void BuildFlags();

  TGIFLocalColorMap& ColorMap() { return *colorMap_; }
  TGIFColorMap& ColorTableInUse();
  Integer ColorBits() const { return colorMap_->ColorBits(); }
  Integer ResolutionBits() const { return ColorBits() - 1; }

  TGIFExtensionList& Extensions() { return *extensions_; }
  const TGIFExtensionList& Extensions() const { return *extensions_; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }
  void SetControlExtension(TGIFGraphicControlExtension* value) { controlExtension_ = value; }

  // Palette of the frame (owned by the frame, the image or the rendered bitmap; never the caller's).
  HPALETTE FramePalette();
  void ReplacePalette(HPALETTE palette);

  // Rendering; the frame owns the bitmap and the mask (a pf1bit bitmap, bit 1 = transparent pixel).
  TBitmap* RenderedBitmap();
  bool EnsureMask();
  TBitmap* CreateFrameBitmap();
  void DropBitmap();
  void DropMask();
  bool BitmapExists() const { return bitmap_ != nullptr; }
  TBitmap* Mask() const { return mask_.get(); }

  TRect FrameDestRect(const TRect& rect) const;
  void PaintFrame(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);
  void PaintStretched(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void RenderDirect(TBitmap& bitmap);
  void RenderDithered(TBitmap& bitmap);
  void ReportRenderRow(Integer row);
  void AssignFrame(const TGIFSubImage& source);
  void ImportBitmap(TBitmap& source);
  void ImportGraphic(TGraphic& source);
  void ImportRows(TBitmap& bitmap, TPixelFormat pf);
  void ReportConvertRow(Integer row);
  void CheckFrameSize(Integer width, Integer height) const;

  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TBitmap> mask_;
  bool needMask_ = true;
  HPALETTE palette_ = nullptr;
  TPixelStore pixels_;  // zero when new, without writing zeros: the decoder writes them all
  std::unique_ptr<TGIFLocalColorMap> colorMap_;
  Byte descriptor_[10] = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::unique_ptr<TGIFExtensionList> extensions_;
  bool transparent_ = false;
  TGIFGraphicControlExtension* controlExtension_ = nullptr;
};

// Copies the source into the destination scaled; destination pixels under mask bit 1 stay unchanged.
// The mask is addressed at the source coordinates.
bool MaskedStretchBlt(TCanvas& dest, Integer destX, Integer destY, Integer destWidth, Integer destHeight,
                      TBitmap& source, Integer srcX, Integer srcY, Integer srcWidth, Integer srcHeight,
                      TBitmap& mask, Integer maskX, Integer maskY);
