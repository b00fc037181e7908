#pragma once
// TIcon: ICO files with BMP entries (colour bits and AND mask) and PNG entries. The shown image is the
// largest entry, the deepest of equal size; it draws as the system draws icons: pixels with alpha blend
// over the canvas, otherwise the AND mask keeps the canvas and the colour bits are XORed on.

#include <vector>

#include "platform/graphics/Bitmap.h"

struct TIconEntry {
  Integer width = 0, height = 0;  // of the decoded image
  Word bitCount = 0;              // 32 for PNG entries
  bool png = false;
  std::vector<Byte> data;  // the entry's bytes as stored in the file
};

class TIcon : public TGraphic {
 public:
  TIcon();
  ~TIcon() override;

  bool GetEmpty() const override { return entries_.empty(); }
  Integer GetWidth() const override { return image_.Width(); }
  Integer GetHeight() const override { return image_.Height(); }
  // Icons keep their size: EInvalidGraphicOperation "Cannot change the size of an icon".
  void SetWidth(Integer value) override;
  void SetHeight(Integer value) override;

  // EInvalidGraphic "Icon image is not valid" for anything that is not an icon file.
  void LoadFromStream(TStream& stream) override;
  // Writes the icon file as loaded; nothing for an empty icon.
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  void Assign(TPersistent* source) override;

  const std::vector<TIconEntry>& Entries() const { return entries_; }
  int CurrentEntry() const { return current_; }
  void SetCurrentEntry(int index);
  // The shown image: 32-bit pixels (blue, green, red, alpha) and the AND mask (pf1bit, 1 = keep the
  // background). HasAlpha tells whether the alpha bytes are used.
  const TBitmap& Image() const { return image_; }
  const TBitmap& Mask() const { return mask_; }
  bool HasAlpha() const { return hasAlpha_; }

 private:
  void Decode(int index);
  std::vector<TIconEntry> entries_;
  std::vector<Byte> file_;
  int current_ = -1;
  TBitmap image_, mask_;
  bool hasAlpha_ = false;
};
