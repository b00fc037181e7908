/*
 * Runs five image adjustment dialogs from one class whose captions, sizes and sliders come from a
 * table row. RunAdjustment loads the image into the preview state, zeroes the shared effect
 * parameters, shows the dialog and, on OK, writes the slider positions to an .ini file named after
 * the image. Inside the dialog, typed numbers, a newly picked operation and the zoom or drag
 * refresh lead to ScrollBar1Change, which turns the positions into the library's effect parameters
 * and applies the matching kernel to the preview bitmap. The source bitmap is not adjusted here;
 * the caller gets numbers.
 */
#include "tools/Unit2.h"

#include <algorithm>

#include <QApplication>
#include <QWidget>

#include "common/PixelKernels.h"
#include "common/ToolsLibrary.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tools/Effects.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"

namespace {
struct TSliderRow {
  const char* Left;
  const char* Right;  // colour balance only
  // The scroll bar's range, which also decides what Edit1Change accepts as typed input.
  Integer Min, Max;
};

struct TDialogRow {
  const char* Name;
  const char* Caption;
  Integer ClientWidth, ClientHeight;
  // A TWorkBufferMode value; RunAdjustment hands it to the preview engine before the first render.
  Integer WorkBuffer;
  std::vector<TSliderRow> Sliders;
};

// The enum value is the index, so the rows must stand in the order of TAdjustment: GammaRevise is
// 3 and finds "Form4". The table is static, so the returned reference stays valid.
const TDialogRow& Row(TAdjustment kind) {
  static const TDialogRow rows[] = {
      {"Form2",
       "明るさ・コントラスト",
       425,
       344,
       wbmRgb,
       {{"明るさ", nullptr, -100, 100}, {"コントラスト", nullptr, -100, 100}}},
      {"Form5",
       "カラーバランス",
       481,
       345,
       wbmRgb,
       {{"シアン", "赤", -100, 100}, {"マゼンダ", "緑", -100, 100}, {"イエロー", "青", -100, 100}}},
      {"Form6",
       "色相・彩度",
       485,
       352,
       wbmHsv,
       {{"色相", nullptr, -180, 180}, {"彩度", nullptr, -100, 100}, {"明度", nullptr, -100, 100}}},
      {"Form4", "ガンマ補正", 427, 350, wbmRgb, {{"強度", nullptr, -255, 255}}},
      {"Form7",
       "ラスタオペレーション",
       480,
       350,
       wbmBitmapCopy,
       {{"赤", nullptr, 0, 255}, {"緑", nullptr, 0, 255}, {"青", nullptr, 0, 255}}},
  };
  return rows[static_cast<int>(kind)];
}

// The order carries meaning: ScrollBar1Change computes the hue range from the item's index, with
// index 0 standing for the whole circle.
const std::vector<std::string> kHueRanges = {"マスター", "赤色系", "イエロー系", "緑色系",
                                             "シアン系", "青色系", "マゼンダ系"};
}  // namespace

// The texts are also the keys for kernel::RasterOperationByName and the value written to the
// result file, so renaming one changes more than the display.
const std::vector<std::string>& RasterOperationNames() {
  static const std::vector<std::string> names = {"SrcPaint",  "SrcAnd",    "SrcInvert",
                                                 "SrcErase",  "MergeCopy", "MergePaint",
                                                 "DstInvert", "Blackness", "Whiteness"};
  return names;
}

bool SelectComboItemByText(TComboBox& combo, const std::string& text) {
  for (Integer i = 0; i < combo.ItemCount(); ++i)
    if (combo.Item(i) == text) {
      combo.SetItemIndex(i);
      return true;
    }
  return false;
}

