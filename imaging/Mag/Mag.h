#pragma once
// TMAGImage: MAG images (16 or 256 colours). The file's bytes live in a TMagData that copies made by
// Assign share; they are decoded into a 4- or 8-bit TBitmap, through which the image draws.

#include <memory>
#include <string>

#include "imaging/Mag/MagTypes.h"
#include "platform/graphics/Bitmap.h"

// The shared bytes of a MAG image and what their headers say.
struct TMagData {
  std::unique_ptr<TMemoryStream> Stream;  // the whole file; null until loaded or encoded
  std::string FileHeader;                 // 32 bytes
  std::string MagHeader;                  // 32 bytes
  Integer Width = 0, Height = 0;
};

class TMAGImage : public TGraphic {
 public:
  TMAGImage();
  ~TMAGImage() override;
  TMAGImage(const TMAGImage&) = delete;
  TMAGImage& operator=(const TMAGImage&) = delete;

  void Assign(TPersistent* source) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool Equals(TGraphic* graphic) const;
  bool GetEmpty() const override;
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  HPALETTE GetPalette() const override;
  void SetWidth(Integer value) override;
  void SetHeight(Integer value) override;
  void SetPalette(HPALETTE value) override;
  // A 4-byte size, then the MAG bytes.
  void ReadData(TStream& stream);
  void WriteData(TStream& stream);
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               HPALETTE palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) override;
  virtual void ResetHeaderInfo();

  // The decoded picture; made (and decoded when there are MAG bytes) on first use.
  TBitmap* GetBitmap();
  const std::shared_ptr<TMagData>& Data() const { return data_; }

  Byte ColorMode = 0;  // 0: 16 colours, 1: 256 colours
  std::string UserName;
  std::string Comment;
  bool ScreenFlag = false;
  Word OriginY = 0, OriginX = 0;

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void NewMagData();
  void NewBitmap();
  void ReadMagData(Int64 size, TStream& stream);
  void DecodePixels();
  void EncodeMagData();

  std::shared_ptr<TMagData> data_;
  std::unique_ptr<TBitmap> bitmap_;
  TPaletteHandle palette_;
};

// Registers "MAG" with the picture registry; idempotent.
void InitializeMagUnit();
void FinalizeMagUnit();
