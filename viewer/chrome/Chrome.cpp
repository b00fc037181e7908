// The window's own controls, made once with the form, hidden until a layout shows them.
#include "viewer/chrome/Chrome.h"

#include "platform/ui/Forms.h"

namespace {
// The id's name becomes the control's own name, the same text that keys it in byName_.
template <typename T>
std::unique_ptr<T> Hidden(TForm& form, TControlId id) {
  auto c = std::make_unique<T>(form, std::string(id.Name()));
  c->Hide();
  return c;
}
}  // namespace

// The caller owns the button; byName_ keeps only a plain pointer for Find. Buttons are not hidden
// one by one, because the panel they are placed in starts hidden.
std::unique_ptr<TSpeedButton> TViewerControls::MakeButton(TForm& form, TPanel& panel, TControlId id,
                                                          const std::string& caption) {
  auto b = std::make_unique<TSpeedButton>(form, std::string(id.Name()));
  PlaceIn(*b, panel.Widget());
  b->SetCaption(caption);
  byName_[std::string(id.Name())] = b.get();
  return b;
}

// Each panel must be made before its buttons, since MakeButton dereferences it to place them. A
// control made without panel() or MakeButton has to be entered in byName_ by hand, as CheckBox1
// is, or Find will not see it.
TViewerControls::TViewerControls(TForm& form) {
  auto panel = [&](TControlId id) {
    auto p = Hidden<TPanel>(form, id);
    // Empty until a layout sizes it: no panel asks the window for room before it is laid out.
    p->SetBounds(0, 0, 0, 0);
    byName_[std::string(id.Name())] = p.get();
    return p;
  };
  PanelSystem = panel(ctl::PanelSystem);
  SpdBtnMini = MakeButton(form, *PanelSystem, ctl::SpdBtnMini, "");
  SpdBtnMax = MakeButton(form, *PanelSystem, ctl::SpdBtnMax, "");
  SpdBtnClose = MakeButton(form, *PanelSystem, ctl::SpdBtnClose, "×");
  SpdBtnMini->SetHint("最小化");
  SpdBtnMax->SetHint("最大化");
  SpdBtnClose->SetHint("閉じる");

  TitlePanel1 = panel(ctl::TitlePanel1);
  TitlePanel2 = panel(ctl::TitlePanel2);
  TitlePanel3 = panel(ctl::TitlePanel3);
  TitleSpdBtn1 = MakeButton(form, *TitlePanel1, ctl::TitleSpdBtn1, "ファイルを開く");
  TitleSpdBtn2 = MakeButton(form, *TitlePanel2, ctl::TitleSpdBtn2, "画像を貼り付け");
  TitleSpdBtn3 = MakeButton(form, *TitlePanel3, ctl::TitleSpdBtn3, "ヘルプ");
  TitleSpdBtn2->SetEnabled(false);
  CheckBox1 = Hidden<TCheckBox>(form, ctl::CheckBox1);
  byName_[std::string(ctl::CheckBox1.Name())] = CheckBox1.get();

  PanelSlideShowStop = panel(ctl::PanelSlideShowStop);
  PanelSlideShowStop->SetColor(clWhite);

  PanelBaseChange = panel(ctl::PanelBaseChange);
  SpdBtnReturn = MakeButton(form, *PanelBaseChange, ctl::SpdBtnReturn, "＜");
  SpdBtnNext = MakeButton(form, *PanelBaseChange, ctl::SpdBtnNext, "＞");
  SpdBtnNewReturn = MakeButton(form, *PanelBaseChange, ctl::SpdBtnNewReturn, "≦");
  SpdBtnNewNext = MakeButton(form, *PanelBaseChange, ctl::SpdBtnNewNext, "≧");
  SpdBtnErase = MakeButton(form, *PanelBaseChange, ctl::SpdBtnErase, "");
  SpdBtnNewNext->SetHint("次の画像を新しく開く");

  PanelBase1 = panel(ctl::PanelBase1);
  // Counting from 1 keeps B1[i] in step with its id B1SpdBtn[i]. Slot 0 stays a null pointer, so
  // loops over the array must skip it or test for it.
  for (size_t i = 1; i < B1.size(); ++i) B1[i] = MakeButton(form, *PanelBase1, ctl::B1SpdBtn[i], "");
  for (size_t i = 1; i < B3.size(); ++i) B3[i] = MakeButton(form, *PanelBase1, ctl::B3SpdBtn[i], "");
  PanelBase2 = panel(ctl::PanelBase2);
  Base21 = MakeButton(form, *PanelBase2, ctl::Base21, "上書");
  Base22 = MakeButton(form, *PanelBase2, ctl::Base22, "保存");
  Base21->SetHint("上書き保存");

  PanelRangeExit = panel(ctl::PanelRangeExit);
  SpdBtnRangeNew = MakeButton(form, *PanelRangeExit, ctl::SpdBtnRangeNew, "N");
  SpdBtnRangeCopy = MakeButton(form, *PanelRangeExit, ctl::SpdBtnRangeCopy, "C");
  SpdBtnRangeExit = MakeButton(form, *PanelRangeExit, ctl::SpdBtnRangeExit, "―");
}

// The body runs before the members are destroyed, so panels and the check box are still alive here
// and go afterwards. From this point byName_ holds pointers to freed buttons, and Find must no
// longer be used.
TViewerControls::~TViewerControls() {
  // Buttons live on their panels: free them before the panels take them along.
  for (auto* b : {&SpdBtnMini, &SpdBtnMax, &SpdBtnClose, &TitleSpdBtn1, &TitleSpdBtn2, &TitleSpdBtn3,
                  &SpdBtnReturn, &SpdBtnNext, &SpdBtnNewReturn, &SpdBtnNewNext, &SpdBtnErase, &Base21,
                  &Base22, &SpdBtnRangeNew, &SpdBtnRangeCopy, &SpdBtnRangeExit})
    b->reset();
  for (auto& b : B1) b.reset();
  for (auto& b : B3) b.reset();
}

// std::less<> in the map's type allows the lookup without building a std::string for the key.
TControl* TViewerControls::Find(TControlId id) const {
  auto it = byName_.find(id.Name());
  return it == byName_.end() ? nullptr : it->second;
}

// A name that is unknown and one that belongs to a panel or the check box both give nullptr, as
// dynamic_cast passes null through.
TSpeedButton* TViewerControls::Button(TControlId id) const { return dynamic_cast<TSpeedButton*>(Find(id)); }
