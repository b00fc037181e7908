// Opening an image: the load through a private copy, the placement hand-over and the first zoom.
#include "viewer/document/Loading.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "common/BitmapHelpers.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/ReadCopy.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Clipboard.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kCannotOpen = "は開けません。";
constexpr const char* kClipboardFailed = "クリップボードへ画像を貼り付ける事が出来ません。";
constexpr const char* kCannotShowSize = "このサイズは表示出来ません。読込サイズに戻します。";

// 20 pixels right and down of the sender, within what a position can hold.
Integer Shifted(Integer position) {
  return static_cast<Integer>(std::min<Int64>(Int64{position} + 20, std::numeric_limits<Integer>::max()));
}

// A PNG another program offers keeps its transparency rule: it is composed over the background as the
// same file is when opened, read from a private file in the work folder.
bool ReadClipboardPng(TBitmap& out) {
  const TClipboardFormat png = RegisterClipboardFormat("PNG");
  if (!IsClipboardFormatAvailable(png)) return false;
  const TClipboardData bytes = GetClipboardData(png);
  if (bytes.empty()) return false;
  std::string path = Folders().WorkFolder + "clippaste" + std::to_string(InstanceNumber()) + "-XXXXXX.png";
  const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  TBitmap b;
  const bool ok = done == bytes.size() &&
                  LoadBitmapWithGdiplusHandle(path, &b, SwapRedBlue(ReadBackgroundColor())) && !b.Empty();
  ::unlink(path.c_str());
  if (!ok) return false;
  b.SetPixelFormat(pf24bit);
  out.Exchange(b);
  return true;
}

// The clipboard's bitmap, tried seven times 100 ms apart while the clipboard is busy or empty.
bool ReadClipboardBitmap(TBitmap& out) {
  for (int attempt = 0; attempt < 7; ++attempt) {
    if (attempt > 0) WaitMs(100);
    if (ReadClipboardPng(out)) return true;
    try {
      TBitmap b;
      b.Assign(&Clipboard());
      if (b.Empty()) continue;
      b.SetPixelFormat(pf24bit);
      out.Exchange(b);
      return true;
    } catch (const Exception&) {
    }
  }
  return false;
}
}  // namespace

bool TForm1::CanOpenFileQuiet(const std::string& path) const {
  if (!FileExistsLongPath(path)) return false;
  const std::string ext = UpperCase(ExtractExtensionW(path));
  if (IsBuiltInImageExtension(ext)) return true;
  for (const std::string& e : PluginFirstExtensions())
    if (UpperCase(e) == ext) return true;
  return false;
}

bool TForm1::CanOpenFile(const std::string& path) {
  std::string p = path == zk::kDuplicateImageFile ? Folders().WorkFolder + zk::kDuplicateImageFile : path;
  p = ExpandLongPathName(p);
  const std::string ext = UpperCase(ExtractExtensionW(p));
  if (IsBuiltInImageExtension(ext)) return true;
  for (const std::string& e : PluginFirstExtensions())
    if (UpperCase(e) == ext) return true;
  ShowErrorMessage(ExtractFileName(p) + kCannotOpen);
  return false;
}

void TForm1::ReleaseJpegImage() {
  if (!Document().JpegHolder) return;
  // An empty picture compressed at the lowest quality frees the old image's memory.
  TBitmap empty;
  Document().JpegHolder->Assign(&empty);
  Document().JpegHolder->CompressionQuality = 1;
  Document().JpegHolder->Compress();
}

bool TForm1::LoadImageFile(const std::string& path, TAheadPicture* ahead) {
  if (Document().ReloadingForZoom) return true;
  const std::string shown = ExtractFileName(path);
  if (UpperCase(ExtractExtensionW(path)).empty()) {
    ShowErrorMessage(shown + kCannotOpen);
    return false;
  }
  // Checked on the user's file, so the message names it and nothing is copied for a file we refuse.
  if (!CanOpenFile(path)) return false;
  // A picture decoded ahead was read through a copy of its own.
  std::optional<TReadCopy> copy;
  if (!ahead) {
    copy.emplace(path, Folders().WorkFolder, InstanceNumber());
    if (copy->Failed() || !FileExistsLongPath(copy->Path())) {
      ShowErrorMessage(shown + kCannotOpen);
      return false;
    }
  }
  SetControlVisible(ctl::PanelSystem, false);
  SetControlVisible(ctl::PanelBase2, false);
  const bool ok = copy ? DecodeImageFile(copy->Path(), path) : DecodeImageFile(path, path, ahead);
  if (copy) copy->Remove();
  if (!ok) return false;

  StopGifAnimation();
  if (UpperCase(ExtractExtensionW(path)) != ".PMD") Document().PmdLoaded = false;
  for (TMenuId id : {mi::Reload1, mi::C1, mi::F1, mi::F2, mi::N55, mi::N56, mi::S1, mi::N49})
    Item(id)->SetEnabled(true);
  for (TControlId id : {ctl::SpdBtnReturn, ctl::SpdBtnNext}) SetControlEnabled(id, true);
  Item(mi::N5)->SetEnabled(!IsRangeTempFile(path));
  ShowButtonPanelsAfterLoad(path);
  return true;
}

