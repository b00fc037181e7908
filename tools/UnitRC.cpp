/*
 * Runs three small modal dialogs: a fill colour chooser, the grid settings and a read-only text
 * window. Each has an export function that reads stored settings, fills a form, runs it and
 * returns a result code. The colour and grid choices are saved on OK, while the text window saves
 * its size as it is resized. The functions share Library(), whose FormReady flag is cleared before
 * a form is built so that sizing during setup is not taken for the user's.
 */
#include "tools/UnitRC.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/ScreenPixel.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"

namespace {
constexpr Integer kPanelHeight = 41;

void MakeDigitEdit(TEdit& e) {
  e.OnKeyPress = [](TObject*, char32_t& k) { DigitOnlyKeyPress(k); };
  e.SetCharFilter([](char32_t c) { return c >= U'0' && c <= U'9'; });
}
}  // namespace

// Lets digits and the backspace character, 8, through; anything else is dropped with a beep.
void DigitOnlyKeyPress(char32_t& key) {
  if ((key >= U'0' && key <= U'9') || key == 8) return;
  key = 0;
  QApplication::beep();
}

TFormRC::TFormRC(std::string workColourFile)
    : TToolDialog("FormRC"),
      ScrollBar1(*this, "ScrollBar1", sbHorizontal),
      ScrollBar2(*this, "ScrollBar2", sbHorizontal),
      ScrollBar3(*this, "ScrollBar3", sbHorizontal),
      Label1(*this, "Label1", "赤"),
      Label2(*this, "Label2", "緑"),
      Label3(*this, "Label3", "青"),
      Edit1(*this, "Edit1"),
      Edit2(*this, "Edit2"),
      Edit3(*this, "Edit3"),
      BitBtn1(*this, "BitBtn1", "OK"),
      BitBtn2(*this, "BitBtn2", "キャンセル"),
      BitBtn3(*this, "BitBtn3", "画面から色取得 (ボタンを押したまま移動で取得、離すと確定)"),
      workColourFile_(std::move(workColourFile)) {
  SetCaption("選択範囲を塗りつぶし");
  Widget()->setWindowFlags(Qt::Tool);
  SetClientSize(370, 114);
  TScrollBar* bars[] = {&ScrollBar1, &ScrollBar2, &ScrollBar3};
  TLabel* labels[] = {&Label1, &Label2, &Label3};
  TEdit* edits[] = {&Edit1, &Edit2, &Edit3};
  // One row per colour, 26 pixels apart, so the bars start at 8, 34 and 60. The three arrays must
  // keep the same red, green, blue order.
  for (int i = 0; i < 3; ++i) {
    labels[i]->SetBounds(8, 10 + i * 26, 16, 16);
    bars[i]->SetBounds(28, 8 + i * 26, 200, 18);
    bars[i]->SetMin(0);
    bars[i]->SetMax(255);
    bars[i]->SetLargeChange(5);
    bars[i]->OnChange = [this](TObject* s) { ScrollBar1Change(s); };
    edits[i]->SetBounds(234, 6 + i * 26, 40, 22);
    edits[i]->SetMaxLength(3);
    MakeDigitEdit(*edits[i]);
    // Replaces the key handler that MakeDigitEdit has just set, with the same effect through
    // Edit1KeyPress. The character filter from MakeDigitEdit stays in place.
    edits[i]->OnKeyPress = [this](TObject* s, char32_t& k) { Edit1KeyPress(s, k); };
    edits[i]->OnChange = [this](TObject* s) { Edit1Change(s); };
  }
  BitBtn1.SetBounds(284, 6, 78, 25);
  BitBtn2.SetBounds(284, 36, 78, 25);
  BitBtn3.SetBounds(8, 84, 354, 25);
  SetOkCancelButtons(BitBtn1, BitBtn2);
  BitBtn3.OnMouseDown = [this](TObject* s) { BitBtn3MouseDown(s); };
  BitBtn3.OnMouseUp = [this](TObject* s) { BitBtn3MouseUp(s); };
  // The widget owns the timer and is also the context of the connection, so the timer is deleted
  // and the call cut off with it. It ticks ten times a second for the form's whole life, and
  // Timer1Timer does nothing unless Picking is set.
  Timer1 = new QTimer(Widget());
  Timer1->setInterval(100);
  QObject::connect(Timer1, &QTimer::timeout, Widget(), [this] { Timer1Timer(); });
  Timer1->start();
}

// Serves all three bars and refreshes every field, whichever bar moved. The bars hold the actual
// colour; the edits only mirror them.
void TFormRC::ScrollBar1Change(TObject*) {
  Edit1.SetText(std::to_string(ScrollBar1.Position()));
  Edit2.SetText(std::to_string(ScrollBar2.Position()));
  Edit3.SetText(std::to_string(ScrollBar3.Position()));
  // The viewer polls this file to preview the fill; one rename keeps the three values together.
  try {
    TIniFile(workColourFile_)
        .WriteStrings(zk::kSection, {{"FillRectColorWorkR", std::to_string(ScrollBar1.Position())},
                                     {"FillRectColorWorkG", std::to_string(ScrollBar2.Position())},
                                     {"FillRectColorWorkB", std::to_string(ScrollBar3.Position())}});
  } catch (...) {
    // The preview is only a preview: the choice itself is still written on OK.
  }
}

