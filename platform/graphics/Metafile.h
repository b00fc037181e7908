#pragma once
// TMetafile: Windows metafiles (EMF, and WMF with or without the placeable header) read from their bytes
// and drawn by playing the records onto a canvas, stretched into the destination rectangle.
//
// Size at 96 pixels per inch: EMF from the picture frame (0.01 mm), placeable WMF from its bounding box and
// units per inch, plain WMF from its window extents. A file that fails the structural checks (header,
// record chain, sizes) raises EInvalidGraphic "Metafile is not valid"; drawing never raises for odd
// records, it skips them.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/PixelLimit.h"

class TBitmap;

inline constexpr const char* kInvalidMetafile = "Metafile is not valid";

// Largest picture accepted, in pixels at 96 ppi: the callers allocate a 24-bit bitmap of this size and
// it is drawn through a 32-bit work image, so a quarter of the one pixel limit.
inline constexpr Integer kMaxMetafileSide = 32767;
inline constexpr Int64 kMaxMetafilePixels = zk::kMaxImagePixels / 4;

class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;

  bool GetEmpty() const override { return data_.empty(); }
  Integer GetWidth() const override { return width_; }
  Integer GetHeight() const override { return height_; }
  // Sets the drawing size (and the size in 0.01 mm at 96 ppi), as the class library does.
  void SetWidth(Integer value) override;
  void SetHeight(Integer value) override;

  // A metafile draws only its records; what it does not cover shows the background.
  bool GetTransparent() const override { return true; }

  // True for EMF, false for WMF.
  bool Enhanced() const { return enhanced_; }
  // Picture size in 0.01 mm.
  Integer MMWidth() const { return mmWidth_; }
  Integer MMHeight() const { return mmHeight_; }
  // Units per inch of a placeable WMF (0 otherwise).
  Word Inch() const { return inch_; }

  void Clear();

  // Reads the whole rest of the stream as one metafile.
  void LoadFromStream(TStream& stream) override;
  // Writes the bytes as they were loaded.
  void SaveToStream(TStream& stream) override;

  void Assign(TPersistent* source) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  const std::vector<Byte>& Data() const { return data_; }

 private:
  void LoadFromBytes(std::vector<Byte> bytes);
  // Plays the records into the band of target (target pixels) of a picture drawn into rect over
  // area; false when the header cannot be played.
  bool PlayBand(TBitmap& target, const TRect& rect, const TRect& area, const TRect& band) const;

  std::vector<Byte> data_;  // the whole file (a placeable WMF keeps its 22-byte header)
  bool enhanced_ = false;
  Integer width_ = 0, height_ = 0;
  Integer mmWidth_ = 0, mmHeight_ = 0;
  Word inch_ = 0;
};