bool TForm1::ShowableAtFirstZoom(Integer width, Integer height) {
  const TWorkArea a = GetWindowWorkArea();
  const Integer availW = a.Width - (Width() - ClientWidth());
  const Integer availH = a.Height - (Height() - ClientHeight() + StatusBar1()->Height());
  return FitsWindowAtZoom(width, height, ChooseFirstZoom(width, height, availW, availH));
}

bool TForm1::OpenImage(const std::string& name, TAheadPicture* ahead) {
  TDocument& doc = Document();
  // Another picture comes: a neighbour decoded ahead of the old one is no longer next.
  if (!ahead) doc.Ahead.Drop();
  doc.NeedsNewName = false;
  Integer availW = 0, availH = 0;
  auto measureAvailable = [&] {
    const TWorkArea a = GetWindowWorkArea();
    availW = a.Width - (Width() - ClientWidth());
    availH = a.Height - (Height() - ClientHeight() + StatusBar1()->Height());
  };
  measureAvailable();

  Integer w = 0, h = 0;
  bool decodeJpeg = false;
  if (name != zk::kClipboardName) {
    if (!LoadImageFile(name, ahead)) {
      SetControlVisible(ctl::PanelSystem, true);
      return false;
    }
    CurrentImageSize(Document(), w, h);
    if (doc.HoldsJpeg) {
      doc.WorkBitmap->SetSize(0, 0);
      decodeJpeg = w < kHolderLimit && h < kHolderLimit;
    }
  } else {
    if (!doc.ClipboardReload) {
      TBitmap pasted;
      if (!ReadClipboardBitmap(pasted)) {
        // A clipboard that never gives an image is a failed load; the image shown stays.
        ShowErrorMessage(kClipboardFailed);
        return false;
      }
      // Nor is a picture no window can show even at its first zoom pasted: one message, and the image
      // shown stays.
      if (!ShowableAtFirstZoom(pasted.Width(), pasted.Height())) {
        ShowErrorMessage(kCannotShowSize);
        return false;
      }
      doc.WorkBitmap->Exchange(pasted);
    }
    w = doc.WorkBitmap->Width();
    h = doc.WorkBitmap->Height();
  }

  if (doc.NoImage) {
    for (TMenuId id : {mi::SaveAs1, mi::I2, mi::Undo1, mi::R1, mi::Z1, mi::DLL1, mi::DLL2, mi::B1, mi::Copy1,
                       mi::I1, mi::S1, mi::N49})
      Item(id)->SetEnabled(true);
    SetControlEnabled(ctl::SpdBtnMax, true);
    for (TControlId id : {ctl::TitlePanel1, ctl::TitlePanel2, ctl::TitlePanel3, ctl::CheckBox1})
      SetControlVisible(id, false);
    doc.NoImage = false;
  }
  Chrome().WelcomeShown = false;
  Item(mi::N67)->SetEnabled(true);
  View().RestoreZoomAtNextLayout(0);

  // The placement hand-over from the viewer that started this one.
  if (ReadSetting("CopyOpen") == 1) {
    const Integer left = ReadSetting("CopyOpenLeft");
    const Integer top = ReadSetting("CopyOpenTop");
    const Integer oldW = ReadSetting("CopyOpenOldWidth");
    const Integer oldH = ReadSetting("CopyOpenOldHeight");
    const Integer oldZoom = ReadSetting("CopyOpenOldZoomMode");
    WriteIniInteger(zk::kSection, "CopyOpen", 0);
    SetBounds(Shifted(left), Shifted(top), Width(), Height());
    if (oldW == w && oldH == h && oldZoom != 0) {
      // The sender's zoom, kept in the range a zoom can have; a JPEG stays in its holder.
      View().RestoreZoomAtNextLayout(std::clamp(oldZoom, 1, 800));
      return true;
    }
    if (oldZoom == 0) measureAvailable();
  }

  const Integer zoom = ChooseFirstZoom(w, h, availW, availH);
  if (zoom == 100) {
    decodeJpeg = decodeJpeg || doc.HoldsJpeg;
  } else {
    View().KeepZoomAtNextReset(true);
    View().ZoomPercent = zoom;
    Item(FirstZoomItem(zoom))->SetChecked(true);
    if (zoom == 75) decodeJpeg = decodeJpeg || doc.HoldsJpeg;
  }
  Item(mi::N18001)->SetCaption(std::to_string(View().ZoomPercent) + "%");

  if (doc.HoldsJpeg && decodeJpeg) {
    // Normally decoded already when the file was checked; this only hands the pixels over.
    try {
      doc.JpegHolder->HandBitmapTo(*doc.WorkBitmap);
    } catch (const std::exception&) {
      ShowErrorMessage(ExtractFileName(name) + kCannotOpen);
      return false;
    }
    doc.WorkBitmap->SetPixelFormat(pf24bit);
    doc.HoldsJpeg = false;
  }
  return true;
}
