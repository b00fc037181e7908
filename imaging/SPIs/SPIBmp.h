#pragma once
// Pictures decoded by import plug-ins. TSPIGraphic holds the device-independent bitmap a plug-in returned;
// TSPIBitmap loads any file or stream with the bitmap reader or through the plug-ins, the one after the
// other, and keeps the result as an ordinary bitmap.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "imaging/SPIs/SPIs.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/PixelLimit.h"

namespace spi {
inline constexpr const char* kCouldNotDecode = "Susie Plugins could not decode";
inline constexpr Int64 kHeaderBytes = 2048 + 128;
inline constexpr Int64 kMacBinaryHeader = 128;
// Limits on what a plug-in hands back; beyond them its picture is refused like a failed decode.
inline constexpr Int64 kMaxPixels = zk::kMaxImagePixels;
inline constexpr Int64 kMaxImageBytes = Int64{1} << 31;
}  // namespace spi

class TSPIGraphic;

// Sizes of a plug-in's DIB as the picture class reads it.
struct TSPIDibInfo {
  Integer Width = 0, Height = 0;
  Int64 HeaderSize = 0, ImageSize = 0;
  Integer Colors = 0;
  bool FourBit = false;
};
// Checks a plug-in's output: a 40-byte header, an uncompressed depth of 1, 4, 8, 16, 24 or 32 bits, a
// size inside the limits, at most 2^bits colours, and blocks large enough for what the header claims.
bool CheckPluginDib(const void* info, const void* bits, TSPIDibInfo& out);

// One decoding run over the candidate plug-ins.
class TInSPIAbleData : public TObject {
 public:
  TInSPIAbleData(TSPIGraphic* owner, std::string name);
  ~TInSPIAbleData() override;
  TInSPIAbleData(const TInSPIAbleData&) = delete;
  TInSPIAbleData& operator=(const TInSPIAbleData&) = delete;

  // Tries the candidates; afterwards both handles are set when a plug-in decoded the picture.
  void Load();
  void FreeData();
  const BITMAPINFO* GetInfo() const { return static_cast<const BITMAPINFO*>(HBInfo); }
  const Byte* GetBits() const { return static_cast<const Byte*>(HBm); }
  // Hands the two blocks to the caller, who frees them.
  void ReleaseHandles(void*& info, void*& bits);

  void* HBInfo = nullptr;
  void* HBm = nullptr;
  std::string Name;
  SusiePictureInfo Info{};
  TSPIGraphic* Owner;
  TProgressEvent OnProgress;
  // An error the progress handler raised inside a plug-in call; raised again once the call returned.
  std::exception_ptr PendingError;
  void Report(TProgressStage stage, Byte percent, bool redraw, const std::string& msg);

 protected:
  virtual void ReadHeader(Byte* buffer, Int64 count) = 0;
  virtual Integer GetPictureInfo(TInSPI* spi, Int64 offset, SusiePictureInfo* info) = 0;
  virtual Integer GetPreview(TInSPI* spi, Int64 offset, void** info, void** bits) = 0;
  virtual Integer GetPicture(TInSPI* spi, Int64 offset, void** info, void** bits) = 0;
  // Whether the input reaches past offset at all.
  virtual bool HasDataAt(Int64 offset) const = 0;

 private:
  bool TryLoadBy(TInSPI* spi, Int64 offset, const Byte* header);
  void FreeInfoText();
  void AfterCall(Integer result);
};

class TInSPIAbleFromFile : public TInSPIAbleData {
 public:
  TInSPIAbleFromFile(TSPIGraphic* owner, const std::string& fileName);

 protected:
  void ReadHeader(Byte* buffer, Int64 count) override;
  Integer GetPictureInfo(TInSPI* spi, Int64 offset, SusiePictureInfo* info) override;
  Integer GetPreview(TInSPI* spi, Int64 offset, void** info, void** bits) override;
  Integer GetPicture(TInSPI* spi, Int64 offset, void** info, void** bits) override;
  bool HasDataAt(Int64 offset) const override;
};