// Uses the parameter kind for the base class, because the member Kind is not yet initialised when
// the base is constructed. The controls are laid out from the table row, and the change handlers
// of the combo box are attached last.
TAdjustDialog::TAdjustDialog(TAdjustment kind)
    : TPreviewDialog(Row(kind).Name, Row(kind).Caption, Row(kind).ClientWidth, Row(kind).ClientHeight),
      Kind(kind),
      BitBtn1(*this, "BitBtn1", "OK"),
      BitBtn2(*this, "BitBtn2", "キャンセル") {
  const TDialogRow& row = Row(kind);
  const Integer panelWidth = Panel1.Width();
  QWidget* panel = Panel1.Widget();
  auto label = [&](const std::string& name, const char* caption, Integer left, Integer top, Integer width) {
    auto l = std::make_unique<TLabel>(*this, name, caption);
    PlaceIn(*l, panel);
    l->SetBounds(left, top, width, 16);
    Labels.push_back(std::move(l));
  };
  Integer top = 8;
  if (kind == TAdjustment::RastaOperation) {
    label("Label4", "オペレーション：", 8, 8, 100);
    ComboBox1 = std::make_unique<TComboBox>(*this, "ComboBox1", RasterOperationNames());
    PlaceIn(*ComboBox1, panel);
    ComboBox1->SetBounds(110, 4, 150, 22);
    top = 32;
  } else if (kind == TAdjustment::HsvChange) {
    ComboBox1 = std::make_unique<TComboBox>(*this, "ComboBox1", kHueRanges);
    PlaceIn(*ComboBox1, panel);
    ComboBox1->SetBounds(300, 4, 100, 22);
  } else if (kind == TAdjustment::ColorBalance) {
    label("Label1", "カラーレベル：", 8, 6, 90);
    top = 30;
  }
  for (size_t i = 0; i < row.Sliders.size(); ++i) {
    const TSliderRow& s = row.Sliders[i];
    const std::string n = std::to_string(i + 1);
    // Colour balance packs its rows 20 pixels apart, the others 24. The third raster row therefore
    // starts at 32 + 2 * 24 = 80.
    const Integer y = top + static_cast<Integer>(i) * (kind == TAdjustment::ColorBalance ? 20 : 24);
    auto bar = std::make_unique<TScrollBar>(*this, "ScrollBar" + n, sbHorizontal);
    PlaceIn(*bar, panel);
    bar->SetMin(s.Min);
    bar->SetMax(s.Max);
    bar->SetLargeChange(5);
    // Set before OnChange is attached: ScrollBar1Change reads up to three bars by index, and the
    // later ones do not exist yet.
    bar->SetPosition(0);
    auto edit = std::make_unique<TEdit>(*this, "Edit" + n, "0");
    PlaceIn(*edit, panel);
    if (kind == TAdjustment::ColorBalance) {
      label("LabelL" + n, s.Left, 8, y + 1, 60);
      bar->SetBounds(70, y, panelWidth - 110, 18);
      label("LabelR" + n, s.Right, panelWidth - 34, y + 1, 30);
      // Colour balance puts its boxes side by side next to the heading, at 100, 148 and 196, since
      // its rows hold a label at both ends.
      edit->SetBounds(100 + static_cast<Integer>(i) * 48, 2, 44, 22);
    } else {
      label("Label" + n, s.Left, 8, y + 3, 72);
      edit->SetBounds(82, y, 48, 22);
      bar->SetBounds(136, y + 2, panelWidth - 144, 18);
    }
    bar->OnChange = [this](TObject* sender) { ScrollBar1Change(sender); };
    edit->OnKeyPress = [this](TObject* sender, char32_t& k) { Edit1KeyPress(sender, k); };
    edit->OnChange = [this](TObject* sender) { Edit1Change(sender); };
    ScrollBars.push_back(std::move(bar));
    Edits.push_back(std::move(edit));
  }
  PlaceIn(BitBtn1, panel);
  PlaceIn(BitBtn2, panel);
  // Below the last row of sliders: the raster dialog's three rows under its operation reach further
  // down than the others' and take the panel's height with them.
  Integer buttonsTop = 92;
  for (const auto& e : Edits) buttonsTop = std::max(buttonsTop, e->Top() + e->Height() + 4);
  BitBtn1.SetBounds(panelWidth - 166, buttonsTop, 75, 25);
  BitBtn2.SetBounds(panelWidth - 83, buttonsTop, 75, 25);
  // With the third raster box ending at 80 + 22, the buttons start at 106 and the panel must be
  // 135 high. In the other dialogs 92 + 29 gives 121, the standard height.
  if (buttonsTop + 29 > Panel1.Height()) Panel1.SetHeight(buttonsTop + 29);
  SetOkCancelButtons(BitBtn1, BitBtn2);
  if (kind == TAdjustment::RastaOperation) {
    SelectComboItemByText(*ComboBox1, "SrcPaint");
    // The code for SrcPaint, set by hand because OnChange is not attached yet and ComboBox1Change
    // has not run for the selection above.
    ComboBox1->Tag = 0x00EE0086;
    ComboBox1->OnChange = [this](TObject* sender) { ComboBox1Change(sender); };
  } else if (kind == TAdjustment::HsvChange) {
    // The preview adjusts every hue, as the viewer does with the result.
    ComboBox1->SetItemIndex(0);
    // Hidden but still needed: ScrollBar1Change reads its index.
    ComboBox1->Hide();
  }
}

