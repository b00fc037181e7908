/*
 * Holds one graphic of varying class and picks that class through a process-wide registry of file
 * extensions and clipboard formats. Loading looks up a class, creates an object, fills it and only
 * then hands it to TakeGraphic, which replaces the old graphic and reports the change. Assigning
 * works the same way, with a copy of the source. The registry lists are guarded by one lock and
 * searched newest first, so a later registration takes precedence. InitializeGraphicsUnit must run
 * before the built-in formats can be loaded by extension.
 */
#include "platform/graphics/Picture.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"

namespace {

struct ClipboardEntry {
  TClipboardFormat format;
  TGraphicClass graphicClass;
};

// One lock guards both lists. New entries go to the front and searches stop at the first match, so
// the order decides which class wins.
struct Registry {
  std::recursive_mutex lock;
  std::vector<TFileFormatEntry> files;  // newest first
  std::vector<ClipboardEntry> clipboard;
};

Registry& TheRegistry() {
  // Built on first use, so registrations made during static initialisation find it ready.
  static Registry r;
  return r;
}

std::string NormalExtension(std::string ext) {
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string ExtensionOf(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const auto dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot + 1);
}

}  // namespace

std::string GraphicClassName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter. If it fails, the
  // raw type name is used.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                           std::free);
  std::string name = (status == 0 && d) ? d.get() : type.name();
  // Only the part after the last "::" is kept, so "ns::TThing" becomes "TThing".
  const auto pos = name.rfind("::");
  return pos == std::string::npos ? name : name.substr(pos + 2);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass& graphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  const std::string ext = NormalExtension(extension);
  // Registering the same pair again changes nothing, so unit initialisers stay idempotent.
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(),
                               [&](const TFileFormatEntry& e) {
                                 return NormalExtension(e.extension) == ext &&
                                        e.graphicClass.name == graphicClass.name;
                               }),
                r.files.end());
  // The entry goes to the front even if the pair was known, so repeating a registration puts it
  // ahead of other classes for that extension and updates its description. The stored extension
  // loses its leading dot but keeps its case; comparisons normalise it.
  r.files.insert(r.files.begin(),
                 {!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension, description,
                  graphicClass});
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& graphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.clipboard.erase(std::remove_if(r.clipboard.begin(), r.clipboard.end(),
                                   [&](const ClipboardEntry& e) {
                                     return e.format == format && e.graphicClass.name == graphicClass.name;
                                   }),
                    r.clipboard.end());
  r.clipboard.insert(r.clipboard.begin(), {format, graphicClass});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(),
                               [&](const TFileFormatEntry& e) { return e.graphicClass.name == className; }),
                r.files.end());
  r.clipboard.erase(std::remove_if(r.clipboard.begin(), r.clipboard.end(),
                                   [&](const ClipboardEntry& e) { return e.graphicClass.name == className; }),
                    r.clipboard.end());
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat format) {
  return static_cast<bool>(FindGraphicClassForClipboardFormat(format));
}

TGraphicClass FindGraphicClassForExtension(const std::string& extension) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  // ".BMP", "BMP" and "bmp" all find the same entry. Without a match the result is an empty class,
  // which callers test as false.
  const std::string ext = NormalExtension(extension);
  for (const auto& e : r.files)
    if (NormalExtension(e.extension) == ext) return e.graphicClass;
  return {};
}

TGraphicClass FindGraphicClassForClipboardFormat(TClipboardFormat format) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  for (const auto& e : r.clipboard)
    if (e.format == format) return e.graphicClass;
  return {};
}

TGraphicClass FindGraphicClass(const std::string& className) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  // File formats are searched before clipboard formats, so a class registered for either can be
  // found by name.
  for (const auto& e : r.files)
    if (e.graphicClass.name == className) return e.graphicClass;
  for (const auto& e : r.clipboard)
    if (e.graphicClass.name == className) return e.graphicClass;
  return {};
}

std::vector<TFileFormatEntry> RegisteredFileFormats() {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  // The list is copied while the lock is held, so the caller can go through it while others
  // register.
  return r.files;
}