class TInSPIAbleFromStream : public TInSPIAbleData {
 public:
  // A memory stream is used in place; any other stream is copied whole (from position 0).
  TInSPIAbleFromStream(TSPIGraphic* owner, const std::string& name, TStream& stream);

 protected:
  void ReadHeader(Byte* buffer, Int64 count) override;
  Integer GetPictureInfo(TInSPI* spi, Int64 offset, SusiePictureInfo* info) override;
  Integer GetPreview(TInSPI* spi, Int64 offset, void** info, void** bits) override;
  Integer GetPicture(TInSPI* spi, Int64 offset, void** info, void** bits) override;
  bool HasDataAt(Int64 offset) const override;

 private:
  const Byte* Data = nullptr;
  Int64 Size = 0;
  std::unique_ptr<TMemoryStream> copy_;
};

class TSPIGraphic : public TGraphic {
 public:
  TSPIGraphic() = default;
  ~TSPIGraphic() override;
  TSPIGraphic(const TSPIGraphic&) = delete;
  TSPIGraphic& operator=(const TSPIGraphic&) = delete;

  void LoadFromFile(const std::string& fileName) override;
  void LoadFromStream(TStream& stream) override;
  virtual void LoadFromStreamWithName(TStream& stream, const std::string& name);
  // The DIB as a BMP file.
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override;
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  HPALETTE GetPalette() const override;
  void SetWidth(Integer) override {}
  void SetHeight(Integer) override {}
  void LoadFromClipboardFormat(TClipboardFormat, const TClipboardData&, HPALETTE) override {}
  void SaveToClipboardFormat(TClipboardFormat&, TClipboardData&, HPALETTE&) override {}

  void FreeImage();
  // The picture as a bitmap; the plug-in's memory is released as soon as the BMP image is written.
  std::unique_ptr<TBitmap> MoveToGraphic();
  bool FourBit() const;
  TInSPIAbleData* Run() const { return run_.get(); }

 private:
  void LoadData();
  void UpdateInfo() const;

  std::unique_ptr<TInSPIAbleData> run_;
  mutable TSPIDibInfo info_;
  mutable TPaletteHandle palette_;
  mutable bool infoValid_ = false;
};

using TSPILoadFromStreamWithNameEvent = std::function<void(TStream& stream, const std::string& fileName)>;

class TSPIBitmap : public TBitmap {
 public:
  TSPIBitmap();
  void LoadFromFile(const std::string& fileName) override;
  void LoadFromStream(TStream& stream) override;
  virtual void LoadFromStreamWithName(TStream& stream, const std::string& name);
  // Takes the loaded graphic over and frees it; null raises EInvalidGraphic "Susie Plugins could not decode".
  virtual void AssignLoadedGraphic(std::unique_ptr<TGraphic> graphic);
  void Assign(TPersistent* source) override;
  // Always this bitmap's own LoadFromStreamWithName; setting it changes nothing.
  TSPILoadFromStreamWithNameEvent OnLoadFromStreamWithName() {
    return [this](TStream& s, const std::string& n) { LoadFromStreamWithName(s, n); };
  }
  void SetOnLoadFromStreamWithName(const TSPILoadFromStreamWithNameEvent&) {}

 private:
  void ForwardProgress(TObject* sender, TProgressStage stage, Byte percent, bool redraw, const TRect& r,
                       const std::string& msg);
  void Finish();
  // Tries the bitmap reader and the plug-ins in turn (the bitmap reader first for a .bmp name), keeps the
  // first that reads and reports the end once, whatever happens; rewind runs after each failed try.
  void LoadEither(bool bmpFirst, const std::function<void(TGraphic&, bool plain)>& load,
                  const std::function<void()>& rewind = {});
};

extern "C" int32_t SusieProgressCallback(int32_t num, int32_t denom, intptr_t data);

// Makes TSPIBitmap the class the plug-in manager registers; idempotent.
void InitializeSPIBmpUnit();
// Removes every registration of TSPIBitmap.
void FinalizeSPIBmpUnit();
