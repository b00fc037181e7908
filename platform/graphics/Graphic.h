#pragma once
// TGraphic: the base of every image class (bitmap, JPEG, PNG, GIF, metafile, icon, big bitmap).

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Palette.h"

class TCanvas;

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, Byte percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;

// Clipboard format numbers as the system's code names them; the clipboard stand-in maps them to MIME
// types. Registered formats (e.g. "GIF Image") get numbers from RegisterClipboardFormat.
using TClipboardFormat = Word;
constexpr TClipboardFormat CF_TEXT = 1;
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_DIB = 8;
constexpr TClipboardFormat CF_PALETTE = 9;
constexpr TClipboardFormat CF_UNICODETEXT = 13;
constexpr TClipboardFormat CF_ENHMETAFILE = 14;
constexpr TClipboardFormat CF_HDROP = 15;
// The memory block of a clipboard entry (what a global memory handle held); empty means no data.
using TClipboardData = std::vector<Byte>;

// Numbers for named clipboard formats (0xC000 and up), the same number for the same name (compared
// without case) for the life of the module; 0 for an empty name.
TClipboardFormat RegisterClipboardFormat(const std::string& name);
// The name of a registered format; empty for the predefined and unknown numbers.
std::string GetClipboardFormatName(TClipboardFormat format);

class TGraphic : public TPersistent {
 public:
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  virtual bool GetEmpty() const = 0;
  virtual Integer GetWidth() const = 0;
  virtual Integer GetHeight() const = 0;
  virtual void SetWidth(Integer value) = 0;
  virtual void SetHeight(Integer value) = 0;
  bool Empty() const { return GetEmpty(); }
  Integer Width() const { return GetWidth(); }
  Integer Height() const { return GetHeight(); }

  virtual HPALETTE GetPalette() const { return nullptr; }
  virtual void SetPalette(HPALETTE value) {}
  virtual bool GetTransparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  bool Transparent() const { return GetTransparent(); }

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data, HPALETTE palette);
  virtual void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette);

  bool Modified() const { return modified_; }
  void SetModified(bool value);
  bool PaletteModified() const { return paletteModified_; }
  void SetPaletteModified(bool value) { paletteModified_ = value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

 protected:
  virtual void Changed(TObject* sender);
  void Progress(TObject* sender, TProgressStage stage, Byte percentDone, bool redrawNow, const TRect& r,
                const std::string& msg);

  bool transparent_ = false;
  bool modified_ = false;
  bool paletteModified_ = false;
};
