// Saving the image, its visible part, the range or a screenshot. Every file is written to a temporary
// file beside the target and renamed over it, so a failed or interrupted save leaves the old file whole.
#include "viewer/commands/Saving.h"

#include <QScopedValueRollback>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/MedianCut/MedianCut.h"
#include "imaging/pngimage/pngimage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/SafeFileStream.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyPaint.h"
#include "platform/ui/Cursors.h"
#include "viewer/commands/SavingRules.h"
#include "viewer/commands/ToolsDispatcher.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
// Turns a save command into a written file. SaveAsDialog works out a name and type, asks about
// overwriting and passes the name to SaveImageAs or, for a screenshot, to SaveScreenshotAs; both
// choose the encoder by the upper-cased extension. JPEG is handed to the tools library, while BMP,
// PNG and GIF are encoded here and written through SaveGraphicSafely. The range, visible-part and
// screenshot bitmaps are shared state that has to be filled before the dialog opens. Names,
// caption and counters change only after the save has succeeded.
constexpr const char* kFilter =
    "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg (*.jpg)|*.jpg|Portable Network Graphics (*.png)|*.png|"
    "Graphic Interchange Format(*.gif)|*.gif";
constexpr const char* kNotSupported = "形式の保存には対応していません。";
constexpr const char* kNameTooLong = "ファイル名が長すぎます。初期ファイル名にします。";
constexpr const char* kBadChosenName = "ファイル名とフォルダ名が長すぎます。";
constexpr const char* kAnimatedVisible = "アニメーションGIFは表示イメージで保存出来ません。";

class THourGlass {
 public:
  // On the screen before the save holds the message loop; the window keeps its picture meanwhile.
  explicit THourGlass(TForm& form) : old_(ScreenCursor()) {
    SetScreenCursor(crHourGlass);
    paint_.emplace(form);
  }
  // paint_ is reset by hand because members are destroyed only after the destructor's body;
  // otherwise the old cursor would return while the busy painting still runs.
  ~THourGlass() {
    paint_.reset();
    SetScreenCursor(old_);
  }

 private:
  TCursor old_;
  // Optional so that it can start in the constructor's body, after the cursor has changed.
  std::optional<TBusyPaint> paint_;
};

bool IsJpegExtension(const std::string& upperExt) {
  return upperExt == ".JPG" || upperExt == ".JPEG" || upperExt == ".JPE";
}

// The tools library is called with a command only, so the target name travels through the result
// file of this viewer instance. It has to be written before CallToolsLibrary.
void WriteJpgFileName(const std::string& name) {
  TIniFile(zk::ToolResultFile(Folders().WorkFolder, InstanceNumber()))
      .WriteString(tl3::kResultSection, tl3::kKeyJpgFileName, name);
}

// The 24-bit pixels of a big image in a plain bitmap.
void BigImageToBitmap(TBigBitmap& big, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(big.Width(), big.Height());
  // Only the pixel bytes are copied, three for each pixel: a row of 101 pixels gives 303 bytes,
  // whatever padding either bitmap keeps behind it.
  const size_t rowBytes = size_t(big.Width()) * 3;
  for (Integer y = 0; y < big.Height(); ++y) std::memcpy(out.ScanLine(y), big.GetScanline(y), rowBytes);
}

