// CallToolsLibrary: binds the tools library of a command for one call, hands the image and keys over
// through the work folder and the settings file, calls the export and applies what comes back. The
// libraries are loaded from the program folder by absolute path, so the file that was checked is the
// file that runs.
#include "viewer/commands/ToolsDispatcher.h"

#include <QLoggingCategory>

#include "common/BitmapHelpers.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/DynamicLibrary.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StopRequest.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/shell/FileManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyPaint.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"

Q_LOGGING_CATEGORY(lcDispatch, "zelkor.tools.dispatch")

namespace {
constexpr Integer kNoExport = -2;

const char* LibraryFile(Integer code) {
  return UsesSecondLibrary(code) ? tl4::kLibraryFile : tl3::kLibraryFile;
}

// The image of the holder in use, written as a BMP file.
void SaveHolderImage(const TDocument& doc, const std::string& path) {
  if (doc.HoldsJpeg && doc.JpegHolder)
    doc.JpegHolder->Bitmap().SaveToFile(path);
  else if (doc.HoldsBig && doc.BigImage)
    doc.BigImage->SaveToFile(path);
  else
    doc.WorkBitmap->SaveToFile(path);
}

// The picture the JPEG dialog encodes, lent for the call instead of written to the tool image file: copies
// that share the pixels of the bitmap or of the big image's strips (a change of the shown picture
// meanwhile copies them for the viewer alone), and a table of their rows.
class TLentPicture {
 public:
  void Add(TBitmap& source) {
    auto part = std::make_unique<TBitmap>();
    part->Assign(&source);
    // Pictures of fewer bits are small: a 24-bit copy of their own.
    if (part->PixelFormat() != pf24bit) part->SetPixelFormat(pf24bit);
    for (Integer y = 0; y < part->Height(); ++y) rows_.push_back(part->ConstScanLine(y));
    width_ = part->Width();
    parts_.push_back(std::move(part));
  }
  tl3::TToolPixels Pixels() { return {width_, static_cast<Integer>(rows_.size()), &TLentPicture::Row, this}; }

 private:
  static const Byte* Row(void* self, Integer y) {
    return static_cast<TLentPicture*>(self)->rows_[static_cast<size_t>(y)];
  }
  std::vector<std::unique_ptr<TBitmap>> parts_;
  std::vector<const Byte*> rows_;
  Integer width_ = 0;
};

// The holder in use, lent.
void LendHolderImage(const TDocument& doc, TLentPicture& lent) {
  if (doc.HoldsJpeg && doc.JpegHolder) {
    lent.Add(doc.JpegHolder->Bitmap());
  } else if (doc.HoldsBig && doc.BigImage) {
    for (const auto& strip : doc.BigImage->Strips()) lent.Add(*strip);
  } else {
    lent.Add(*doc.WorkBitmap);
  }
}

TToolResult ReadToolResult(const std::string& path) {
  TToolResult r;
  if (!FileExists(path)) return r;
  TIniFile ini(path);
  r.ScrollBar1 = ini.ReadInteger(tl3::kResultSection, tl3::kKeyScrollBar1, 0);
  r.ScrollBar2 = ini.ReadInteger(tl3::kResultSection, tl3::kKeyScrollBar2, 0);
  r.ScrollBar3 = ini.ReadInteger(tl3::kResultSection, tl3::kKeyScrollBar3, 0);
  r.ComboBox1 = ini.ReadString(tl3::kResultSection, tl3::kKeyComboBox1, "");
  return r;
}

Integer ReadFillChannel(const char* key) { return ReadSetting(key); }
TColor ReadFillColour() {
  return RGB(static_cast<Byte>(ReadFillChannel("FillRectColorR")),
             static_cast<Byte>(ReadFillChannel("FillRectColorG")),
             static_cast<Byte>(ReadFillChannel("FillRectColorB")));
}

// What the settings dialog may change, remembered before it runs.
struct TOptionsBefore {
  TColor Background = 0;
  Integer ChangeButton = 0, SystemButton = 0, CtrlSMode = 1;
  double Scale = 1.0;
};
}  // namespace