void TFormRC::Edit1Change(TObject* sender) {
  TEdit* edits[] = {&Edit1, &Edit2, &Edit3};
  TScrollBar* bars[] = {&ScrollBar1, &ScrollBar2, &ScrollBar3};
  for (int i = 0; i < 3; ++i) {
    if (sender != edits[i]) continue;
    // 999 stands for text that is no number. It lies outside 0 to 255, so an empty field or a
    // typed 999 leaves the bar alone.
    const Integer v = StrToIntDef(edits[i]->Text(), 999);
    // The comparison with the current position stops bar and edit from setting each other off
    // endlessly: a bar moved to 40 writes "40", and the edit then finds the bar already there. A
    // typed 300 is out of range and does not move the bar.
    if (v != 999 && v >= 0 && v <= 255 && bars[i]->Position() != v) bars[i]->SetPosition(v);
  }
}

void TFormRC::Edit1KeyPress(TObject*, char32_t& key) { DigitOnlyKeyPress(key); }

void TFormRC::Timer1Timer() {
  if (!Picking) return;
  const QPoint p = QCursor::pos();
  const TColor c = GetScreenPixelColor({p.x(), p.y()});
  ScrollBar1.SetPosition(GetRValue(c));
  ScrollBar2.SetPosition(GetGValue(c));
  ScrollBar3.SetPosition(GetBValue(c));
}

Integer RangeColorExport(const std::string& workColourFile) {
  InitAppDataPaths();
  Library().MonitorNo = ReadSetting("MonitorNo");
  const Integer r = ReadSetting("FillRectColorR");
  const Integer g = ReadSetting("FillRectColorG");
  const Integer b = ReadSetting("FillRectColorB");
  Library().FormReady = false;
  TFormRC form(workColourFile);
  form.Edit1.SetText(std::to_string(r));
  form.Edit2.SetText(std::to_string(g));
  form.Edit3.SetText(std::to_string(b));
  form.ScrollBar1.SetPosition(r);
  form.ScrollBar2.SetPosition(g);
  form.ScrollBar3.SetPosition(b);
  // Cancelling leaves the stored fill colour untouched, even though the work file may already hold
  // colours that were tried.
  if (RunDialog(form) != mrOk) return 1;
  // Saved from the bars, not from the text, so a half-typed or out of range entry is not stored.
  WriteIniValues(zk::kSection, {{"FillRectColorR", std::to_string(form.ScrollBar1.Position())},
                                {"FillRectColorG", std::to_string(form.ScrollBar2.Position())},
                                {"FillRectColorB", std::to_string(form.ScrollBar3.Position())}});
  return 0;
}

TFormGrid::TFormGrid()
    : TToolDialog("FormGrid"),
      Label1(*this, "Label1", "グリッドの大きさ"),
      Edit1(*this, "Edit1"),
      CheckBox1(*this, "CheckBox1", "座標を表示する"),
      BitBtn1(*this, "BitBtn1", "OK"),
      BitBtn2(*this, "BitBtn2", "キャンセル") {
  SetCaption("グリッド表示");
  Widget()->setWindowFlags(Qt::Tool);
  SetClientSize(271, 65);
  Label1.SetBounds(8, 10, 100, 16);
  Edit1.SetBounds(110, 6, 60, 22);
  MakeDigitEdit(Edit1);
  CheckBox1.SetBounds(8, 36, 160, 20);
  BitBtn1.SetBounds(188, 4, 75, 25);
  BitBtn2.SetBounds(188, 34, 75, 25);
  SetOkCancelButtons(BitBtn1, BitBtn2);
}

Integer GridPrintExport(const std::string&) {
  InitAppDataPaths();
  const Integer space = ReadSetting("GridSpace");
  const Integer gridNo = ReadSetting("GridNo");
  Library().MonitorNo = ReadSetting("MonitorNo");
  // Writes both values back before the dialog opens, so the file is given both keys even when the
  // user cancels.
  WriteIniValues(zk::kSection, {{"GridSpace", std::to_string(space)}, {"GridNo", std::to_string(gridNo)}});
  Library().FormReady = false;
  TFormGrid form;
  form.Edit1.SetText(std::to_string(space));
  // Only 1 ticks the box; any other stored number opens it clear and becomes 0 on OK.
  form.CheckBox1.SetChecked(gridNo == 1);
  if (RunDialog(form) != mrOk) return 1;
  // An empty spacing or one beyond an integer keeps the spacing read at the start.
  Integer newSpace = space;
  if (!TryStrToInt(form.Edit1.Text(), newSpace)) newSpace = space;
  WriteIniValues(zk::kSection,
                 {{"GridSpace", std::to_string(newSpace)}, {"GridNo", form.CheckBox1.Checked() ? "1" : "0"}});
  return 0;
}

