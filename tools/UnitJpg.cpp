// The JPEG save dialog: the image encoded at the chosen quality on a worker, shown as decoded with the
// size of those bytes; OK puts them in place of the target.
#include "tools/UnitJpg.h"

#include <QWidget>
#include <cstdio>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/SafeFileStream.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"
#include "tools/Preview.h"

// Runs the save of a picture as JPEG from two entry points, one that loads the tool image and one
// that borrows the caller's pixel rows. Both hand a row reader to RunJpgSave, which sets up the
// shared preview state, the dialog and the trial worker. Slider changes request an encode, view
// changes request only new pixels, and TrialDone receives both kinds of result. On OK the bytes of
// the finished trial are written to the target, so the file saved is the one whose size was shown.
// Preview state must be measured before the first encode, because each request carries the current
// view.
std::string FormatThousands(Int64 value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in where the digits left are a multiple of three, but never in front. For
    // 1234567, n is 7, so commas precede i = 1 and i = 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[static_cast<size_t>(i)];
  }
  return value < 0 ? "-" + out : out;
}

// The KB figure is cut, not rounded: 1536 gives "1,536byte ( 1KB )", and anything under 1024 shows
// 0KB.
std::string JpegSizeText(Int64 size) {
  return FormatThousands(size) + "byte ( " + FormatThousands(size / 1024) + "KB )";
}

TFormJpg::TFormJpg()
    : TPreviewDialog("FormJpg", "Jpgで保存", 415, 346),
      Label1(*this, "Label1", "圧縮率"),
      Edit1(*this, "Edit1"),
      ScrollBar1(*this, "ScrollBar1", sbHorizontal),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      BitBtn1(*this, "BitBtn1", "OK"),
      BitBtn2(*this, "BitBtn2", "キャンセル") {
  QWidget* panel = Panel1.Widget();
  for (TControl* c :
       std::initializer_list<TControl*>{&Label1, &Edit1, &ScrollBar1, &Label2, &Label3, &BitBtn1, &BitBtn2})
    PlaceIn(*c, panel);
  const Integer w = Panel1.Width();
  Label1.SetBounds(8, 11, 50, 16);
  Edit1.SetBounds(60, 8, 44, 22);
  Edit1.SetMaxLength(3);
  // With the input method off, keys reach the field as plain characters and no composed text can
  // get in.
  Edit1.Widget()->setAttribute(Qt::WA_InputMethodEnabled, false);
  Edit1.SetCharFilter([](char32_t c) { return c >= U'0' && c <= U'9'; });
  ScrollBar1.SetBounds(110, 10, w - 118, 18);
  ScrollBar1.SetMin(1);
  ScrollBar1.SetMax(100);
  ScrollBar1.SetLargeChange(5);
  Label2.SetBounds(8, 40, w - 16, 16);
  Label3.SetBounds(8, 60, w - 16, 16);
  // The buttons are set from the right edge: 75 wide each, with 8 between them and 8 after the
  // second, hence w - 83 and w - 166.
  BitBtn1.SetBounds(w - 166, 90, 75, 25);
  BitBtn2.SetBounds(w - 83, 90, 75, 25);
  SetOkCancelButtons(BitBtn1, BitBtn2);
  Edit1.OnKeyPress = [this](TObject* s, char32_t& k) { Edit1KeyPress(s, k); };
}

// Kept apart from the constructor so that the starting quality can be set without these handlers
// reacting to it.
void TFormJpg::Wire() {
  ScrollBar1.OnChange = [this](TObject* s) { ScrollBar1Change(s); };
  Edit1.OnChange = [this](TObject* s) { Edit1Change(s); };
}

void TFormJpg::ScrollBar1Change(TObject*) {
  Edit1.SetText(std::to_string(ScrollBar1.Position()));
  // The size and the preview follow when the worker has encoded this quality.
  if (trials_) trials_->Encode(ScrollBar1.Position(), CurrentView());
}

// A snapshot of zoom, area and scroll offset that travels with each request. TrialDone compares it
// with a fresh one to tell whether the pixels still fit.
TTrialView TFormJpg::CurrentView() const {
  const TPreviewState& p = Preview();
  TTrialView v;
  const TSize size = PreviewSourceSize();
  v.PictureWidth = size.cx;
  v.PictureHeight = size.cy;
  v.Zoom = p.PreviewZoomPercent;
  v.AreaWidth = p.PreviewAreaWidth;
  v.AreaHeight = p.PreviewAreaHeight;
  v.OffsetX = p.ViewOffsetX;
  v.OffsetY = p.ViewOffsetY;
  return v;
}

