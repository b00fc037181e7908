// The four image loaders of the list window and the chooser strip, and the openable test.
#include "tools/ListLoaders.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <exception>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "common/PmdDocument.h"
#include "common/ReadCopy.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "imaging/SPIs/SPIs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "platform/core/Text.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/shell/Thumbnails.h"
#include "tools/LibraryState.h"
#include "tools/ListWindowRules.h"
#include "tools/UnitTL.h"

Q_DECLARE_LOGGING_CATEGORY(lcTools)

TListState::TListState() = default;
TListState::~TListState() = default;
TListState::TListState(TListState&&) noexcept = default;
TListState& TListState::operator=(TListState&&) noexcept = default;

namespace {
constexpr const char* kCannotOpenSuffix = "は開けません。";

bool IsJpegExt(const std::string& ext) {
  return ext == ".JPG" || ext == ".JPEG" || ext == ".JPE" || ext == ".JFIF";
}

// The upper-cased extension of a path: from the last "." of its file-name part.
std::string UpperExtension(const std::string& path) {
  return UpperCase(ExtractExtensionW(ExtractFileName(path)));
}

TBitmap& Target(std::unique_ptr<TBitmap>& slot) {
  if (!slot) slot = std::make_unique<TBitmap>();
  return *slot;
}

// A graphic drawn at (0, 0) into the target at the graphic's size, over a background.
void DrawInto(TBitmap& target, TGraphic& g, TColor background) {
  target.SetSize(g.Width(), g.Height());
  if (g.Width() > 0 && g.Height() > 0)
    FillRectWithColor(&target, 0, 0, g.Width() - 1, g.Height() - 1, background);
  target.Canvas().Draw(0, 0, &g);
}

void CopyPixels(TBitmap& target, TBitmap& source) {
  target.SetSize(source.Width(), source.Height());
  BitBlt(target.Canvas().Handle(), 0, 0, source.Width(), source.Height(), source.Canvas().Handle(), 0, 0,
         SRCCOPY);
}

// The preview page of a print-manager document, unpacked in memory: no shared "Sample.bmp" is written.
void LoadPmdPreview(const std::string& file, TBitmap& target) {
  const std::string& cache = Library().Paths.CacheFolder;
  if (!cache.empty() && !DirectoryExists(cache)) ForceDirectories(cache);
  TStgManager manager;
  if (!manager.OpenRoot(file)) throw EPmdError("not a document");
  const std::string bmp = UnpackPmdPreview(ReadStorageStream(manager, pmd::kPreviewStream));
  TReadOnlyMemoryStream stream(bmp.data(), static_cast<Int64>(bmp.size()));
  target.LoadFromStream(stream);
}

// The desktop's 512-pixel thumbnail of the original file from the freedesktop cache: the cache is keyed
// by the original's name and time and never holds a work copy. Nothing is decoded here.
bool ShellThumbnail(const std::string& path, TBitmap& target) {
  TBitmap thumb;
  if (!LoadCachedThumbnail(ExpandFileName(path), tcsXLarge, thumb) || thumb.Empty()) return false;
  thumb.SetPixelFormat(pf24bit);
  target.Exchange(thumb);
  return true;
}

using TLoader = TLoaderMember;

TBitmap& TargetOf(TLoader who) {
  TListState& s = Library().Lists;
  return Target(who == TLoader::Page || who == TLoader::ChooserPage ? s.PageCell : s.PreviewSource);
}
}  // namespace