TFormTX::TFormTX()
    : TToolDialog("FormTX"),
      Memo1(*this, "Memo1"),
      Panel1(*this, "Panel1"),
      BitBtn1(*this, "BitBtn1", "コピー"),
      BitBtn2(*this, "BitBtn2", "閉じる") {
  Memo1.SetReadOnly(true);
  Memo1.Widget()->setFont(InterfaceFont(12));
  // These bounds are only a start; Layout replaces the sizes once the window has its own.
  Memo1.SetBounds(8, 8, 200, 100);
  Panel1.SetBounds(8, 116, 200, kPanelHeight);
  PlaceIn(BitBtn1, Panel1.Widget());
  PlaceIn(BitBtn2, Panel1.Widget());
  BitBtn1.SetBounds(0, 8, 90, 25);
  BitBtn2.SetBounds(96, 8, 90, 25);
  BitBtn1.SetEnabled(false);
  // The close button is both the default and the cancel button.
  SetOkCancelButtons(BitBtn2, BitBtn2);
  BitBtn2.OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  BitBtn1.OnClick = [this](TObject* s) { BitBtn1Click(s); };
  // The selection can change by mouse or keyboard, so the copy button is checked again after a
  // click, a released key and a released mouse button.
  Memo1.OnClick = [this](TObject*) { UpdateCopyButton(); };
  Memo1.OnKeyUp = [this](TObject*) { UpdateCopyButton(); };
  Memo1.OnMouseUp = [this](TObject*) { UpdateCopyButton(); };
}

// The order matters, as the panel takes its width and top from the memo. In a 600 by 400 window
// the memo becomes 568 wide and 400 - 41 - 64 = 295 high, and the panel starts at 8 + 295 + 8 =
// 311.
void TFormTX::Layout() {
  Memo1.SetWidth(Width() - 32);
  Panel1.SetWidth(Memo1.Width());
  Memo1.SetHeight(Height() - Panel1.Height() - 64);
  Panel1.SetTop(Memo1.Top() + Memo1.Height() + 8);
}

void TFormTX::Resize() {
  // While FormReady is false the resize comes from setup, and saving it would overwrite the stored
  // size. Afterwards each resize is written at once.
  if (!Library().FormReady) return;
  Layout();
  WriteIniValues(zk::kSection,
                 {{"SDPromptWidth", std::to_string(Width())}, {"SDPromptHeight", std::to_string(Height())}});
}

void TFormTX::UpdateCopyButton() { BitBtn1.SetEnabled(Memo1.SelLength() > 0); }

void TFormTX::BitBtn1Click(TObject*) {
  // Without a selection the clipboard keeps what it holds.
  if (Memo1.SelLength() <= 0) return;
  Clipboard().SetAsText(Memo1.SelText());
  BitBtn1.SetEnabled(false);
}

// The minimum is applied last and wins over the screen limit. A work area of 1920 by 1040 with a
// stored 3000 by 900 gives 1900 by 900; an empty work area gives 280 by 200.
TSize PromptWindowSize(const TRect& workArea, Integer storedWidth, Integer storedHeight) {
  Integer w = std::min(storedWidth, workArea.Width() - 20);
  Integer h = std::min(storedHeight, workArea.Height() - 40);
  w = std::max<Integer>(w, 280);
  h = std::max<Integer>(h, 200);
  return {w, h};
}

Integer SdPropertyExport(const std::string& imageName) {
  Library().FormReady = false;
  InitAppDataPaths();
  const std::vector<TMonitor> monitors = Monitors();
  // The first monitor in the list sets the limits. With no monitor the empty rectangle leads
  // PromptWindowSize to its minimum.
  const TRect workArea = monitors.empty() ? Rect(0, 0, 0, 0) : monitors.front().WorkareaRect;
  TFormTX form;
  // A missing prompt file shows an empty window.
  std::string text;
  if (!Library().Paths.WorkFolder.empty())
    ReadWholeFile(Library().Paths.WorkFolder + "ZelkorTemp.txt", text, 16 << 20);
  form.Memo1.SetText(text);
  // Opens with nothing selected, in step with the copy button, which starts disabled.
  form.Memo1.Select(0, 0);
  form.SetCaption("画像生成情報 - " + imageName);
  Library().MonitorNo = ReadSetting("MonitorNo");
  const TSize size = PromptWindowSize(workArea, ReadSetting("SDPromptWidth"), ReadSetting("SDPromptHeight"));
  // The size must be set before Layout reads it. Resize does nothing while FormReady is false, so
  // Layout has to be called directly.
  form.SetBounds(form.Left(), form.Top(), size.cx, size.cy);
  form.Layout();
  RunDialog(form);
  // Returns 1 however the window is closed, as there is no choice to confirm.
  return 1;
}