// Because the newest entry comes first, these end up in reverse order, with jpg ahead of jpeg.
void InitializeGraphicsUnit() {
  TPicture::RegisterFileFormat<TBitmap>("bmp", "Bitmaps");
  TPicture::RegisterFileFormat<TIcon>("ico", "Icons");
  TPicture::RegisterFileFormat<TMetafile>("emf", "Enhanced Metafiles");
  TPicture::RegisterFileFormat<TMetafile>("wmf", "Metafiles");
  TPicture::RegisterFileFormat<TJPEGImage>("jpeg", "JPEG Image File");
  TPicture::RegisterFileFormat<TJPEGImage>("jpg", "JPEG Image File");
  TPicture::RegisterClipboardFormat<TBitmap>(CF_BITMAP);
  TPicture::RegisterClipboardFormat<TBitmap>(CF_DIB);
}

void ResetPictureRegistry() {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.files.clear();
  r.clipboard.clear();
}

TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> graphic) {
  // The old graphic is destroyed before OnChange runs, so pointers to it obtained earlier are
  // already invalid in the handler.
  graphic_ = std::move(graphic);
  Changed();
}

// Stores a copy and leaves value with the caller; nullptr empties the picture.
void TPicture::SetGraphic(TGraphic* value) {
  if (!value) {
    TakeGraphic(nullptr);
    return;
  }
  TGraphicClass cls;
  // Exactly these two classes work without the registry, even after ResetPictureRegistry. A
  // derived class has another ClassName and must be registered, or it would be copied as its base.
  if (dynamic_cast<TBitmap*>(value) && value->ClassName() == "TBitmap")
    cls = GraphicClassOf<TBitmap>();
  else if (dynamic_cast<TIcon*>(value) && value->ClassName() == "TIcon")
    cls = GraphicClassOf<TIcon>();
  else
    cls = FindGraphicClass(value->ClassName());
  if (!cls) throw EConvertError("Cannot assign a " + value->ClassName() + " to a TPicture");
  std::unique_ptr<TGraphic> g(cls.create());
  // The copy is made before the current graphic is touched, so an exception here leaves the
  // picture as it was.
  g->Assign(value);
  TakeGraphic(std::move(g));
}

TBitmap* TPicture::Bitmap() {
  auto* b = dynamic_cast<TBitmap*>(graphic_.get());
  // A graphic of another class is discarded and replaced by an empty bitmap, which also triggers
  // OnChange. The picture owns the returned pointer.
  if (!b) {
    b = new TBitmap;
    TakeGraphic(std::unique_ptr<TGraphic>(b));
  }
  return b;
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string ext = ExtensionOf(fileName);
  const TGraphicClass cls = FindGraphicClassForExtension(ext);
  if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> g(cls.create());
  // Loading goes into a separate object, so a file that fails to load leaves the old graphic in
  // place.
  g->LoadFromFile(fileName);
  TakeGraphic(std::move(g));
}

void TPicture::SaveToFile(const std::string& fileName) {
  // An empty picture writes no file and reports no error.
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                       HPALETTE palette) {
  const TGraphicClass cls = FindGraphicClassForClipboardFormat(format);
  if (!cls) throw EInvalidGraphic("Unsupported clipboard format");
  std::unique_ptr<TGraphic> g(cls.create());
  g->LoadFromClipboardFormat(format, data, palette);
  TakeGraphic(std::move(g));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  // With no graphic the three output arguments stay unchanged, so the caller should give them
  // values first.
  if (graphic_) graphic_->SaveToClipboardFormat(format, data, palette);
}

void TPicture::Assign(TPersistent* source) {
  if (!source) {
    TakeGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(source)) {
    // Assigning a picture to itself is skipped, which avoids a needless copy and change event. An
    // empty source empties this picture.
    if (p != this) SetGraphic(p->Graphic());
  } else if (auto* g = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(source);
  }
}

void TPicture::AssignTo(TPersistent* dest) {
  if (graphic_) {
    // The target receives the graphic itself rather than the picture, so a bitmap, for example,
    // can be assigned from a picture directly.
    dest->Assign(graphic_.get());
    return;
  }
  TPersistent::AssignTo(dest);
}
