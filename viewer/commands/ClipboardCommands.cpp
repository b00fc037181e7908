// Copying the image or the range, pasting clipboard images and files, file lists for file managers and
// the 1.5 s clipboard watcher.
#include "viewer/commands/ClipboardCommands.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Monitors.h"
#include "viewer/commands/Print.h"
#include "viewer/commands/Saving.h"
#include "viewer/commands/SavingRules.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kNoClipboardImage = "クリップボードに画像が入りません。";
constexpr const char* kNoSourceFile = "元のファイルが存在しません。";

class TGuard {
 public:
  explicit TGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TGuard() { flag_ = false; }

 private:
  bool& flag_;
};

// The part of a 24-bit image inside r (clipped to the image) as a new 24-bit bitmap.
void CutRect(const TRect& r, Integer imageW, Integer imageH, const std::function<const Byte*(Integer)>& row,
             TBitmap& out) {
  const Integer left = std::clamp(r.Left, 0, imageW), top = std::clamp(r.Top, 0, imageH);
  const Integer right = std::clamp(r.Right, left, imageW), bottom = std::clamp(r.Bottom, top, imageH);
  out.SetPixelFormat(pf24bit);
  out.SetSize(right - left, bottom - top);
  for (Integer y = top; y < bottom; ++y)
    std::memcpy(out.ScanLine(y - top), row(y) + size_t(left) * 3, size_t(right - left) * 3);
}