// Asks for pixels of the present view without a new encode, as zooming or scrolling leaves the
// bytes unchanged.
void TFormJpg::AskForView() {
  if (trials_) trials_->Show(CurrentView());
}

void TFormJpg::TrialDone(const TTrialResult& r) {
  // The size does not depend on the view, so the labels and OK are updated even when the pixels
  // below are dropped as outdated. A result that only answers a view change leaves them alone.
  if (r.NewTrial) {
    if (!r.Bytes) {
      Label2.SetCaption("圧縮に失敗しました");
      Label3.SetCaption("圧縮率を下げてください");
      BitBtn1.SetEnabled(false);
    } else {
      Label2.SetCaption("ファイルサイズ");
      Label3.SetCaption(JpegSizeText(static_cast<Int64>(r.Bytes->size())));
      BitBtn1.SetEnabled(true);
    }
  }
  // A view the user has since left: the pixels of the present one are on their way.
  TPreviewState& p = Preview();
  if (!(r.View == CurrentView()) || !p.PreviewBitmap) return;
  TBitmap& preview = *p.PreviewBitmap;
  const Integer pw = r.Plan.PreviewWidth, ph = r.Plan.PreviewHeight;
  if (!r.Bytes) {
    // With no bytes there is nothing to decode, so the preview keeps its size and turns plain
    // button grey.
    preview.SetSize(preview.Width(), preview.Height());
    if (preview.Width() > 0 && preview.Height() > 0)
      FillRectWithColor(&preview, 0, 0, preview.Width() - 1, preview.Height() - 1, ColorToRGB(clBtnFace));
  } else if (r.Plan.Kind == TTrialDecode::Enlarge) {
    preview.SetSize(pw, ph);
    const TRect& s = r.Plan.Region;
    // The pixels hold just the visible region, so copying starts at 0,0. COLORONCOLOR stretches
    // without blending, which keeps JPEG artefacts visible as they are.
    SetStretchBltMode(preview.Canvas().Handle(), COLORONCOLOR);
    StretchBlt(preview.Canvas().Handle(), 0, 0, pw, ph, const_cast<TBitmap&>(r.Pixels).Canvas().Handle(), 0,
               0, s.Width(), s.Height(), SRCCOPY);
  } else {
    preview.Assign(const_cast<TBitmap*>(&r.Pixels));
  }
  preview.Changed(nullptr);
  Invalidate();
}

void TFormJpg::Edit1KeyPress(TObject*, char32_t& key) {
  if ((key >= U'0' && key <= U'9') || key == 8) return;
  // Zeroing the key discards it; 8 is Backspace, which must pass for editing.
  key = 0;
}

void TFormJpg::Edit1Change(TObject*) {
  const std::string text = Edit1.Text();
  // An empty field counts as 1, so clearing it to type a new number brings no message. 999 marks
  // text that is not a number, and a typed 999 is out of range anyway.
  const Integer v = text.empty() ? 1 : StrToIntDef(text, 999);
  if (v == 999 || v < 0 || v > 100) {
    ShowErrorMessage("設定出来ない値です。");
    return;
  }
  // 0 ends as 1, the slider's minimum.
  if (ScrollBar1.Position() != std::max<Integer>(v, 1)) ScrollBar1.SetPosition(v);
}

void WriteTrialOverTarget(const std::vector<Byte>& trial, const std::string& target) {
  // The target keeps its permissions; a new file gets the usual ones.
  TSafeFileStream out(target);
  out.WriteBuffer(trial.data(), static_cast<Int64>(trial.size()));
  // Errors from writing or committing pass to the caller, which reports them and returns cancel.
  out.Commit();
}