bool TForm1::CallToolsLibrary(Integer code) {
  TCommandState& cmd = Commands();
  const TZelkorFolders& f = Folders();
  const char* exportName = ToolExportName(code);

  // Every tool command needs both libraries in the program folder, whichever one it calls.
  if (!FileExistsLongPath(f.ProgramFolder + tl3::kLibraryFile)) {
    ShowErrorMessage(tl3::kMissingText);
    return false;
  }
  if (!FileExistsLongPath(f.ProgramFolder + tl4::kLibraryFile)) {
    ShowErrorMessage(tl4::kMissingText);
    return false;
  }
  if (!exportName) return false;
  // A list command needs a list to work on.
  if (IsListCode(code) && !CheckListSource(code)) return false;
  // The options dialog reports what changed against these.
  TOptionsBefore before;
  if (code == tcOption) {
    before.Background = ReadBackgroundColor();
    before.ChangeButton = Chrome().ChangeButton;
    before.SystemButton = Chrome().SystemButton;
    before.CtrlSMode = ReadSetting("CtrlSMode", TSettingReader::OptionsResult);
    before.Scale = Chrome().BtnZoom;
  }
  TDynamicLibrary library;
  if (!library.Load(f.ProgramFolder + LibraryFile(code), TDynamicLibrary::Resident)) {
    qCWarning(lcDispatch) << "cannot load" << LibraryFile(code) << QString::fromStdString(library.Error());
    ShowErrorMessage(UsesSecondLibrary(code) ? tl4::kLoadFailedText : tl3::kLoadFailedText);
    return false;
  }

  // The image goes to the work folder for the library to read.
  cmd.LibraryBusy = true;
  const std::string toolImage = zk::ToolImageFile(f.WorkFolder, InstanceNumber());
  const std::string toolResult = zk::ToolResultFile(f.WorkFolder, InstanceNumber());
  const std::string workColour = zk::WorkColourFile(f.WorkFolder, InstanceNumber());
  const std::string deleteImage = f.WorkFolder + zk::kDeleteCgFile;
  // One write of the settings file for both: each write waits for the disk.
  const Integer monitor = MouseButtonHeld() ? MonitorIndexAtCursor() : MonitorNumberOfWindow(*this);
  WriteIniValues(zk::kSection, {{"MonitorNo", std::to_string(monitor)}, {"DllSlideShowHistory", "0"}});

  Integer result = -1;
  try {
    // Commands that work on the image hand it over as a file; the window keeps its picture meanwhile. The
    // JPEG dialog reads the picture itself, lent, so that it shows before the picture could be written,
    // and the window's thread is not held for it.
    const bool jpeg = code == tcJpgSave || code == tcJpgSaveScreenshot || code == tcJpgSaveVisible ||
                      code == tcJpgSaveRange;
    TLentPicture lent;
    if (code == tcJpgSave) LendHolderImage(Document(), lent);
    if (code == tcJpgSaveScreenshot && cmd.ScreenshotBitmap) lent.Add(*cmd.ScreenshotBitmap);
    if (code == tcJpgSaveVisible && View().VisiblePartBitmap) lent.Add(*View().VisiblePartBitmap);
    if (code == tcJpgSaveRange && cmd.RangeBitmap) lent.Add(*cmd.RangeBitmap);
    if (!jpeg) {
      TBusyPaint paint(*this);
      if (code >= tcLightContrast && code <= tcRastaOperation) SaveHolderImage(Document(), toolImage);
      if (code == tcDeleteCgFile) SaveHolderImage(Document(), deleteImage);
    }
    if (IsListCode(code)) ListStepsBeforeCall(code);

    // What the library gets as its argument.
    std::string argument = toolImage;
    if (IsListCode(code) || UsesSecondLibrary(code)) argument = f.ProgramFolder + zk::kProgramFile;
    if (jpeg) ForceForeground(*this);
    if (code == tcOption) {
      WriteIniInteger(zk::kSection, "MouseMoveMode", Pointer().MouseMoveMode);
      WriteIniInteger(zk::kSection, "ChangeButton", Chrome().ChangeButton);
      WriteIniInteger(zk::kSection, "BtnMode", Chrome().BtnMode);
      WriteIniInteger(zk::kSection, "BtnPosition", Chrome().BtnPosition);
      WriteIniInteger(zk::kSection, "BtnFollowY", Chrome().BtnFollowY);
      WriteIniInteger(zk::kSection, "BtnZoom",
                      static_cast<Integer>(Trunc(static_cast<Extended>(Chrome().BtnZoom) * 100)));
      WriteIniInteger(zk::kSection, "SystemButton", Chrome().SystemButton);
      WriteIniInteger(zk::kSection, "ZoomBoxShiftKey", Pointer().ZoomBoxShiftKey);
    }
    if (code == tcRangeColor) {
      argument = workColour;
      TIniDocument colour;
      colour.Set(zk::kSection, tl3::kKeyWorkR, std::to_string(ReadFillChannel("FillRectColorR")));
      colour.Set(zk::kSection, tl3::kKeyWorkG, std::to_string(ReadFillChannel("FillRectColorG")));
      colour.Set(zk::kSection, tl3::kKeyWorkB, std::to_string(ReadFillChannel("FillRectColorB")));
      WriteFileAtomic(workColour, colour.Text());
      // The frame previews the colour: filled with it, no outline.
      shapeR_->SetBrush({ReadFillColour(), bsSolid, nullptr});
      shapeR_->SetPen({clWhite, 1, psClear, pmCopy});
      cmd.FillPreview = true;
    }
    if (code == tcSdProperty) argument = ExtractFileName(Document().CurrentName);
    if (code == tcDeleteCgFile) argument = Document().CurrentName;

    using TFollowStop = void (*)(volatile std::sig_atomic_t*);
    if (auto follow = reinterpret_cast<TFollowStop>(library.Symbol("ZelkorFollowStopFlag")))
      follow(StopRequestFlag());
    if (jpeg) {
      const tl3::TToolPixels pixels = lent.Pixels();
      const auto fn = reinterpret_cast<tl3::TPixelsExport>(library.Symbol(tl3::kJpgSavePixels));
      result = fn ? fn(argument.c_str(), &pixels) : kNoExport;
    } else if (auto fn = reinterpret_cast<tl3::TExport>(library.Symbol(exportName))) {
      result = fn(argument.c_str());
      if (IsListCode(code)) result = result == tl3::kResultNoEntry ? 1 : 0;
    } else {
      result = kNoExport;
    }
  } catch (...) {
    qCWarning(lcDispatch) << "tool command" << code
                          << QString::fromStdString(ExceptionText(std::current_exception()));
    result = -1;
  }
  if (result < 0 && result != kNoExport) ShowErrorMessage("処理できません");
  Application()->ProcessMessages();
  // Back to normal; a result image replaces the shown one.
  cmd.LibraryBusy = false;
  cmd.FillPreview = false;
  if (result == kNoExport)
    ShowErrorMessage(UsesSecondLibrary(code) ? tl4::kNoExportText : tl3::kNoExportText);

  // The exchange files go, whatever the library answered.
  if (ExchangesToolImage(code)) {
    DeleteFile(toolImage);
    const TToolResult r = ReadToolResult(toolResult);
    DeleteFile(toolResult);
    SetOperationParams(code, r, cmd.OpParams);
  }
  if (code == tcRangeColor) DeleteFile(workColour);
  if (code == tcDeleteCgFile) DeleteFile(deleteImage);
  try {
    if (result == 0)
      ApplyToolResult(code, before.Background, before.ChangeButton, before.SystemButton, before.CtrlSMode,
                      before.Scale);
  } catch (...) {
    ShowErrorMessage(ExceptionText(std::current_exception()));
  }
  if (code == tcRangeColor) {
    // Back to the rubber band.
    shapeR_->SetBrush({clWhite, bsClear, nullptr});
    shapeR_->SetPen({clWhite, 1, psSolid, pmXor});
  }
  if (IsListCode(code)) ListClosingSteps(code);
  if (Chrome().WindowMode == wmoImageOnly) {
    SetControlVisible(ctl::PanelSystem, true);
    if (Chrome().BtnMode == 1)
      SetControlVisible(ctl::PanelBase2, !(Chrome().WelcomeShown || Document().NoImage));
  }
  library.Free();
  return result == 0;
}