// The graphic onto the clipboard; false when the clipboard refused it.
bool PutOnClipboard(TGraphic& graphic) {
  try {
    Clipboard().Assign(&graphic);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The picture onto the clipboard with its block written on a worker, so the window goes on at once:
// picture() gives a copy that only the clipboard holds (sharing the pixels shown now, or a JPEG decoded
// there). Tried seven times 100 ms apart, as the copy command always was; then the error is shown.
void PutOnClipboardLater(std::function<TGraphic&()> picture) {
  Clipboard().AssignLater(
      [picture = std::move(picture)] {
        for (int attempt = 1;; ++attempt) {
          try {
            TClipboardFormat format = 0;
            TClipboardData data;
            HPALETTE palette = nullptr;
            picture().SaveToClipboardFormat(format, data, palette);
            DeleteObject(palette);
            return data;
          } catch (const std::exception&) {
            if (attempt == 7) throw;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      [] { ShowErrorMessage(kNoClipboardImage); });
}
}  // namespace

void PutFilesOnClipboard(const std::vector<std::string>& files) {
  if (files.empty()) return;
  const TClipboardData block = MakeDropFiles(files);
  if (!OpenClipboard()) return;
  EmptyClipboard();
  SetClipboardData(CF_HDROP, block);
  CloseClipboard();
}

TClipboardChange DetectClipboardChange(const std::string& folder, Integer n) {
  if (!IsClipboardFormatAvailable(CF_BITMAP)) return {};
  TBitmap bitmap;
  try {
    bitmap.Assign(&Clipboard());
    bitmap.SetPixelFormat(pf24bit);
  } catch (const std::exception&) {
    return {};
  }
  return DetectBitmapChange(folder, n, bitmap);
}

void TForm1::CopyImageOrRange(Integer target, Integer openNew) {
  TDocument& doc = Document();
  if (Commands().CopyBusy) return;
  TGuard guard(Commands().CopyBusy);
  // An animation is copied as it plays: whole, as "GIF Image" beside a bitmap of its first frame.
  if (GifAnimationShows()) {
    if (gif_) Clipboard().Assign(gif_.get());
    return;
  }
  // A held JPEG shown reduced is copied at full size.
  const bool fromJpeg = doc.HoldsJpeg && doc.WorkBitmap->Width() != doc.JpegHolder->Width();
  // Decoded here only for a range; the whole picture is decoded for the clipboard on its worker.
  TBitmap* source = doc.WorkBitmap.get();
  if (fromJpeg && (RangeSelected() || doc.JpegHolder->HasBitmap())) source = &doc.JpegHolder->Bitmap();
  const std::string stamp = FormatDateTime("yyyymmddhhnnsszz", Clock());
  const TZelkorFolders& f = Folders();
  // A selected range is copied alone.
  if (RangeSelected()) {
    TBitmap range;
    const TRect r = GetRangeRectInImage();
    if (doc.HoldsBig)
      CutRect(
          r, doc.BigImage->Width(), doc.BigImage->Height(),
          [&](Integer y) { return doc.BigImage->GetScanline(y); }, range);
    else {
      source->SetPixelFormat(pf24bit);
      CutRect(
          r, source->Width(), source->Height(), [&](Integer y) { return source->ConstScanLine(y); }, range);
    }
    // The range as a work file for another program; false (the error shown) when it cannot be written.
    auto saveRange = [&](const std::string& file) {
      try {
        ForceDirectories(f.TempFolder);
        SaveGraphicSafely(range, file);
        return true;
      } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
        return false;
      }
    };
    if (target == 0 && openNew == 1) {
      const std::string file = f.TempFolder + zk::kRangePrefix + stamp + ".bmp";
      if (!saveRange(file)) return;
      WriteIniInteger(zk::kSection, "CopyOpen", 1);
      WriteIniInteger(zk::kSection, "CopyOpenLeft", Left());
      WriteIniInteger(zk::kSection, "CopyOpenTop", Top());
      WriteIniInteger(zk::kSection, "CopyOpenOldWidth", range.Width());
      WriteIniInteger(zk::kSection, "CopyOpenOldHeight", range.Height());
      WriteIniInteger(zk::kSection, "CopyOpenOldZoomMode", View().ZoomPercent);
      SpawnViewer(ViewerCommandLine(file));
    } else if (Commands().RangeSave) {
      Commands().RangeBitmap->Assign(&range);
    } else if (target == 0 && openNew == 0) {
      // A range handed to the print manager leaves the clipboard as it was.
      if (!PutOnClipboard(range)) ShowErrorMessage(kNoClipboardImage);
    }
    if (target == 1) {
      const std::string file = f.TempFolder + zk::kRangePrefix + stamp + " .bmp";
      if (!saveRange(file)) return;
      StartPrintManager(file);
    }
    return;
  }
  // The clipboard keeps the picture as it is now, whatever the window does next: a copy sharing its
  // pixels (the first change on either side copies them), or the held JPEG still to be decoded.
  if (doc.HoldsBig) {
    auto copy = std::make_shared<TBigBitmap>();
    copy->Assign(doc.BigImage.get());
    PutOnClipboardLater([copy]() -> TGraphic& { return *copy; });
  } else if (fromJpeg && source == doc.WorkBitmap.get()) {
    auto jpeg = std::make_shared<TJPEGImage>();
    jpeg->Assign(doc.JpegHolder.get());
    PutOnClipboardLater([jpeg]() -> TGraphic& { return jpeg->Bitmap(); });
  } else {
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(source);
    PutOnClipboardLater([copy]() -> TGraphic& { return *copy; });
  }
}

void TForm1::PasteFromClipboard() {
  TDocument& doc = Document();
  if (Commands().PasteBusy) return;
  TGuard guard(Commands().PasteBusy);
  Item(mi::StableDiffusion1)->SetEnabled(false);
  if (!IsClipboardFormatAvailable(CF_BITMAP)) return;
  // Kept so the zoom can stay when the size does not change.
  const Integer oldZoom = View().ZoomPercent;
  Integer oldW = 0, oldH = 0;
  CurrentImageSize(Document(), oldW, oldH);
  // The clipboard is read before anything changes: a clipboard that gives no image leaves the shown image and
  // its holders alone. The holders step aside while the clipboard is read (OpenImage would take a held JPEG
  // for the new image).
  const bool oldNeedsNewName = doc.NeedsNewName, heldJpeg = doc.HoldsJpeg, heldBig = doc.HoldsBig;
  doc.HoldsJpeg = doc.HoldsBig = false;
  doc.ClipboardReload = false;
  if (!OpenImage(zk::kClipboardName)) {
    doc.NeedsNewName = oldNeedsNewName;
    doc.HoldsJpeg = heldJpeg;
    doc.HoldsBig = heldBig;
    return;
  }
  ReleaseJpegImage();
  doc.BigImage->Assign(nullptr);
  if (IsRangeTempFile(doc.CurrentName)) DeleteFile(doc.CurrentName);
  View().PreFitZoom = 0;
  doc.CurrentName = zk::kClipboardName;
  Commands().ClipboardStamp = FormatDateTime("yyyyMMdd_hhnn_ss_zzz", Clock());
  // The pasted image has no file: file commands are off until it is saved.
  for (TMenuId id : {mi::Reload1, mi::F1, mi::F2, mi::N5, mi::S1, mi::N49, mi::N55, mi::N56})
    Item(id)->SetEnabled(false);
  Item(mi::N19)->SetEnabled(true);
  Item(mi::N20)->SetEnabled(true);
  Chrome().WelcomeShown = false;
  doc.NeedsNewName = true;
  if (doc.WorkBitmap->Width() == oldW && doc.WorkBitmap->Height() == oldH)
    View().RestoreZoomAtNextLayout(oldZoom);
  ResetViewAfterLoad();
  // "/" and its access key go on the list that "/" opens: the file list when CgSelectDefault is set.
  const bool slashOpensFileList = ReadSetting("CgSelectDefault") != 0;
  Item(mi::N19)->SetCaption(std::string("クリップボード - 画像選択") +
                            (slashOpensFileList ? "(&F)\tShift+/" : "(&/)\t/"));
  Item(mi::N20)->SetCaption(std::string("クリップボード - 画像ファイルリスト") +
                            (slashOpensFileList ? "(&/)\t/" : "(&F)\tShift+/"));
  LayoutButtonPanels(doc.CurrentName);
}

void TForm1::Copy1Click(TObject*) { CopyImageOrRange(0, 0); }
void TForm1::Paste1Click(TObject*) { PasteFromClipboard(); }

void TForm1::I1Click(TObject*) {
  if (GifAnimationShows()) return;
  const TRect shape = RangeShapeRect();
  if (shape.Width() > 0 && shape.Height() > 0) {
    const TBitmap& shown = *View().DisplayBuffer;
    const TRect cut(shape.Left, shape.Top, shape.Right + 1, shape.Bottom + 1);
    TBitmap part;
    CutRect(
        cut, shown.Width(), shown.Height(), [&](Integer y) { return shown.ScanLine(y); }, part);
    if (!PutOnClipboard(part)) ShowErrorMessage(kNoClipboardImage);
    return;
  }
  MakeVisiblePartBitmap();
  if (!PutOnClipboard(*View().VisiblePartBitmap)) ShowErrorMessage(kNoClipboardImage);
}

void TForm1::N40Click(TObject* sender) {
  if (RangeSelected()) {
    CopyImageOrRange(0, 1);
    return;
  }
  TMenuItem* c1 = Item(mi::C1);
  const bool wasEnabled = c1->Enabled();
  c1->SetEnabled(true);
  C1Click(sender);
  if (!wasEnabled) c1->SetEnabled(false);
}

void TForm1::F4Click(TObject*) {
  if (!FileExists(Document().CurrentName)) {
    ShowErrorMessage(kNoSourceFile);
    return;
  }
  // The file manager's copy of a file: the file itself goes onto the clipboard as a file list.
  PutFilesOnClipboard({ExpandFileName(Document().CurrentName)});
}

void TForm1::N17Click(TObject*) {
  if (!IsClipboardFormatAvailable(CF_HDROP)) return;
  const std::vector<std::string> files = DropFileNames(GetClipboardData(CF_HDROP));
  if (files.empty()) return;
  const std::string name = Utf8Left(files.front(), 260);
  if (!OpenKeepingZoom(name)) return;
  Document().CurrentName = name;
  Chrome().WelcomeShown = false;
  ResetViewAfterLoad();
  RefreshFolderList();
}

void TForm1::N38Click(TObject*) {
  Commands().ClipboardAutoRead = !Commands().ClipboardAutoRead;
  Item(mi::N38)->SetChecked(Commands().ClipboardAutoRead);
  Commands().AutoReadBusy = false;
}

void TForm1::N43Click(TObject*) { Clipboard().SetAsText(ExtractFileName(Document().CurrentName)); }

void TForm1::Timer3Timer(TObject*) {
  TCommandState& cmd = Commands();
  // Monitor commands need a second monitor.
  const bool several = MonitorCount() > 1;
  for (TMenuId id : {mi::M1, mi::M3, mi::N21})
    if (TMenuItem* item = FindItem(id)) item->SetEnabled(several);
  // Text copied for the prompt windows (as read after the clipboard's last change; the owner is never
  // waited on).
  try {
    const std::string textFile = Folders().WorkFolder + zk::kClipboardTextFile;
    if (IsClipboardFormatAvailable(CF_TEXT) && !IsFileInUse(textFile)) {
      const std::string text = Clipboard().AsText() + "\r\n";
      std::string old;
      // The same text again needs no new file every 1.5 s.
      if (!ReadWholeFile(textFile, old, Int64(text.size()) + 1) || old != text)
        WriteFileAtomic(textFile, text);
    }
  } catch (...) {
  }
  // Read a new clipboard image automatically if asked to.
  if (!cmd.ClipboardAutoRead || cmd.AutoReadBusy || cmd.LibraryBusy) return;
  TGuard guard(cmd.AutoReadBusy);
  try {
    if (!IsClipboardFormatAvailable(CF_BITMAP)) return;
    // The bitmap is read and summed once per clipboard change: the same bitmap again would only match
    // the size and checksum files it left.
    const std::optional<std::uint64_t> seen = Clipboard().ChangeCount();
    if (seen && cmd.AutoReadChange == seen) return;
    cmd.AutoReadChange = seen;
    const TClipboardChange change = DetectClipboardChange(Folders().WorkFolder, InstanceNumber());
    if (!change.Changed) return;
    View().KeepZoomAtNextReset(!change.SizeChanged);
    PasteFromClipboard();
  } catch (...) {
  }
}