bool LoadWithMember(TLoaderMember who, const std::string& path, TBitmap& target) {
  TListState& s = Library().Lists;
  // Every loader draws into a 24-bit target; the chooser's frame count and size start empty.
  target.SetPixelFormat(pf24bit);
  if (who == TLoader::Chooser) {
    s.FrameCount = 1;
    s.DecodedWidth = s.DecodedHeight = 0;
  }
  auto record = [&](Integer w, Integer h) {
    if (who == TLoader::Chooser) {
      s.DecodedWidth = w;
      s.DecodedHeight = h;
    }
  };
  // A private copy: the file may change while it is read, and no two loads share one.
  const std::string name = ExtractFileName(path);
  TReadCopy copy(path, Library().Paths.WorkFolder, static_cast<Integer>(::getpid()));
  if (copy.Failed()) return false;
  // Only files of a known image extension are read.
  if (!IsSupportedImageExt(copy.Path())) return false;
  const std::string& file = copy.Path();
  const std::string& ext = copy.Extension();
  // The shell's thumbnail is of the original: the desktop's cache is keyed by its name and time.
  auto thumbnail = [&] { return ShellThumbnail(path, target); };
  // JPEG and BMP: a decoder failure falls back on the shell's thumbnail.
  auto fallBack = [&]() -> bool {
    switch (who) {
      case TLoader::List:
      case TLoader::Delete:
        if (thumbnail()) return true;
        ShowErrorMessage(name + kCannotOpenSuffix);
        return false;
      case TLoader::Page:
      case TLoader::ChooserPage:
        return thumbnail();
      case TLoader::Chooser:
        return false;
    }
    return false;
  };
  try {
    // A chooser panel takes the desktop's cached thumbnail of a JPEG before decoding it.
    if (IsJpegExt(ext) && who == TLoader::Chooser && thumbnail()) return true;
    if (IsJpegExt(ext) && !s.ClaimsJpeg) {
      try {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(file);
        const Integer fullWidth = jpeg.Width(), fullHeight = jpeg.Height();
        // A chooser panel needs no more pixels than it shows: libjpeg decodes at the smallest scale that
        // still covers the panel's picture box; the size text keeps the file's own size.
        if (who == TLoader::Chooser && s.PanelWidth > 0)
          jpeg.SetScale(ChooserJpegScale(fullWidth, fullHeight, s.PanelWidth, s.PanelHeight));
        DrawInto(target, jpeg, clBlack);
        record(fullWidth, fullHeight);
      } catch (const std::exception&) {
        return fallBack();
      }
    } else if (ext == ".BMP") {
      if (who == TLoader::Chooser && thumbnail()) return true;
      try {
        TBitmapEx bmp;
        bmp.LoadFromFile(file);
        if (who == TLoader::Chooser) bmp.SetTransparent(false);
        DrawInto(target, bmp, clBlack);
        record(bmp.Width(), bmp.Height());
      } catch (const std::exception&) {
        return fallBack();
      }
    } else if (ext == ".GIF") {
      TGIFImage gif;
      gif.LoadFromFile(file);
      if (gif.GetEmpty()) return false;
      gif.DrawOptions = static_cast<TGIFPaintOptions>(gif.DrawOptions & ~gpoAnimate);
      if (who == TLoader::Chooser) {
        DrawInto(target, gif, PanelBackgroundColor());
        s.FrameCount = gif.Frames().GetItemCount();
      } else {
        TBitmap first;
        first.Assign(&gif);
        CopyPixels(target, first);
      }
      record(gif.Width(), gif.Height());
    } else if (ext == ".MAG") {
      TMAGImage mag;
      mag.LoadFromFile(file);
      DrawInto(target, mag, clBlack);
      record(mag.Width(), mag.Height());
    } else if (ext == ".PNG" && !s.ClaimsPng) {
      if (LoadBitmapWithGdiplusHandle(file, &target, SwapRedBlue(clBtnFace))) return true;
      return who == TLoader::Delete && thumbnail();
    } else if (ext == ".ICO") {
      if (who == TLoader::ChooserPage || who == TLoader::Delete) {
        const std::string rendered = zk::IconCacheFolder(Library().Paths.WorkFolder, s.CallerInstanceNumber) +
                                     ChangeFileExt(name, ".bmp");
        if (!IsRegularFile(rendered)) return false;
        target.LoadFromFile(rendered);
      } else {
        TBitmap scratch;
        if (!LoadIconAsBitmap(file, &scratch, clBtnFace)) return false;
        target.Assign(&scratch);
      }
      record(target.Width(), target.Height());
    } else if (ext == ".EMF" || (ext == ".WMF" && !s.ClaimsWmf)) {
      TMetafile mf;
      mf.LoadFromFile(file);
      DrawInto(target, mf, clBtnFace);
      record(mf.Width(), mf.Height());
    } else if (ext == ".PMD") {
      LoadPmdPreview(file, target);
      record(target.Width(), target.Height());
    } else {
      TSPIBitmap picture;
      picture.LoadFromFile(file);
      CopyPixels(target, picture);
      record(target.Width(), target.Height());
    }
  } catch (const std::exception& e) {
    qCInfo(lcTools) << "cannot load" << QString::fromStdString(path) << e.what();
    return false;
  }
  target.SetPixelFormat(pf24bit);
  return true;
}

namespace {
// A small file decodes within a frame: it shows at once, with no empty panel first.
bool LargeFile(const std::string& path) {
  constexpr Int64 kOffThreadFrom = Int64{256} << 10;
  const std::optional<Int64> size = FileSize(path);
  return size && *size >= kOffThreadFrom;
}
}  // namespace

bool ListPreviewGoesOffThread(const std::string& path) {
  const TListState& s = Library().Lists;
  const std::string ext = UpperExtension(path);
  return ((ext == ".PNG" && !s.ClaimsPng) || (IsJpegExt(ext) && !s.ClaimsJpeg) || ext == ".BMP") &&
         LargeFile(path);
}