void TForm1::ApplyToolResult(Integer code, TColor oldBackground, Integer oldChangeButton,
                             Integer oldSystemButton, Integer oldCtrlSMode, double oldScale) {
  if ((code >= tcLightContrast && code <= tcRastaOperation) || code == tcGridPrint) {
    if (Document().HoldsJpeg || Document().HoldsBig) {
      TransformWithProgress(TransformKindOfCode(code));
      return;
    }
    if (code == tcRastaOperation)
      ApplyRasterOperation();
    else if (code == tcGridPrint)
      DrawGrid();
    else
      ApplyPixelOperation(PixelOperationOfCode(code));
    ApplyZoom();
    return;
  }
  switch (code) {
    case tcCgFileList:
    case tcFileChange:
    case tcFileChangeEX:
      ListResultSteps(code);
      break;
    case tcOption:
      ApplyOptions(oldBackground, oldChangeButton, oldSystemButton, oldCtrlSMode, oldScale);
      break;
    case tcRangeColor:
      FillRange();
      break;
    case tcGifAnimeSave: {
      const std::string folder = ReadSettingText(tl4::kKeyFileName);
      WriteIniString(zk::kSection, tl4::kKeyFileName, "");
      // Only a folder: whatever else the entry names is not opened.
      if (!folder.empty() && DirectoryExists(folder)) ShowFolder(folder);
      break;
    }
    case tcIconInformation: {
      const std::string file = ReadSettingText(tl4::kKeyFileName);
      WriteIniString(zk::kSection, tl4::kKeyFileName, "");
      if (!FileExists(file)) {
        ShowErrorMessage("読込みファイルが存在しません。");
        break;
      }
      TBitmap b;
      b.LoadFromFile(file);
      b.SetPixelFormat(pf24bit);
      Document().WorkBitmap->Exchange(b);
      Document().HoldsJpeg = Document().HoldsBig = false;
      ResetViewAfterLoad();
      break;
    }
    case tcDeleteCgFile: {
      TStringList one;
      one.Add(Document().CurrentName);
      DeleteFilesToRecycleBin(one, true);
      // A file that could not go to the trash was reported; the window stays with it.
      if (!PathEntryExists(Document().CurrentName)) Close();
      break;
    }
    default:
      break;
  }
}