TAdjustDialog::~TAdjustDialog() = default;

// Works in three steps: positions become effect parameters, the edit boxes are brought in line,
// and the kernel runs over the whole preview bitmap. The sender is ignored, so other methods call
// it with nullptr to refresh.
void TAdjustDialog::ScrollBar1Change(TObject*) {
  TLibraryState& st = Library();
  auto pos = [&](size_t i) { return ScrollBars[i]->Position(); };
  switch (Kind) {
    case TAdjustment::LightContrast:
      st.EffectP1 = pos(0) / 100.0;
      st.EffectP2 = pos(1) / 100.0;
      break;
    case TAdjustment::ColorBalance:
    case TAdjustment::RastaOperation:
      st.EffectN1 = pos(0);
      st.EffectN2 = pos(1);
      st.EffectN3 = pos(2);
      break;
    case TAdjustment::HsvChange: {
      st.EffectP1 = pos(0);
      st.EffectP2 = pos(1) / 100.0;
      st.EffectP3 = pos(2) / 100.0;
      // No selection gives -1, which is treated like the first item.
      const Integer k = std::max<Integer>(0, ComboBox1->ItemIndex());
      // Each later item covers 60 degrees: item 2 gives 60 to 120, item 6 gives 300 to 360.
      st.EffectN1 = k == 0 ? 0 : 60 * k - 60;
      st.EffectN2 = k == 0 ? 360 : 60 * k;
      break;
    }
    case TAdjustment::GammaRevise:
      st.EffectP1 = pos(0) / 100.0;
      break;
  }
  // A text change that comes back through Edit1Change finds the bar already at that value and
  // stops there.
  for (size_t i = 0; i < ScrollBars.size(); ++i) Edits[i]->SetText(std::to_string(pos(i)));
  if (TBitmap* preview = Preview().PreviewBitmap.get()) {
    const Integer w = preview->Width(), h = preview->Height();
    switch (Kind) {
      case TAdjustment::LightContrast:
        ApplyEffect(*preview, 0, 0, w, h, ekBrightnessContrast);
        break;
      case TAdjustment::ColorBalance:
        ApplyEffect(*preview, 0, 0, w, h, ekColorBalance);
        break;
      case TAdjustment::HsvChange:
        ApplyEffect(*preview, 0, 0, w, h, ekHsvAdjust);
        break;
      case TAdjustment::GammaRevise:
        ApplyEffect(*preview, 0, 0, w, h, ekGamma);
        break;
      case TAdjustment::RastaOperation:
        PreviewRasterOperation(*preview, 0, 0, w, h, static_cast<DWORD>(ComboBox1->Tag));
        break;
    }
  }
  Invalidate();
}

