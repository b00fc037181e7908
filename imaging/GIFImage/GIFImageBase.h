#pragma once
// What frames, colour tables and extensions need of the image that owns them. TGIFImage derives from
// this class and adds loading and saving of whole streams, drawing, animation, assignment and the
// clipboard; this part holds the header, the frames, the settings and the warning event.

#include <functional>
#include <memory>
#include <string>

#include "imaging/GIFImage/GIFItems.h"
#include "platform/graphics/Graphic.h"

class TGIFImageList;
class TGIFSubImage;

using TGIFWarning = std::function<void(TObject* sender, Byte severity, const std::string& message)>;

// Unit-wide defaults taken by every new image.
constexpr TGIFPaintOptions kGIFDefaultDrawOptions =
    gpoAsynchronous | gpoTransparent | gpoAnimate | gpoLoop | gpoDither | gpoAutoDither;
constexpr TGIFColorReduction kGIFDefaultColorReduction = gcr216Colors;
constexpr Integer kGIFDefaultReductionBits = 8;
constexpr TGIFDitherMode kGIFDefaultDitherMode = gdmNearest;
constexpr TGIFCompression kGIFDefaultCompression = gcmLZW;

class TGIFImageBase : public TGraphic {
 public:
  TGIFImageBase();
  ~TGIFImageBase() override;
  TGIFImageBase(const TGIFImageBase&) = delete;
  TGIFImageBase& operator=(const TGIFImageBase&) = delete;

  TGIFHeader& Header() { return *header_; }
  const TGIFHeader& Header() const { return *header_; }
  TGIFImageList& Frames() { return *frames_; }
  const TGIFImageList& Frames() const { return *frames_; }
  TGIFGlobalColorMap& GlobalColorMap() { return header_->ColorMap(); }

  // Fires OnGIFWarning when set; a warning never stops the work.
  virtual void NotifyWarning(TObject* sender, Byte severity, const std::string& message);
  TGIFWarning OnGIFWarning;

  TGIFPaintOptions DrawOptions = kGIFDefaultDrawOptions;
  TGIFColorReduction ColorReduction = kGIFDefaultColorReduction;
  Integer ReductionBits = kGIFDefaultReductionBits;
  TGIFDitherMode DitherMode = kGIFDefaultDitherMode;
  TGIFCompression Compression = kGIFDefaultCompression;
  // Render every frame while loading (off in this program).
  bool DecodeAtLoad = false;

  // Whether frames render into the 216-colour palette.
  bool DithersFrames() const;
  // The highest version the frames need; gvUnknown without frames.
  TGIFVersion Version() const;
  // Largest of the header's and the frames' values.
  Integer ColorBits() const;
  Integer ResolutionBits() const;
  Integer BitsPerPixel() const { return ColorBits(); }
  TColor ScreenBackground() { return header_->ScreenBackground(); }

  // The global table's palette, made on first use and kept until SetPalette replaces it (the global
  // table calls SetPalette(nullptr) when it changes). TGIFImage refines both.
  HPALETTE GetPalette() const override;
  void SetPalette(HPALETTE value) override;

  bool GetEmpty() const override;
  Integer GetWidth() const override { return header_->Width(); }
  Integer GetHeight() const override { return header_->Height(); }

  // Entry points for the image's items: change notification and progress reports.
  void NotifyChanged(TObject* sender) { Changed(sender); }
  void ReportProgress(TObject* sender, TProgressStage stage, Byte percent, bool redraw, const TRect& r,
                      const std::string& message) {
    Progress(sender, stage, percent, redraw, r, message);
  }

 protected:
  std::unique_ptr<TGIFImageList> frames_;
  std::unique_ptr<TGIFHeader> header_;
  mutable HPALETTE palette_ = nullptr;  // owned
};
