#pragma once
// TJPEGImage: a JPEG held compressed, decoded on demand into a 24-bit bitmap (libjpeg-turbo). It keeps
// the original bytes, so saving an unchanged image writes them back untouched.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"

ZK_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic);

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;

  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override;
  // The size of the decoded image at the current Scale.
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  void SetWidth(Integer) override {}
  void SetHeight(Integer) override {}

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void Assign(TPersistent* source) override;

  // Encodes the held bitmap with CompressionQuality; the compressed bytes replace the old ones.
  void Compress();
  // Decodes now (normally done on first use of the bitmap).
  void DIBNeeded();
  // The decoded image (24-bit); decodes when needed. Raises EJPEG on corrupt data, EOutOfResources when
  // the image cannot be held.
  TBitmap& Bitmap();
  // Whether the image is decoded already (Bitmap then returns at once).
  bool HasBitmap() const { return bitmap_ != nullptr; }
  // Drops the decoded bitmap; the compressed bytes stay.
  void FreeBitmap();
  // dest.Assign(&Bitmap()) then FreeBitmap(), without copying the pixels where the bitmap was decoded.
  void HandBitmapTo(TBitmap& dest);

  // Decodes row by row without holding the whole image: rowTarget(y) returns where row y goes (at
  // least Width * 3 bytes, B, G, R order). Used for images beyond what one bitmap should hold.
  void DecodeRows(const std::function<Byte*(Integer y)>& rowTarget);

  TJPEGPerformance Performance = jpBestQuality;
  TJPEGScale Scale() const { return scale_; }
  void SetScale(TJPEGScale s);
  bool Grayscale = false;
  Integer CompressionQuality = 90;  // 1..100
  TJPEGPixelFormat PixelFormat = jf24Bit;
  bool ProgressiveEncoding = false;

  const std::vector<Byte>& Data() const { return data_; }

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void ReadHeader();
  void NewImage();

  std::vector<Byte> data_;
  Integer fullWidth_ = 0, fullHeight_ = 0;
  TJPEGScale scale_ = jsFullSize;
  std::unique_ptr<TBitmap> bitmap_;
  bool bitmapIsSource_ = false;  // the bitmap was assigned and not compressed yet
};

// Encodes 24-bit rows (B, G, R) as a baseline JPEG with quality 1..100. Raises EJPEG.
std::vector<Byte> EncodeJpegBgr(const TBitmap& bitmap24, Integer quality, bool progressive = false);
// The same, stopping (EJPEG) at the next row once cancelled() is true.
std::vector<Byte> EncodeJpegBgrUntil(const TBitmap& bitmap24, Integer quality,
                                     const std::function<bool()>& cancelled);
// Rows of 24-bit pixels (B, G, R) that live elsewhere: Row(y) gives row y (0 = top), asked for in order.
struct TBgrRows {
  Integer Width = 0, Height = 0;
  std::function<const Byte*(Integer y)> Row;
};
std::vector<Byte> EncodeJpegBgrUntil(const TBgrRows& rows, Integer quality,
                                     const std::function<bool()>& cancelled);

// Decodes only the part `region` of a JPEG held in memory, in the pixels of the image reduced by
// 1/denominator (1, 2, 4 or 8), into out as 24-bit rows: the rows below the region are never decoded,
// nor the columns beside it (but for the iMCU columns it touches). The region is clipped to the reduced
// image. Raises EJPEG.
void DecodeJpegRegion(const Byte* data, size_t size, Integer denominator, const TRect& region, TBitmap& out);
// What a JPEG file's header declares: the picture's size, and the bytes of coefficients the decoder holds
// beside the picture while it decodes it (0 for a file of one scan).
struct TJpegFileHeader {
  TSize Size;
  UInt64 CoefficientBytes = 0;
};
// Read through a small buffer: nothing the size of the picture or of the file is taken. Raises EJPEG for
// a corrupt header, a picture the file's bytes cannot hold, or anything but a regular file.
TJpegFileHeader ReadJpegFileHeader(const std::string& path);
// The size of the image reduced by 1/denominator, as the decoder makes it. Raises EJPEG.
TSize JpegScaledSize(const Byte* data, size_t size, Integer denominator);