// Setting key to 0 swallows the character; 8 is backspace. Only single characters are judged, so a
// text such as "5-" can still arise and is left to Edit1Change.
void TAdjustDialog::Edit1KeyPress(TObject*, char32_t& key) {
  if ((key >= U'0' && key <= U'9') || key == 8) return;
  if (key == U'-' && Kind != TAdjustment::RastaOperation) return;
  key = 0;
  QApplication::beep();
}

void TAdjustDialog::Edit1Change(TObject* sender) {
  for (size_t i = 0; i < Edits.size(); ++i) {
    if (Edits[i].get() != sender) continue;
    // 999 lies above the maximum in the table's rows, so an empty box or a lone "-" fails the
    // range test and leaves the bar where it was while the user is still typing.
    const Integer v = StrToIntDef(Edits[i]->Text(), 999);
    TScrollBar& bar = *ScrollBars[i];
    if (v < bar.Min() || v > bar.Max() || (Kind == TAdjustment::RastaOperation && v == 999)) return;
    if (bar.Position() != v) bar.SetPosition(v);
  }
}

// Keeps the operation code in Tag, where ScrollBar1Change picks it up. A text that matches no name
// leaves the previous code in place.
void TAdjustDialog::ComboBox1Change(TObject*) {
  for (const std::string& name : RasterOperationNames())
    if (ComboBox1->Text() == name) ComboBox1->Tag = static_cast<Integer>(kernel::RasterOperationByName(name));
  ScrollBar1Change(nullptr);
}

// Gives raw positions, not the scaled parameters: contrast at 50 is written as "50" although
// EffectP2 holds 0.5.
std::vector<std::pair<std::string, std::string>> TAdjustDialog::ResultValues() const {
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < ScrollBars.size(); ++i)
    values.emplace_back("ScrollBar" + std::to_string(i + 1), std::to_string(ScrollBars[i]->Position()));
  if (Kind == TAdjustment::RastaOperation) values.emplace_back("ComboBox1", ComboBox1->Text());
  return values;
}

Integer RunAdjustment(TAdjustment kind, const std::string& toolImage) {
  TPreviewState& p = Preview();
  BeginDialogExport();
  p.SourceBitmap = LoadToolImage(toolImage);
  if (!p.SourceBitmap) return tl3::kResultCancel;
  p.PreviewBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
  if (kind == TAdjustment::RastaOperation) Library().HelperBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
  p.WorkBufferMode = Row(kind).WorkBuffer;
  Library().FormReady = false;
  TLibraryState& st = Library();
  // Each dialog sets just the parameters it uses, gamma only EffectP1, so values from an earlier
  // dialog must not linger in the rest.
  st.EffectP1 = st.EffectP2 = st.EffectP3 = 0;
  st.EffectN1 = st.EffectN2 = st.EffectN3 = 0;
  TAdjustDialog dialog(kind);
  // Comes after construction because the first render needs the source bitmap, the work buffer
  // mode and the final height of the panel.
  dialog.PrepareArea();
  if (RunDialog(dialog) != mrOk) return tl3::kResultCancel;
  // The result file is written once, whole, so the viewer never reads a half set.
  TIniFile(ChangeFileExt(toolImage, ".ini")).WriteStrings("ZelkorTL", dialog.ResultValues());
  return tl3::kResultOk;
}

Integer LightContrastExport(const std::string& a) { return RunAdjustment(TAdjustment::LightContrast, a); }
Integer ColorBalanceExport(const std::string& a) { return RunAdjustment(TAdjustment::ColorBalance, a); }
Integer HsvChangeExport(const std::string& a) { return RunAdjustment(TAdjustment::HsvChange, a); }
Integer GammaReviseExport(const std::string& a) { return RunAdjustment(TAdjustment::GammaRevise, a); }
Integer RastaOperationExport(const std::string& a) { return RunAdjustment(TAdjustment::RastaOperation, a); }