bool ChooserPanelGoesOffThread(const std::string& path) {
  return UpperExtension(path) == ".PNG" && !Library().Lists.ClaimsPng && LargeFile(path);
}

TListPreviewDecode ListPreviewDecodeOf(const std::string& path) {
  return {path, Library().Paths.WorkFolder, SwapRedBlue(clBtnFace)};
}

bool DecodeListPreview(const TListPreviewDecode& what, TBitmap& target) {
  target.SetPixelFormat(pf24bit);
  TReadCopy copy(what.Path, what.WorkFolder, static_cast<Integer>(::getpid()));
  if (copy.Failed()) return false;
  const std::string& ext = copy.Extension();
  if (ext == ".PNG") return LoadBitmapWithGdiplusHandle(copy.Path(), &target, what.PngBackground);
  if (ext == ".BMP") {
    TBitmapEx bmp;
    bmp.LoadFromFile(copy.Path());
    DrawInto(target, bmp, clBlack);
  } else if (IsJpegExt(ext)) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(copy.Path());
    DrawInto(target, jpeg, clBlack);
  } else {
    return false;
  }
  target.SetPixelFormat(pf24bit);
  return true;
}

bool IsBuiltInImageExt(const std::string& e) {
  static const char* const kBuiltIn[] = {".BMP", ".MAG", ".GIF", ".JPG", ".JPEG", ".JPE",
                                         ".PNG", ".ICO", ".WMF", ".EMF", ".PMD",  ".JFIF"};
  for (const char* b : kBuiltIn)
    if (e == b) return true;
  return false;
}

std::string PluginGroupExtension(const std::string& group) {
  const size_t dot = group.rfind('.');
  return dot == std::string::npos ? std::string() : UpperCase(group.substr(dot));
}

std::vector<std::string> LoadedPluginExtensions() {
  std::vector<std::string> out;
  TSPIs* spis = GetSPIs();
  if (!spis) return out;
  for (Integer i = 0; i < spis->GetCount(); ++i) {
    const std::vector<std::string>& groups = spis->GetItem(i)->GetExtensions();
    out.push_back(groups.empty() ? std::string() : PluginGroupExtension(groups.front()));
  }
  return out;
}

void CreateListPluginManager() {
  TListState& s = Library().Lists;
  s.Plugins.reset();
  if (GetSPIs()) return;  // the process's one manager is already there
  auto spis = std::make_unique<TSPIs>();
  spis->GraphicPreview = false;
  spis->SearchOptions = SearchOption(spsSusieDir) | SearchOption(spsAppDir);
  spis->Loaded();
  s.Plugins = std::move(spis);
}

void DetectPluginFormats() {
  TListState& s = Library().Lists;
  s.ClaimsJpeg = s.ClaimsPng = s.ClaimsWmf = false;
  for (const std::string& e : LoadedPluginExtensions()) {
    if (e == ".WMF") s.ClaimsWmf = true;
    if (e == ".PNG") s.ClaimsPng = true;
    if (e == ".JPEG" || e == ".JPG") s.ClaimsJpeg = true;
  }
}

bool IsSupportedImageExt(const std::string& path) {
  const std::string e = UpperExtension(path);
  if (e.empty()) return false;
  if (IsBuiltInImageExt(e)) return true;
  for (const std::string& p : LoadedPluginExtensions())
    if (e == p) return true;
  return false;
}

bool IsSupportedImageFile(const std::string& path) { return IsSupportedImageExt(ExpandLongPathName(path)); }

bool LoadImageForList(const std::string& path) {
  return LoadWithMember(TLoader::List, path, TargetOf(TLoader::List));
}
bool LoadImageForPage(const std::string& path) {
  return LoadWithMember(TLoader::Page, path, TargetOf(TLoader::Page));
}
bool LoadImageForChooser(const std::string& path) {
  return LoadWithMember(TLoader::Chooser, path, TargetOf(TLoader::Chooser));
}
bool LoadImageForChooserPage(const std::string& path) {
  return LoadWithMember(TLoader::ChooserPage, path, TargetOf(TLoader::ChooserPage));
}
bool LoadShellThumbnailInto(const std::string& path, TBitmap& target) { return ShellThumbnail(path, target); }

bool LoadShellThumbnailForList(const std::string& path) {
  return ShellThumbnail(path, Target(Library().Lists.PreviewSource));
}
bool LoadShellThumbnailForPage(const std::string& path) {
  return ShellThumbnail(path, Target(Library().Lists.PageCell));
}
bool LoadShellThumbnailForChooser(const std::string& path) { return LoadShellThumbnailForList(path); }
bool LoadShellThumbnailForChooserPage(const std::string& path) { return LoadShellThumbnailForPage(path); }