void TForm1::FillRange() {
  TDocument& doc = Document();
  const TRect shape = RangeShapeRect();
  Integer w = 0, h = 0;
  CurrentImageSize(Document(), w, h);
  TRect r;
  const TColor colour = ReadFillColour();
  const TCursor cursor = ScreenCursor();
  SetScreenCursor(crHourGlass);
  struct Restore {
    TCursor c;
    ~Restore() { SetScreenCursor(c); }
  } restore{cursor};
  if (FillRectangle(shape.Left, shape.Top, shape.Width(), shape.Height(), View().ZoomPercent, w, h, r)) {
    if (doc.HoldsJpeg && doc.JpegHolder) MoveJpegToBigImage();
    if (doc.HoldsBig && doc.BigImage)
      FillRectOnBigBitmap(doc.BigImage.get(), r.Left, r.Top, r.Right, r.Bottom, colour);
    else
      FillRectWithColor(doc.WorkBitmap.get(), r.Left, r.Top, r.Right, r.Bottom, colour);
  }
  ApplyZoom();
  if (Chrome().WindowMode == wmoWindow) {
    shapeR_->Show();
    SpdBtnRangeExitClick(nullptr);
  }
}

void TForm1::ApplyOptions(TColor oldBackground, Integer oldChangeButton, Integer oldSystemButton,
                          Integer oldCtrlSMode, double oldScale) {
  Pointer().MouseMoveMode = ReadSetting("MouseMoveMode");
  Chrome().ReadButtonSettings();
  UpdateButtonFontStyles();
  Pointer().WheelLockAll = ReadSetting("WheelRotationLockAll") == 1;
  Chrome().PanelOffset =
      Chrome().BtnPosition == 1 && Chrome().WindowMode == wmoImageOnly ? Chrome().PanelSystemHeight : 0;
  Chrome().SystemButton = ReadSetting("SystemButton");
  Pointer().ZoomBoxShiftKey = ReadSetting("ZoomBoxShiftKey");
  Commands().CtrlSMode = ReadSetting("CtrlSMode", TSettingReader::OptionsResult);

  if (ReadBackgroundColor() != oldBackground) Undo1Click(nullptr);
  if (Chrome().ChangeButton != oldChangeButton && !Document().NoImage) {
    HideButtonPanels();
    LayoutButtonPanels(Document().CurrentName);
    // Back in view at their new place, as after an activation.
    if (!pointer_.RangeImageOnlyMode && Chrome().ChangeButton >= 1) ShowNavigationPanel();
  }
  if (Chrome().SystemButton != oldSystemButton) {
    if (!Document().NoImage) LayoutSystemPanel(Document().CurrentName);
    if (Chrome().WelcomeShown && Chrome().WindowMode == wmoImageOnly) {
      DrawWelcomeScreen();
      ApplyZoom();
    }
  }
  // Only the set in use stays.
  if (Chrome().BtnMode == 1) {
    SetControlVisible(ctl::PanelBaseChange, false);
  } else {
    SetControlVisible(ctl::PanelBase1, false);
    SetControlVisible(ctl::PanelBase2, false);
  }
  if (Chrome().BtnZoom != oldScale && Chrome().BtnMode == 1) {
    LayoutButtonPanels(Document().CurrentName);
    ApplyZoom();
  }
  LayoutSystemButtons();
  LayoutSystemPanel(Document().CurrentName);
  LayoutButtonPanels(Document().CurrentName);
  if (Commands().CtrlSMode != oldCtrlSMode) {
    const TShortCut ctrlS = ShortCut('S', scCtrl);
    Item(Commands().CtrlSMode == 0 ? mi::SaveAs1 : mi::Save1)->SetShortCut(ctrlS);
    Item(Commands().CtrlSMode == 0 ? mi::Save1 : mi::SaveAs1)->SetShortCut(scNone);
  }
  if (Pointer().ZoomBoxOn) {
    HideZoomBox();
    ShowZoomBox();
  }
  const bool slashSelects = ReadSetting("CgSelectDefault") != 0;
  const std::string prefix = Document().CurrentName == zk::kClipboardName ? "クリップボード - " : "";
  Item(mi::N19)->SetCaption(prefix + "画像選択" + (slashSelects ? "(&F)\tShift+/" : "(&/)\t/"));
  Item(mi::N20)->SetCaption(prefix + "画像ファイルリスト" + (slashSelects ? "(&/)\t/" : "(&F)\tShift+/"));
}

