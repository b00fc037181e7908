// The window's own controls, made once with the form, hidden until a layout shows them.
#include "viewer/Unit1/Chrome.h"

#include "platform/ui/Forms.h"

namespace {
// The returned pointer is the control's only owner; whoever receives it has to keep it for as long
// as the control is needed.
template <typename T>
std::unique_ptr<T> Hidden(TForm& form, const std::string& name) {
  auto c = std::make_unique<T>(form, name);
  c->Hide();
  return c;
}
}  // namespace

// The button is not hidden itself: it sits on the panel's widget and appears with the panel. The
// caller owns it; byName_ only keeps a plain pointer for Find.
std::unique_ptr<TSpeedButton> TViewerControls::MakeButton(TForm& form, TPanel& panel, const std::string& name,
                                                          const std::string& caption) {
  auto b = std::make_unique<TSpeedButton>(form, name);
  PlaceIn(*b, panel.Widget());
  b->SetCaption(caption);
  byName_[name] = b.get();
  return b;
}

// Each panel has to exist before its buttons, because MakeButton is given the dereferenced panel
// pointer. The names entered here are the ones Find and Button accept.
TViewerControls::TViewerControls(TForm& form) {
  auto panel = [&](const std::string& name) {
    auto p = Hidden<TPanel>(form, name);
    // Empty until a layout sizes it: no panel asks the window for room before it is laid out.
    p->SetBounds(0, 0, 0, 0);
    byName_[name] = p.get();
    return p;
  };
  PanelSystem = panel("PanelSystem");
  SpdBtnMini = MakeButton(form, *PanelSystem, "SpdBtnMini", "");
  SpdBtnMax = MakeButton(form, *PanelSystem, "SpdBtnMax", "");
  SpdBtnClose = MakeButton(form, *PanelSystem, "SpdBtnClose", "×");
  SpdBtnMini->SetHint("最小化");
  SpdBtnMax->SetHint("最大化");
  SpdBtnClose->SetHint("閉じる");

  TitlePanel1 = panel("TitlePanel1");
  TitlePanel2 = panel("TitlePanel2");
  TitlePanel3 = panel("TitlePanel3");
  TitleSpdBtn1 = MakeButton(form, *TitlePanel1, "TitleSpdBtn1", "ファイルを開く");
  TitleSpdBtn2 = MakeButton(form, *TitlePanel2, "TitleSpdBtn2", "画像を貼り付け");
  TitleSpdBtn3 = MakeButton(form, *TitlePanel3, "TitleSpdBtn3", "ヘルプ");
  TitleSpdBtn2->SetEnabled(false);
  // Made without the panel lambda or MakeButton, so its name has to be entered by hand in the next
  // line or Find would not know it.
  CheckBox1 = Hidden<TCheckBox>(form, "CheckBox1");
  byName_["CheckBox1"] = CheckBox1.get();

  PanelSlideShowStop = panel("PanelSlideShowStop");
  PanelSlideShowStop->SetColor(clWhite);

  PanelBaseChange = panel("PanelBaseChange");
  SpdBtnReturn = MakeButton(form, *PanelBaseChange, "SpdBtnReturn", "＜");
  SpdBtnNext = MakeButton(form, *PanelBaseChange, "SpdBtnNext", "＞");
  SpdBtnNewReturn = MakeButton(form, *PanelBaseChange, "SpdBtnNewReturn", "≦");
  SpdBtnNewNext = MakeButton(form, *PanelBaseChange, "SpdBtnNewNext", "≧");
  SpdBtnErase = MakeButton(form, *PanelBaseChange, "SpdBtnErase", "");
  SpdBtnNewNext->SetHint("次の画像を新しく開く");

  PanelBase1 = panel("PanelBase1");
  // Slot 0 stays null so that the index equals the number in the name: B1[1] is "B1SpdBtn1". The
  // B3 buttons count the same way and share this panel.
  for (size_t i = 1; i < B1.size(); ++i)
    B1[i] = MakeButton(form, *PanelBase1, "B1SpdBtn" + std::to_string(i), "");
  for (size_t i = 1; i < B3.size(); ++i)
    B3[i] = MakeButton(form, *PanelBase1, "B3SpdBtn" + std::to_string(i), "");
  PanelBase2 = panel("PanelBase2");
  Base21 = MakeButton(form, *PanelBase2, "Base21", "上書");
  Base22 = MakeButton(form, *PanelBase2, "Base22", "保存");
  Base21->SetHint("上書き保存");

  PanelRangeExit = panel("PanelRangeExit");
  SpdBtnRangeNew = MakeButton(form, *PanelRangeExit, "SpdBtnRangeNew", "N");
  SpdBtnRangeCopy = MakeButton(form, *PanelRangeExit, "SpdBtnRangeCopy", "C");
  SpdBtnRangeExit = MakeButton(form, *PanelRangeExit, "SpdBtnRangeExit", "―");
}

// The list holds addresses of the owning pointers, so reset() empties the members themselves. A
// new panel button has to be added here too, or its release depends on the order of the member
// declarations.
TViewerControls::~TViewerControls() {
  // Buttons live on their panels: free them before the panels take them along.
  for (auto* b : {&SpdBtnMini, &SpdBtnMax, &SpdBtnClose, &TitleSpdBtn1, &TitleSpdBtn2, &TitleSpdBtn3,
                  &SpdBtnReturn, &SpdBtnNext, &SpdBtnNewReturn, &SpdBtnNewNext, &SpdBtnErase, &Base21,
                  &Base22, &SpdBtnRangeNew, &SpdBtnRangeCopy, &SpdBtnRangeExit})
    b->reset();
  // Resetting the null slot 0 does nothing, so the whole array can be walked.
  for (auto& b : B1) b.reset();
  for (auto& b : B3) b.reset();
}

// Null for an unknown name. The control stays owned by this object, so the caller must not delete
// it.
TControl* TViewerControls::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// The cast turns null into null, so an unknown name and a control of another type, such as
// "CheckBox1", both give null.
TSpeedButton* TViewerControls::Button(std::string_view name) const {
  return dynamic_cast<TSpeedButton*>(Find(name));
}
