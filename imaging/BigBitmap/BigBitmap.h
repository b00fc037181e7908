#pragma once
// TBigBitmap: images too big for one bitmap, held as strips of equal height of at most 8 MB of pixel
// rows each (the last strip shorter), drawn zoomed in sampled tiles, edited through its scan lines and
// drawn on through TBigBitmapCanvas, which fans every call out to the strips.

#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"

ZK_DECLARE_EXCEPTION(EBigBitmapError, Exception);

enum TBBPixelFormat : Byte { bbpf1bit = 0, bbpf4bit = 1, bbpf8bit = 2, bbpf24bit = 3 };
enum TBBDrawMode : Byte { bbdmStretchDraw = 0, bbdmSampledTiles = 1 };

// At most this many bytes of pixel rows in one strip.
constexpr Int64 kBigBitmapStripBytes = 0x800000;

TPixelFormat BBPixelFormatToPixelFormat(TBBPixelFormat code);
TBBPixelFormat PixelFormatToBBPixelFormat(TPixelFormat format);

class TBigBitmap;

class TBigBitmapCanvas : public TObject {
 public:
  explicit TBigBitmapCanvas(TBigBitmap* owner);
  ~TBigBitmapCanvas() override;
  TBigBitmapCanvas(const TBigBitmapCanvas&) = delete;
  TBigBitmapCanvas& operator=(const TBigBitmapCanvas&) = delete;

  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  TPen& Pen() { return pen_; }
  Integer TextFlags = 0;
  TCopyMode CopyMode = SRCCOPY;
  TBigBitmap* Owner() const { return owner_; }
  // A clip region for every strip, owned by the canvas (nothing in the program sets one).
  HRGN ClipRgn = nullptr;

  // The class library's canvas calls in image coordinates, made on every strip.
  void Draw(Integer x, Integer y, TGraphic* graphic);
  void LineTo(Integer x, Integer y);
  void MoveTo(Integer x, Integer y);
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
  void TextOut(Integer x, Integer y, const std::string& text);

  // Every strip takes the canvas's tools and an origin that maps image rows onto it.
  void PrepareStrips();
  void ResetOrigins();
  void SetupClipRgn(bool force);

 private:
  TBigBitmap* owner_;
  TBrush brush_;
  TFont font_;
  TPen pen_;
};

class TBigBitmap : public TGraphic {
 public:
  TBigBitmap();
  ~TBigBitmap() override;
  TBigBitmap(const TBigBitmap&) = delete;
  TBigBitmap& operator=(const TBigBitmap&) = delete;

  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return width_ == 0 || height_ == 0; }
  Integer GetWidth() const override { return width_; }
  Integer GetHeight() const override { return height_; }
  void SetWidth(Integer value) override { SetBitmaps(value, height_, pixelFormat_); }
  void SetHeight(Integer value) override { SetBitmaps(width_, value, pixelFormat_); }
  // Strip 0's palette (owned by the strip); nullptr without strips.
  HPALETTE GetPalette() const override;
  // Every strip gets its own copy; the call takes ownership of value and deletes it.
  void SetPalette(HPALETTE value) override;

  // BMP files of every kind DIBUtils reads; a failed load leaves the image as it was.
  void LoadFromStream(TStream& stream) override;
  // A BMP file with a 40-byte header, bottom-up; nothing for an empty image.
  void SaveToStream(TStream& stream) override;
  // CF_DIB only: the DIB (header, colour table, rows bottom-up) without a file header.
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               HPALETTE palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) override;
  // A TBigBitmap, a TBitmap, the clipboard (CF_DIB) or nullptr (empty, format and draw mode kept).
  void Assign(TPersistent* source) override;

  TBBPixelFormat PixelFormat() const { return pixelFormat_; }
  void SetPixelFormat(TBBPixelFormat code) { SetBitmaps(width_, height_, code); }
  TBBDrawMode DrawMode() const { return drawMode_; }
  void SetDrawMode(TBBDrawMode mode);
  bool InCopyRect = false;

  static Integer GetPixelBits(TBBPixelFormat code);
  // The first byte of image row row (0 = top) in its strip; valid until the strips change.
  Byte* GetScanline(Integer row);
  // New strips of the size and format, filled with white; the old ones stay when this fails.
  void SetBitmaps(Integer width, Integer height, TBBPixelFormat code);
  // The same with the pixels left uncleared: for a caller (a decoder) that writes every row before
  // anything reads one, so the pixels are not written twice.
  void SetBitmapsForOverwrite(Integer width, Integer height, TBBPixelFormat code);
  void FreeBitmaps();

  TBigBitmapCanvas& Canvas() { return *canvas_; }
  const std::vector<std::unique_ptr<TBitmap>>& Strips() const { return strips_; }
  // Rows per strip (the height of strip 0); 0 when empty.
  Integer StripHeight() const { return strips_.empty() ? 0 : strips_[0]->Height(); }

 protected:
  void AssignTo(TPersistent* dest) override;
  // Puts one sampled tile on the canvas; the draw code's only way out, so tests can watch it.
  virtual void DrawTile(TCanvas& canvas, Integer x, Integer y, Integer width, Integer height, Integer srcX,
                        Integer srcY, Integer srcWidth, Integer srcHeight, const void* bits,
                        const BITMAPINFO* info, DWORD rop);

 private:
  void DrawStretched(TCanvas& canvas, const TRect& r);
  void DrawSampledTiles(TCanvas& canvas, const TRect& r);
  void MakeStrips(Integer width, Integer height, TBBPixelFormat code, bool fillWhite);
  void TakeStrips(std::vector<std::unique_ptr<TBitmap>>& strips, Integer width, Integer height,
                  TBBPixelFormat code);

  std::vector<std::unique_ptr<TBitmap>> strips_;
  TBBPixelFormat pixelFormat_ = bbpf8bit;
  Integer width_ = 0, height_ = 0;
  std::unique_ptr<TBigBitmapCanvas> canvas_;
  TBBDrawMode drawMode_ = bbdmStretchDraw;
};

// Paints sourceRect of the image into destRect of canvas, clipped to destRect, sampling only the tiles
// that show.
void CopyRectBigBitmap(const TRect& destRect, TCanvas& canvas, const TRect& sourceRect,
                       TBigBitmap& bigBitmap);

// A 14-byte header and a block of memory read and written as one stream (CF_DIB as a BMP file).
class TShiftedMemoryStream : public TStream {
 public:
  TShiftedMemoryStream(void* header, Integer headerSize, void* data, Int64 dataSize);
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override { return headerSize_ + dataSize_; }

 private:
  Byte* header_;
  Int64 headerSize_;
  Byte* data_;
  Int64 dataSize_;
  Int64 position_ = 0;
};

// The file header that makes a CF_DIB block a BMP file. EInvalidGraphic "Invalid Clipbboard Data" for
// a bit count it does not know, "Invalid Clipbboard data" when the block cannot hold its header.
void MakeBitmapFileHeaderForDIB(const void* dibMemory, Int64 memorySize, BITMAPFILEHEADER& fileHeader);
