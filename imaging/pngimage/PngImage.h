#pragma once
// TPNGObject: the PNG picture class. It holds a PNG file as its list of chunks; the header chunk owns
// the decoded image, which the class draws with its transparency, converts to and from TBitmap and
// writes back as PNG.

#include <array>
#include <functional>
#include <memory>

#include "imaging/pngimage/PngChunks.h"
#include "imaging/pngimage/PngCodec.h"
#include "platform/graphics/Graphic.h"

class TCanvas;

// Transparency kinds of an image.
enum TPngTransparencyKind : int { ptkNone = 0, ptkSingleColor = 1, ptkAlpha = 2 };

class TPNGObject : public TGraphic {
 public:
  TPNGObject();
  ~TPNGObject() override;
  TPNGObject(const TPNGObject&) = delete;
  TPNGObject& operator=(const TPNGObject&) = delete;

  // nullptr clears; a TPNGObject copies its chunks; a TBitmap becomes a PNG of its pixels.
  void Assign(TPersistent* source) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  bool GetEmpty() const override { return chunks_.Count() == 0; }
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  void SetWidth(Integer value) override;
  void SetHeight(Integer value) override;
  HPALETTE GetPalette() const override;
  // Only for images with a colour table: takes ownership of value. Otherwise value is deleted.
  void SetPalette(HPALETTE value) override;
  bool GetTransparent() const override { return GetTransparencyKind() != ptkNone; }

  void LoadFromStream(TStream& stream) override;
  // Only the text chunks (tEXt, zTXt), in file order: every other chunk is passed over unread, so no
  // image data is inflated. Raises as LoadFromStream for a bad signature or a first chunk other than
  // IHDR; a cut file or a chunk longer than the rest of the file ends the walk with the texts so far.
  void LoadTextChunksFromStream(TStream& stream);
  void SaveToStream(TStream& stream) override;
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               HPALETTE palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) override;

  virtual TColor GetPixels(Integer x, Integer y);
  virtual void SetPixels(Integer x, Integer y, TColor color);

  // Frees every chunk and resets the gamma maps to the identity.
  void ClearChunks();
  // Chunk 0 as the header; EPNGHeaderNotPresent without one.
  TChunkIHDR* GetHeader() const;
  // Bytes of one filtered row of width pixels (filter byte excluded) and bytes per complete pixel.
  void GetPixelInfo(Int64 width, Int64& rowSize, Integer& pixelStride) const;
  Byte* GetScanline(Integer row);
  // Colour types 4 and 6 only, else nullptr.
  Byte* GetAlphaScanline(Integer row);
  Byte* GetLowByteScanline(Integer row);
  int GetTransparencyKind() const;
  TColor GetTransparentColor() const;

  Integer IdatChunkLimit() const { return idatChunkLimit_; }
  // Values below 65535 become 65535.
  void SetIdatChunkLimit(Integer value);

  void AssignFromHandle(const TBitmap& bitmap, bool transparent, TColor color);
  void AssignFromPNG(const TPNGObject& source);
  // EPNGInvalidNewSize for a width or height below 1.
  void Resize(Integer width, Integer height);
  void DrawAlphaBlended(TCanvas& canvas, const TRect& rect);

  // Drawing on it draws into the image (the header's bitmap); without a header it draws nowhere.
  TCanvas& Canvas();
  TPNGList& Chunks() { return chunks_; }
  const TPNGList& Chunks() const { return chunks_; }
  // zTXt bytes inflated since the last clear, those of texts that failed or passed their cap too. Once
  // the total for all texts is spent, later zTXt chunks are passed over unread.
  size_t InflatedTextBytes() const { return inflatedText_; }
  bool TextBudgetSpent() const { return inflatedText_ >= kMaxPngTotalTextBytes; }

  std::array<Byte, 256> InverseGammaMap{};  // display value -> file value
  std::array<Byte, 256> GammaMap{};         // file value -> display value
  Byte FilterSet = 1 << pngFilterSub;
  Byte DeflateLevel = 7;
  Byte Interlacing = 0;  // 0 none, 1 Adam7
  // Told of each row of a plain (not interlaced) image as soon as its pixels are decoded, so a reader
  // can take the row on while it is still in the cache. Rows of an interlaced image are complete only
  // after the last pass: nobody is told of them.
  std::function<void(Integer row)> OnRowDecoded;
  // For a read of the pixels alone: compressed texts are passed over unread, so a file's texts are
  // inflated only by the reader that wants them.
  bool SkipCompressedTexts = false;

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void ResetGammaMaps();
  void AddChunk(TChunk* chunk);
  // DrawTransparentBitmap with the transparent colour.
  void DrawSingleColor(TCanvas& canvas, const TRect& rect);

  friend class TChunkzTXt;
  Integer idatChunkLimit_ = 65535;
  size_t inflatedText_ = 0;
  std::unique_ptr<TCanvas> emptyCanvas_;
  TPNGList chunks_;
};

// Copies the pixels of bits whose colour is not color into r of canvas, stretched (nearest pixel); the
// pixels of that colour leave the canvas as it was.
void DrawTransparentBitmap(TCanvas& canvas, const TBitmap& bits, TColor color, const TRect& r);

// Unit start and end: the chunk classes and the picture registration of "PNG". Idempotent.
void InitializePngUnit();
void FinalizePngUnit();
