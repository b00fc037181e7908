#pragma once
// TPicture and the picture registry: which graphic class reads a file extension and which one a clipboard
// format. One registry per module (the viewer and each tools library have their own copy); units fill it
// from their Initialize...() calls and every module can reset it.

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/graphics/Graphic.h"

// A graphic class as the registry knows it: its name ("TGIFImage") and how to make one.
struct TGraphicClass {
  std::string name;
  std::function<TGraphic*()> create;
  explicit operator bool() const { return static_cast<bool>(create); }
};

// The class name as the class library spells it ("TBitmap") of a C++ type.
std::string GraphicClassName(const std::type_info& type);

template <class T>
TGraphicClass GraphicClassOf() {
  return {GraphicClassName(typeid(T)), [] { return static_cast<TGraphic*>(new T); }};
}

struct TFileFormatEntry {
  std::string extension;  // without the dot, as registered
  std::string description;
  TGraphicClass graphicClass;
};

class TPicture : public TPersistent {
 public:
  TPicture() = default;
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Extensions with or without the leading dot, compared without case; a later registration of the same
  // extension takes precedence, as in the class library.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const TGraphicClass& graphicClass);
  template <class T>
  static void RegisterFileFormat(const std::string& extension, const std::string& description) {
    RegisterFileFormat(extension, description, GraphicClassOf<T>());
  }
  static void RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& graphicClass);
  template <class T>
  static void RegisterClipboardFormat(TClipboardFormat format) {
    RegisterClipboardFormat(format, GraphicClassOf<T>());
  }
  // Removes every registration of the class (by name).
  static void UnregisterGraphicClass(const std::string& className);
  template <class T>
  static void UnregisterGraphicClass() {
    UnregisterGraphicClass(GraphicClassName(typeid(T)));
  }
  static bool SupportsClipboardFormat(TClipboardFormat format);

  TGraphic* Graphic() const { return graphic_.get(); }
  // Replaces the graphic by a copy of value (a class the registry knows, or a bitmap or icon).
  void SetGraphic(TGraphic* value);
  // Takes ownership of a graphic made by the caller.
  void TakeGraphic(std::unique_ptr<TGraphic> graphic);
  // The graphic as a bitmap; a picture holding something else (or nothing) gets an empty bitmap.
  class TBitmap* Bitmap();

  Integer Width() const { return graphic_ ? graphic_->Width() : 0; }
  Integer Height() const { return graphic_ ? graphic_->Height() : 0; }

  // By the file's extension; EInvalidGraphic "Unknown picture file extension (.xyz)" when none fits.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  // By the registered class of the format; EInvalidGraphic "Unsupported clipboard format" otherwise.
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data, HPALETTE palette);
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette);

  void Assign(TPersistent* source) override;

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void Changed();
  std::unique_ptr<TGraphic> graphic_;
};

// The registry's lookups, for open and save dialogs and the loaders.
TGraphicClass FindGraphicClassForExtension(const std::string& extension);
TGraphicClass FindGraphicClassForClipboardFormat(TClipboardFormat format);
// A class by its registered name ("TBitmap"), from either table.
TGraphicClass FindGraphicClass(const std::string& className);
std::vector<TFileFormatEntry> RegisteredFileFormats();

// Registers the platform's own classes (BMP as TBitmap, ICO as TIcon, EMF and WMF as TMetafile, JPG and
// JPEG as TJPEGImage, CF_BITMAP and CF_DIB as TBitmap).
// Idempotent.
void InitializeGraphicsUnit();
// Empties the registry of this module.
void ResetPictureRegistry();