namespace {
// The dialog over a picture that every trial encodes and nothing changes meanwhile.
Integer RunJpgSave(const std::string& toolImage, const TBgrRows& picture) {
  TPreviewState& p = Preview();
  p.PreviewBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
  p.WorkBufferMode = wbmNone;
  InitAppDataPaths();
  const Integer quality = ReadSetting("JpegQuality", TSettingReader::Library);
  Library().MonitorNo = ReadSetting("MonitorNo");
  const std::string target =
      TIniFile(ChangeFileExt(toolImage, ".ini")).ReadString("ZelkorTL", "JpgFileName", "");
  // Without a target name in the ini file no dialog opens.
  if (target.empty()) return tl3::kResultCancel;
  p.TempJpegPath = ChangeFileExt(toolImage, ".jpg");
  Integer result = tl3::kResultCancel;
  {
    Library().FormReady = false;
    TFormJpg dialog;
    // Declared after the dialog its callback refers to, so it is destroyed first.
    TJpegTrials trials(picture, [&dialog](std::shared_ptr<TTrialResult> r) { dialog.TrialDone(*r); });
    dialog.SetTrials(&trials);
    // Gone before the trials are: no render asks a worker that no longer runs.
    struct Unhook {
      ~Unhook() { Preview().MakePixelsElsewhere = nullptr; }
    } unhook;
    p.MakePixelsElsewhere = [&dialog] { dialog.AskForView(); };
    dialog.Edit1.SetText(std::to_string(quality));
    dialog.ScrollBar1.SetPosition(quality);
    dialog.SetCaption(ExtractFileName(target) + "に保存");
    CentreOnMonitor(dialog, Library().MonitorNo);
    p.PreviewAreaWidth = dialog.ClientWidth();
    p.PreviewAreaHeight = dialog.Panel1.Top() - 1;
    dialog.Wire();
    // This pass works out the preview's measurements, which CurrentView needs for the first
    // request.
    p.MeasureOnly = true;
    RenderPreview(p.PreviewAreaWidth, p.PreviewAreaHeight, p.PreviewZoomPercent);
    p.MeasureOnly = false;
    // Called by hand to start the first encode, since the values were set before Wire.
    dialog.ScrollBar1Change(nullptr);
    dialog.PrepareMinimumSize();
    if (RunDialog(dialog) == mrOk) {
      // OK waits for the trial of the quality chosen last, never taking an older one.
      Integer encoded = 0;
      const auto bytes = trials.Finish(encoded);
      try {
        if (!bytes || encoded != dialog.ScrollBar1.Position())
          throw EWriteError(ExtractFileName(target) + "に保存できませんでした。");
        WriteTrialOverTarget(*bytes, target);
        // Remembered only after the target is written, so a cancelled or failed save keeps the
        // earlier quality.
        WriteIniInteger(zk::kSection, "JpegQuality", dialog.ScrollBar1.Position());
        result = tl3::kResultOk;
      } catch (...) {
        // A failed save, with the system's reason: the caller must not take the target as written.
        ShowErrorMessage(ExceptionText(std::current_exception()));
        result = tl3::kResultCancel;
      }
    }
  }
  std::remove(p.TempJpegPath.c_str());
  return result;
}
}  // namespace

Integer JpgSaveExport(const std::string& toolImage) {
  TPreviewState& p = Preview();
  p.SourceBitmap = LoadToolImage(toolImage);
  if (!p.SourceBitmap) return tl3::kResultCancel;
  // The row reader refers to this bitmap, so SourceBitmap must stay in place until RunJpgSave
  // returns.
  const TBitmap& source = *p.SourceBitmap;
  return RunJpgSave(
      toolImage, {source.Width(), source.Height(), [&source](Integer y) { return source.ConstScanLine(y); }});
}

Integer JpgSavePixelsExport(const std::string& toolImage, const tl3::TToolPixels* pixels) {
  // The viewer's own rows: the dialog needs no copy of the picture, and shows before any trial is done.
  if (!pixels || pixels->Width <= 0 || pixels->Height <= 0 || !pixels->Row) {
    ShowErrorMessage(tl3::kUnreadableImageText);
    return tl3::kResultCancel;
  }
  TPreviewState& p = Preview();
  p.ElsewhereWidth = pixels->Width;
  p.ElsewhereHeight = pixels->Height;
  // The struct is copied but the rows are not: Row and Context must stay valid until the dialog
  // has closed.
  const tl3::TToolPixels lent = *pixels;
  return RunJpgSave(toolImage,
                    {lent.Width, lent.Height, [lent](Integer y) { return lent.Row(lent.Context, y); }});
}