// Menu handlers that only issue their code.
void TForm1::N7Click(TObject*) { CallToolsLibrary(tcLightContrast); }
void TForm1::B3Click(TObject*) { CallToolsLibrary(tcColorBalance); }
void TForm1::H3Click(TObject*) { CallToolsLibrary(tcHsvChange); }
void TForm1::M2Click(TObject*) { CallToolsLibrary(tcGammaRevise); }
void TForm1::O2Click(TObject*) { CallToolsLibrary(tcRastaOperation); }
void TForm1::DLL2Click(TObject*) { CallToolsLibrary(tcGridPrint); }
void TForm1::Op1Click(TObject*) { CallToolsLibrary(tcOption); }
void TForm1::N10Click(TObject*) { CallToolsLibrary(tcRangeColor); }
void TForm1::F3Click(TObject*) { CallToolsLibrary(tcRangeColor); }

void TForm1::GIF2Click(TObject*) {
  if (!FileExists(Document().CurrentName)) {
    ShowErrorMessage(Document().CurrentName + "がありません。");
    return;
  }
  if (UpperCase(ExtractExtensionW(Document().CurrentName)) != ".GIF") return;
  WriteIniString(zk::kSection, tl4::kKeyFileName, Document().CurrentName);
  CallToolsLibrary(tcGifAnimeSave);
}

void TForm1::I5Click(TObject*) {
  WriteIniInteger(zk::kSection, tl4::kKeyInstance, InstanceNumber());
  WriteIniString(zk::kSection, tl4::kKeyFileName, Document().CurrentName);
  WriteIniInteger(zk::kSection, tl4::kKeyIconIndex, Document().IconNumber);
  CallToolsLibrary(tcIconInformation);
}

void TForm1::D1Click(TObject*) {
  if (Slideshow().Running || !FileExists(Document().CurrentName)) return;
  CallToolsLibrary(tcDeleteCgFile);
}

void TForm1::StableDiffusion1Click(TObject*) {
  std::string text;
  try {
    text = ReadAiPromptText(Document().CurrentName);
  } catch (...) {
    qCWarning(lcDispatch) << "prompt text unreadable"
                          << QString::fromStdString(ExceptionText(std::current_exception()));
  }
  // One CRLF line per text line.
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r')
      lines += "\r\n";
    else
      lines += text[i];
  }
  if (!lines.empty() && lines.substr(lines.size() >= 2 ? lines.size() - 2 : 0) != "\r\n") lines += "\r\n";
  WriteFileAtomic(Folders().WorkFolder + zk::kPromptTextFile, lines);
  CallToolsLibrary(tcSdProperty);
}