// Median cut over the rows of a big image, without a 24-bit copy of it.
std::unique_ptr<TBitmap> QuantizeBigImage(TBigBitmap& big) {
  // The rows are read twice: the first pass counts the colours, BuildPalette turns the counts into
  // a palette, and the second pass looks up the index of each pixel. The palette therefore has to
  // be built between the two loops.
  auto cut = std::make_unique<TMedianCut>();
  const Integer w = big.Width(), h = big.Height();
  // The bytes stand in the order blue, green, red; hexadecimal 10, 20, 30 become 0x302010. Both
  // passes use this packing, so a colour is looked up under the value it was counted with.
  auto rgb = [](const Byte* p) {
    return static_cast<Cardinal>(p[2]) << 16 | static_cast<Cardinal>(p[1]) << 8 | p[0];
  };
  for (Integer y = 0; y < h; ++y) {
    const Byte* p = big.GetScanline(y);
    for (Integer x = 0; x < w; ++x, p += 3) cut->CountColor(rgb(p));
  }
  cut->BuildPalette(8, true);
  auto out = std::make_unique<TBitmap>();
  out->SetPixelFormat(pf8bit);
  out->SetSize(w, h);
  out->SetPalette(cut->MakePaletteHandle());
  for (Integer y = 0; y < h; ++y) {
    const Byte* p = big.GetScanline(y);
    Byte* q = out->ScanLine(y);
    for (Integer x = 0; x < w; ++x, p += 3) q[x] = cut->ColorIndex(rgb(p));
  }
  return out;
}
}  // namespace

// If SaveToStream throws, the stream is destroyed without Commit, so the rename must stay behind
// the whole encoding.
void SaveGraphicSafely(TGraphic& graphic, const std::string& fileName) {
  TSafeFileStream s(fileName);
  graphic.SaveToStream(s);
  s.Commit();
}

bool IsFileInUse(const std::string& name) {
  if (!FileExists(name)) return false;
  // O_NONBLOCK here and LOCK_NB below keep the test from waiting, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile. A lock won by the test goes with the close.
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  // Linux has no share modes: a file another process holds locked counts as in use.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

bool TForm1::CanSaveFile(const std::string& name) const {
  return !Slideshow().Running && IsSaveExtension(UpperCase(ExtractExtensionW(name)));
}

namespace {
// A file the user may not write is never replaced; said before any dialog or encoding starts.
bool RefuseProtectedTarget(const std::string& name) {
  // The check follows a link to the file behind it, while the message names the path the user
  // knows.
  if (!IsWriteProtected(ResolveLinkTarget(name))) return false;
  ShowErrorMessage(WriteProtectedMessage(name));
  return true;
}
}  // namespace

// The source is chosen in the same order for the tools library and for the encoders here: the
// range, then the visible part, then the whole image. Encoder and write errors leave as
// exceptions, so callers have to catch them; false stands for a refusal or a failed library call.
bool TForm1::SaveImageAs(const std::string& name, Integer visiblePart) {
  TDocument& doc = Document();
  const std::string ext = UpperCase(ExtractExtensionW(name));
  if (RefuseProtectedTarget(name)) return false;
  if (IsJpegExtension(ext)) {
    WriteJpgFileName(name);
    return CallToolsLibrary(Commands().RangeSave ? tcJpgSaveRange
                            : visiblePart == 1   ? tcJpgSaveVisible
                                                 : tcJpgSave);
  }
  if (!IsSaveExtension(ext)) {
    // The extension holds its dot, so ".TIF" is told as "TIF". An empty one needs the test,
    // because substr(1) on an empty string throws.
    ShowErrorMessage(ext.substr(ext.empty() ? 0 : 1) + kNotSupported);
    return false;
  }
  // The bitmap to save, or the JPEG or big image in use.
  TBitmap* source = Commands().RangeSave ? Commands().RangeBitmap.get()
                    : visiblePart == 1   ? View().VisiblePartBitmap.get()
                                         : nullptr;
  // Stays ihkBitmap for a range or visible part, so these are saved as plain bitmaps even while a
  // big image is loaded.
  TImageHolderKind holder = ihkBitmap;
  // A big image leaves source null. The branches below therefore test holder before they use
  // source.
  if (!source) {
    holder = CurrentHolder(Document());
    if (holder == ihkBitmap) source = doc.WorkBitmap.get();
    if (holder == ihkJpeg) source = &doc.JpegHolder->Bitmap();
  }
  THourGlass wait(*this);
  if (ext == ".PNG") {
    TPNGObject png;
    if (holder == ihkBigBitmap) {
      TBitmap rows;
      BigImageToBitmap(*doc.BigImage, rows);
      png.Assign(&rows);
    } else {
      png.Assign(source);
    }
    SaveGraphicSafely(png, name);
    return true;
  }
  if (ext == ".GIF") {
    std::unique_ptr<TBitmap> reduced;
    if (holder == ihkBigBitmap) {
      reduced = QuantizeBigImage(*doc.BigImage);
    } else if (source->PixelFormat() == pf24bit) {
      reduced.reset(MedianCutQuantize(source, 8));
    } else {
      // Other pixel formats are converted in a copy, so the quantizer gets 24-bit pixels and the
      // source keeps its own format.
      TBitmap copy;
      copy.Assign(source);
      copy.SetPixelFormat(pf24bit);
      reduced.reset(MedianCutQuantize(&copy, 8));
    }
    TGIFImage gif;
    gif.Assign(reduced.get());
    SaveGraphicSafely(gif, name);
    // The shown image takes the reduced colours, as the saved file has them; only once the file is there.
    if (source == doc.WorkBitmap.get()) {
      // A range, visible part, JPEG or big image does not come here and keeps its colours on the
      // screen. The reduced picture returns to 24 bits first, so the shown image does not become
      // an 8-bit one.
      reduced->SetPixelFormat(pf24bit);
      doc.WorkBitmap->Exchange(*reduced);
    }
    return true;
  }
  if (holder == ihkBigBitmap)
    SaveGraphicSafely(*doc.BigImage, name);
  else
    SaveGraphicSafely(*source, name);
  return true;
}

// Makes the same checks as SaveImageAs, but its one source is ScreenshotBitmap, which has to be
// filled before the call. The document is not touched.
bool TForm1::SaveScreenshotAs(const std::string& name) {
  const std::string ext = UpperCase(ExtractExtensionW(name));
  if (RefuseProtectedTarget(name)) return false;
  if (IsJpegExtension(ext)) {
    WriteJpgFileName(name);
    return CallToolsLibrary(tcJpgSaveScreenshot);
  }
  if (!IsSaveExtension(ext)) {
    ShowErrorMessage(ext.substr(ext.empty() ? 0 : 1) + kNotSupported);
    return false;
  }
  THourGlass wait(*this);
  if (ext == ".PNG") {
    TPNGObject png;
    png.Assign(Commands().ScreenshotBitmap.get());
    SaveGraphicSafely(png, name);
  } else if (ext == ".GIF") {
    TGIFImage gif;
    gif.Assign(Commands().ScreenshotBitmap.get());
    SaveGraphicSafely(gif, name);
  } else {
    SaveGraphicSafely(*Commands().ScreenshotBitmap, name);
  }
  return true;
}

// Mode 1 saves the screenshot, mode 3 adds the clipboard text to a generated name, mode 2 only
// forces a new name, and mode 0 may offer the current one. True is returned only once the file is
// saved.
bool TForm1::SaveAsDialog(Integer mode, Integer visiblePart) {
  TDocument& doc = Document();
  const std::string oldSaveName = doc.SaveName;
  // SaveName serves as the working name below, so each return without a saved file goes through
  // here to put the old one back.
  auto giveUp = [&] {
    doc.SaveName = oldSaveName;
    return false;
  };
  // A new name is made rather than the current one offered.
  bool generate = ReadSetting("SaveAsToNewName") == 1 || visiblePart == 1 ||
                  IsRangeTempFile(doc.CurrentName) || mode == 1 || mode == 2 || mode == 3 || doc.NeedsNewName;
  // An unknown saved extension falls back to BMP.
  std::string ext = ReadSettingText("SaveFileExt");
  if (!IsSaveExtension(UpperCase(ext))) {
    WriteIniString(zk::kSection, "SaveFileExt", ".bmp");
    ext = ".bmp";
  }
  // 260 characters are still offered; from 261 on a new name is generated, which keeps the old
  // name's extension.
  if (!generate && Utf8Length(doc.SaveName) > 260) {
    ShowErrorMessage(kNameTooLong);
    ext = ExtractExtensionW(doc.SaveName);
    generate = true;
  }
  // Stays -1 when no name is generated, so neither counter moves after the save.
  Integer nameMode = -1;
  if (generate) {
    nameMode = ReadSetting("NewFileNameMode");
    doc.SaveName = GeneratedFileName(nameMode, Clock(), ReadSettingText("NewFileNameInc3"),
                                     ReadSetting("NewFileNameInc3Count"), ReadSettingText("NewFileNameInc5"),
                                     ReadSetting("NewFileNameInc5Count"));
    if (mode == 3) {
      // If the text file cannot be read, lines stays empty and the result is just the generated
      // name with its extension.
      std::vector<std::string> lines;
      std::string text;
      if (ReadWholeFile(Folders().WorkFolder + zk::kClipboardTextFile, text, 1 << 20))
        lines = SplitLines(text);
      const TClipTextName named = NameWithClipboardText(
          doc.SaveName, lines, ext, ReadSetting("SaveNameJoint") == 1, ReadSetting("SaveNameReplace") == 1);
      if (!named.Error.empty()) {
        ShowErrorMessage(named.Error);
        return giveUp();
      }
      doc.SaveName = named.Name;
    } else {
      doc.SaveName += ext;
    }
  }
  if (doc.SaveName.empty()) doc.SaveName = doc.CurrentName;
  // The types in kFilter stand in the order of the indexes in SavingRules: BMP 1, JPEG 2, PNG 3,
  // GIF 4. A change to one needs the same change to the other.
  SaveDialog1.Filter = kFilter;
  SaveDialog1.FileName = doc.SaveName;
  const std::string startExt = UpperCase(ExtractExtensionW(doc.SaveName));
  SaveDialog1.FilterIndex = SaveFilterIndexOfExt(startExt);
  // Index 0 means a type that cannot be saved: an image loaded from "photo.tif" is offered as
  // "photo.bmp".
  if (SaveDialog1.FilterIndex == 0) {
    SaveDialog1.FilterIndex = 1;
    doc.SaveName = ChangeFileExt(doc.CurrentName, ".bmp");
    SaveDialog1.FileName = doc.SaveName;
  }
  // A generated name has no folder: it starts in the folder of the image's own file.
  SaveDialog1.InitialDir.clear();
  if (FileExists(doc.CurrentName) && !IsRangeTempFile(doc.CurrentName))
    SaveDialog1.InitialDir = ExtractFilePath(ExpandFileName(doc.CurrentName));
  // Choosing PNG turns "a.bmp" in the name field into "a.png". An empty field or a folder is left
  // alone. The handler captures nothing, so it holds no reference to this call's variables.
  SaveDialog1.OnTypeChange = [](TSaveDialog& d) {
    const std::string current = d.CurrentFileName();
    if (current.empty() || DirectoryExists(current)) return;
    d.SetFileNameText(ChangeFileExt(ExtractFileName(current), SaveFilterIndexToExt(d.FilterIndex)));
  };
  const bool chosen = SaveDialog1.Execute();
  if (!chosen) return giveUp();
  Application()->ProcessMessages();
  std::string fileName = SaveDialog1.FileName;
  if (fileName == "/" || !HasNoControlChars(fileName)) {
    ShowErrorMessage(kBadChosenName);
    return giveUp();
  }
  // No extension typed: the chosen filter's one.
  if (ExtractExtensionW(fileName).empty()) {
    // The extension is added before the test for an existing file, so the question concerns the
    // final name: "photo" with index 4 becomes "photo.gif".
    if (SaveDialog1.FilterIndex < 1 || SaveDialog1.FilterIndex > 4) SaveDialog1.FilterIndex = 1;
    fileName += SaveFilterIndexToExt(SaveDialog1.FilterIndex);
  }
  if (FileExists(fileName) &&
      MessageBox("「" + ExtractFileName(fileName) + "」は存在します。" + "\r\n" + "上書きしますか？",
                 zk::kTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return giveUp();
  Integer w = 0, h = 0;
  CurrentImageSize(Document(), w, h);
  bool saved = false;
  // An exception is shown here and counts as not saved, so the menu update and the return of the
  // old name below still happen.
  try {
    saved = mode == 1 ? SaveScreenshotAs(fileName) : SaveImageAs(fileName, visiblePart);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
  if (!doc.NoImage)
    for (TMenuId id : {mi::Reload1, mi::C1, mi::Save1, mi::N64, mi::N5, mi::F1, mi::F2, mi::N55, mi::N56,
                       mi::N19, mi::N20, mi::S1, mi::N49})
      Item(id)->SetEnabled(true);
  if (!saved) return giveUp();
  // The next dialog offers the same type; counters move on.
  WriteIniString(zk::kSection, "SaveFileExt", ExtractExtensionW(fileName));
  // Counters move only after a save, so a cancelled dialog offers the same number again. After 999
  // this one returns to 1.
  if (nameMode == 9)
    WriteSetting("NewFileNameInc3Count", NextNameCounter(ReadSetting("NewFileNameInc3Count"), 999));
  if (nameMode == 10)
    WriteSetting("NewFileNameInc5Count", NextNameCounter(ReadSetting("NewFileNameInc5Count"), 99999));
  // A screenshot or visible part is a copy beside the document, which keeps its name. Other saves
  // make the new file the current one.
  if (mode != 1 && visiblePart != 1) {
    doc.SaveName = fileName;
    doc.NeedsNewName = false;
    // The temporary range file has to go before CurrentName changes, as its name is held there.
    if (IsRangeTempFile(doc.CurrentName)) DeleteFile(doc.CurrentName);
    doc.CurrentName = fileName;
    Application()->SetTitle(ExtractFileName(fileName));
    SetCaption(SavedImageCaption(fileName, w, h, View().ZoomPercent));
  }
  return true;
}

// Names of up to 260 characters are written in place. Longer ones go to the save dialog, and the
// result is then false.
bool TForm1::OverwriteSave() {
  if (!FileExistsLongPath(Document().CurrentName)) {
    ShowErrorMessage("上書き対象ファイル " + Document().CurrentName + " が存在していません。");
    return false;
  }
  if (Utf8Length(Document().CurrentName) < 261) {
    // A failed write is told here, so "overwrite all" goes on with the next viewer.
    try {
      return SaveImageAs(Document().CurrentName, 0);
    } catch (...) {
      Application()->HandleException(std::current_exception());
      return false;
    }
  }
  SaveAsDialog(0, 0);
  return false;
}

void TForm1::SaveAs1Click(TObject*) { SaveAsDialog(0, 0); }
void TForm1::Save1Click(TObject*) { OverwriteSave(); }
void TForm1::N36Click(TObject*) { SaveAsDialog(3, 0); }

void TForm1::I2Click(TObject*) {
  if (GifAnimationShows()) {
    ShowErrorMessage(kAnimatedVisible);
    return;
  }
  // Has to run before the dialog, because SaveImageAs reads the bitmap made here when visiblePart
  // is 1.
  MakeVisiblePartBitmap();
  SaveAsDialog(0, 1);
}

void TForm1::S3Click(TObject*) {
  // Without a range there is nothing to save (the whole image would go to the clipboard instead).
  if (!RangeSelected()) return;
  // Set before the range is copied and held until the dialog returns, since SaveImageAs reads it
  // to choose RangeBitmap. The old value comes back on an exception too.
  const QScopedValueRollback rangeSave(Commands().RangeSave, true);
  CopyImageOrRange(0, 0);
  SaveAsDialog(0, 0);
}
