// The floating button panels: their layout, captions and placement for the state of the viewer.
#include <QCursor>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Text.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Clipboard.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
// Trunc drops the fraction, so sizes never round up: Scaled(34, 1.25) is 42.5 and gives 42.
Integer Scaled(Integer n, double k) { return static_cast<Integer>(Trunc(static_cast<Extended>(n) * k)); }

void Place(TControl& c, const TRect& r) { c.SetBounds(r.Left, r.Top, r.Width(), r.Height()); }

void Label(TSpeedButton& b, const std::string& caption, const std::string& hint) {
  b.SetCaption(caption);
  b.SetHint(hint);
}

// The system panel's size for the button set.
TSize SystemPanelSize(const TChromeState& chrome) {
  // The small set ignores BtnZoom: three buttons of 17 pixels side by side make 51, the same 17
  // that LayoutSystemPanel uses for each button.
  if (chrome.BtnMode == 0) return {51, 17};
  // Above 100 % only the width grows, while the height stays at 34: zoom 1.5 gives 153x34, zoom
  // 0.5 gives 51x17.
  return {Scaled(102, chrome.BtnZoom), chrome.BtnZoom >= 1.0 ? 34 : Scaled(34, chrome.BtnZoom)};
}

// Integer division drops part seconds, so 2500 ms reads as 2.
std::string Seconds(const TSlideshow& show) { return IntToStr(show.State.IntervalMs / 1000); }
}  // namespace

// A running slideshow wins over whatever the name says. The result is never psRange: a selected
// range is reported separately, by the range flag that LayoutButtonPanels works out.
TPanelState TForm1::PanelStateOf(const std::string& name) const {
  if (Slideshow().Running) return psSlideshow;
  // The clipboard image and a range's work file have names too, so they are ruled out before a
  // name may count as a file. A disabled C1 item also means no file.
  if (name == zk::kClipboardName || IsRangeTempFile(name) || !Item(mi::C1)->Enabled()) return psNoFile;
  return psFile;
}

void TForm1::UpdateButtonFontStyles() {
  // A zoom of exactly 100 % stays regular; bold starts above it, or with the compact set.
  const bool bold = Chrome().BtnMode == 0 || Chrome().BtnZoom > 1.0;
  TViewerControls& c = *controls_;
  // The buttons of B1 and B3 are numbered from 1, so slot 0 is passed over here and in the other
  // loops.
  for (size_t i = 1; i < c.B1.size(); ++i) c.B1[i]->SetBold(bold);
  for (size_t i = 1; i < c.B3.size(); ++i) c.B3[i]->SetBold(bold);
  for (TSpeedButton* b : {c.Base21.get(), c.Base22.get(), c.SpdBtnRangeNew.get(), c.SpdBtnRangeCopy.get(),
                          c.SpdBtnRangeExit.get()})
    b->SetBold(bold);
}

// Sets the places, fonts and enabled states common to all states first, then lets the case for the
// state override them. A new state therefore has to set only what differs, but must not count on
// labels left by the state before.
void TForm1::LayoutLargeSet(TPanelState state, bool) {
  TViewerControls& c = *controls_;
  const double k = Chrome().BtnZoom;
  const bool imageOnly = Chrome().WindowMode == wmoImageOnly;
  const TColumnLayout col = ColumnLayout(k, imageOnly);
  for (size_t i = 1; i < c.B1.size(); ++i) Place(*c.B1[i], col.B1[i]);
  for (size_t i = 1; i < c.B3.size(); ++i) Place(*c.B3[i], col.B3[i]);
  auto& b1 = c.B1;
  auto& b3 = c.B3;
  const Integer f20 = Scaled(20, k), f10 = Scaled(10, k), f11 = Scaled(11, k);
  // Decides which of the two list windows the list button names; the F5 menu item gets the other
  // one. The click handlers read the same setting, so label and action agree.
  const bool listFirst = ReadSetting("CgSelectDefault") != 0;

  if (imageOnly) {
    Label(*b1[1], "≡", "メニュー");
    // In image-only mode saving sits on PanelBase2, so the column gives its first button to the
    // menu and hides the second.
    b3[1]->Hide();
  } else {
    Label(*b1[1], "上書", "上書き保存");
    b1[1]->SetFontSize(f10);
    b3[1]->SetCaption("保存");
    b3[1]->SetFontSize(f10);
    b3[1]->Show();
  }
  for (int i : {2, 3}) {
    // The large size suits the single-character arrows. States that put words on these buttons
    // bring it down to f10 below.
    b1[i]->SetFontSize(f20);
    b3[i]->SetFontSize(f20);
  }
  // The new-window pair always starts from its file captions.
  Label(*b1[3], "≦", "前の画像を新しく開く");
  Label(*b3[3], "≧", "次の画像を新しく開く");
  for (int i : {4, 5}) {
    b1[i]->SetFontSize(f10);
    b3[i]->SetFontSize(f10);
  }
  b1[6]->SetFontSize(f10);
  // Everything is enabled again first; otherwise a button switched off by an earlier state would
  // stay off in a state that doesn't mention it.
  for (size_t i = 1; i < b1.size(); ++i) b1[i]->SetEnabled(true);
  for (size_t i = 1; i < b3.size(); ++i) b3[i]->SetEnabled(true);

  const bool canMove = Item(mi::M3)->Enabled();
  const std::string moveHint = canMove ? "次のディスプレイに移動 [右クリックでサブメニュー]"
                                       : "次のディスプレイに移動(移動先がありません)";
  switch (state) {
    case psFile:
      Label(*b1[2], "＜", "前の画像を開く");
      Label(*b3[2], "＞", "次の画像を開く");
      if (listFirst)
        Label(*b1[4], "File\r\nList", "画像ファイルリスト [右クリックでサブメニュー]");
      else
        Label(*b1[4], "画像\r\n選択", "画像選択ウィンドウ [右クリックでサブメニュー]");
      Label(*b3[4], "左右\r\n反転", "左右反転 [右クリックでサブメニュー]");
      Label(*b1[5], "画面\r\n移動", moveHint);
      // With no display to move to, the button stays in its place but is disabled, and moveHint
      // says why.
      b1[5]->SetEnabled(canMove);
      Label(*b3[5], "File\r\nCopy", "ファイルをコピー [右クリックでサブメニュー]");
      Label(*b1[6], "StDiff\r\nプロンプト", "StableDiffusionPNGプロンプト表示");
      c.Base22->SetHint("名前をつけて保存 [右クリックでサブメニュー]");
      break;
    case psNoFile:
    case psRange:
      // Pairs 2 and 3 now carry words on several lines, which would not fit at the arrow size.
      b1[2]->SetFontSize(f10);
      b3[2]->SetFontSize(f10);
      b1[3]->SetFontSize(f10);
      b3[3]->SetFontSize(f10);
      Label(*b1[2], "貼り\r\n付け", "画像、もしくはファイルの貼り付け");
      // These are the two formats SpdBtnReturnClick can paste. They are tested at layout time, so
      // the button follows the clipboard only when the panels are laid out again.
      b1[2]->SetEnabled(Clipboard().HasFormat(CF_BITMAP) || Clipboard().HasFormat(CF_HDROP));
      Label(*b3[2], "Qlip\r\n文字\r\n付き\r\n保存", "クリップボード文字を足して保存");
      if (listFirst)
        Label(*b1[3], "File\r\nList", "クリップボード - 画像ファイルリスト [右クリックでサブメニュー]");
      else
        Label(*b1[3], "画像\r\n選択", "クリップボード - 画像選択ウィンドウ [右クリックでサブメニュー]");
      Label(*b3[3], "左右\r\n反転", "左右反転 [右クリックでサブメニュー]");
      Label(*b1[4], "画面\r\n移動", moveHint);
      b1[4]->SetEnabled(canMove);
      Label(*b3[4], "画像\r\nCopy", "画像をコピー [右クリックでサブメニュー]");
      // No submenu is promised here, unlike the file state: PanelButtonMouseDown opens one for
      // this button only in psFile.
      c.Base22->SetHint("名前をつけて保存");
      c.Base21->SetHint("上書き保存");
      // In image-only mode this is the menu button and must stay usable; in window mode it
      // overwrites a file, and there is none.
      b1[1]->SetEnabled(imageOnly);
      break;
    case psSlideshow: {
      b1[2]->SetFontSize(f10);
      b3[2]->SetFontSize(f10);
      b1[3]->SetFontSize(f10);
      b3[3]->SetFontSize(f10);
      b3[4]->SetFontSize(f11);
      const TSlideshowState& s = Slideshow().State;
      // AlwaysStop is tested first because each picture then waits for a click, whatever the timer
      // state is.
      const std::string caption = s.AlwaysStop ? "次へ" : s.TimerState == 0 ? "停止" : "再開";
      // The hint comes from the compact button, which LayoutCompactSet has just set for the same
      // state.
      Label(*b1[2], caption, c.SpdBtnReturn->Hint());
      // Layouts run from 0 to 8 and wrap: 3 is followed by 4, 8 by 0. SpdBtnNextClick steps the
      // same way, so the caption announces what the click will do.
      const Integer next = s.Layout >= 8 ? 0 : s.Layout + 1;
      const std::string now = SlideLayoutName(s.Layout), then = SlideLayoutName(next);
      // Takes the first line break out of a layout name so that it fits a one-line hint; a name
      // without a break is returned as it is.
      auto flat = [](std::string s) {
        const size_t at = s.find("\r\n");
        return at == std::string::npos ? s : s.erase(at, 2);
      };
      Label(*b3[2], "変更\r\n" + now + "\r\n→\r\n" + then, "表示変更 " + flat(now) + " → " + flat(then));
      Label(*b1[3], "1秒\r\n短く", c.SpdBtnNewReturn->Hint());
      Label(*b3[3], "1秒\r\n長く", c.SpdBtnNewNext->Hint());
      Label(*b1[4], "使用\r\n画像", listFirst ? "スライドショーログ" : "使用画像一覧");
      Label(*b3[4], "ログ", listFirst ? "使用画像一覧" : "スライドショーログ");
      b3[5]->SetCaption("");
      c.Base22->SetHint("現在の画面を保存");
      c.Base21->SetHint("");
      break;
    }
  }
  // Names the window the list button does not open; F5Click makes the matching choice.
  Item(mi::F5)->SetCaption(listFirst ? "画像選択ウィンドウ(&/)" : "画像ファイルリスト(&F)");

  // A range is measured as if it were a file. The height also depends on whether the
  // StableDiffusion item is enabled, so that item must be up to date before the layout.
  const Integer height =
      ColumnHeight(col, state == psRange ? psFile : state, Item(mi::StableDiffusion1)->Enabled());
  // The panel is touched only when its size really changes, and its position is kept;
  // PlaceButtonPanel moves it.
  if (c.PanelBase1->Height() != height || c.PanelBase1->Width() != col.Width) {
    c.PanelBase1->SetBounds(c.PanelBase1->Left(), c.PanelBase1->Top(), col.Width, height);
    b1[6]->Widget()->repaint();
  }
}

// Puts the buttons on a grid of 17 pixels, two by two with a fifth at the right of the top row. It
// also labels them when the column is the set in use, because click handlers and LayoutLargeSet
// read these captions and hints.
void TForm1::LayoutCompactSet(TPanelState state, bool range) {
  TViewerControls& c = *controls_;
  c.SpdBtnReturn->SetBounds(0, 0, 17, 17);
  c.SpdBtnNext->SetBounds(17, 0, 17, 17);
  c.SpdBtnNewReturn->SetBounds(0, 17, 17, 17);
  c.SpdBtnNewNext->SetBounds(17, 17, 17, 17);
  c.SpdBtnErase->SetBounds(34, 0, 17, 17);
  switch (state) {
    case psFile:
      Label(*c.SpdBtnReturn, "＜", "前の画像を開く");
      Label(*c.SpdBtnNext, "＞", "次の画像を開く");
      Label(*c.SpdBtnNewReturn, "≦", "前の画像を新しく開く");
      Label(*c.SpdBtnNewNext, "≧", "次の画像を新しく開く");
      break;
    case psNoFile:
    case psRange:
      // ShowButtonPanelsAfterLoad looks for this "S" to tell that the panels were last laid out
      // without a file, so the two must change together.
      Label(*c.SpdBtnReturn, "S", "名前をつけて保存");
      break;
    case psSlideshow:
      if (Slideshow().State.AlwaysStop)
        Label(*c.SpdBtnReturn, "▲", "次へ");
      else if (Slideshow().State.TimerState == 0)
        Label(*c.SpdBtnReturn, "△", "一時停止");
      else
        Label(*c.SpdBtnReturn, "▲", "再開");
      Label(*c.SpdBtnNext, "〓", "表示変更");
      Label(*c.SpdBtnNewReturn, "-1", "1秒短く (現在" + Seconds(Slideshow()) + "秒)");
      Label(*c.SpdBtnNewNext, "+1", "1秒長く (現在" + Seconds(Slideshow()) + "秒)");
      break;
  }
  TSize size = CompactPanelSize(state);
  // Has to follow the switch, since it replaces captions and the size set there. "N", "C" and "―"
  // are the exact texts the click handlers compare with.
  if (range) {
    // The shared handlers read these captions; only the range panel's own buttons are seen.
    Label(*c.SpdBtnReturn, "N", "選択範囲を新しく開く");
    Label(*c.SpdBtnNewReturn, "C", "選択範囲をコピー");
    Label(*c.SpdBtnErase, "―", "選択範囲を終了");
    size = CompactPanelSize(psRange);
  }
  c.PanelBaseChange->SetBounds(c.PanelBaseChange->Left(), c.PanelBaseChange->Top(), size.cx, size.cy);
}

void TForm1::LayoutButtonPanels(const std::string& name) {
  TViewerControls& c = *controls_;
  const TPanelState state = PanelStateOf(name);
  // During a slideshow a visible range shape is ignored, so the slideshow's captions are not
  // overwritten.
  const bool range = state != psSlideshow && ShapeR()->Visible();
  // The compact set first: the column's slideshow buttons take its hints.
  LayoutCompactSet(state, range);
  LayoutLargeSet(state, range);
  const TSize system = SystemPanelSize(Chrome());
  if (Chrome().BtnMode == 1) {
    c.PanelSystem->SetWidth(system.cx);
    // Restores the last known height first, because PlaceButtonPanel returns without moving
    // anything while the welcome screen or no image is shown.
    c.PanelBase1->SetTop(Chrome().PanelOffset);
    PlaceButtonPanel();
  } else {
    c.PanelSystem->SetWidth(51);
    // PlacedTop needs the height that LayoutCompactSet has just given the panel.
    c.PanelBaseChange->SetTop(PlacedTop(Chrome().ChangeButton, c.PanelBaseChange->Height()));
  }
  // The panel is aligned to the right, so its left edge follows from the width set above: 51 in a
  // client width of 800 gives 749.
  c.PanelSystem->SetLeft(ClientWidth() - c.PanelSystem->Width());
}

void TForm1::PlaceButtonPanel() {
  if (Chrome().WelcomeShown || Document().NoImage) return;
  TViewerControls& c = *controls_;
  TPanel& column = *c.PanelBase1;
  // In image-only mode the system panel lies along the top, and the column must start below it.
  Integer top = Chrome().WindowMode == wmoImageOnly ? c.PanelSystem->Height() : 0;
  const QPoint cursor = QCursor::pos();
  const QPoint client = Client()->mapFromGlobal(cursor);
  const bool leftHalf = client.x() < ClientWidth() / 2;
  // The column goes to the right only when BtnPosition is 1, the pointer is not in the left half
  // and ScrollBar2 is hidden.
  const bool right = Chrome().BtnPosition == 1 && !leftHalf && !ScrollBar2()->Visible();
  if (Chrome().BtnFollowY == 1) {
    const Integer half = column.Height() / 2;
    Integer y = cursor.y() - Top();
    // Centres the column on the pointer within the free height. With top 34, column height 400 and
    // bottom 700, a pointer at 100 is raised to 234 and gives top 34; one at 650 is cut to 500 and
    // gives top 300. The lower limit is applied last, so it wins if the column is taller than the
    // space.
    y = std::max(y, top + half);
    const Integer bottom = ClientHeight() - (ScrollBar1()->Visible() ? ScrollBar1()->Height() : 0);
    y = std::min(y, bottom - half);
    top = y - half;
  }
  // Kept so that LayoutButtonPanels and PanelButtonMouseMove can put the column back at this
  // height.
  Chrome().PanelOffset = top;
  column.SetBounds(PlacedLeft(Chrome().ChangeButton, column.Width(), right, ClientWidth()), top,
                   column.Width(), column.Height());
}

void TForm1::LayoutSaveButtons(const std::string& name) {
  TViewerControls& c = *controls_;
  const bool windowMode = Chrome().WindowMode == wmoWindow;
  if (PanelStateOf(name) == psNoFile) {
    c.Base21->SetEnabled(false);
    // Only in window mode is B1[1] a save button; in image-only mode it opens the menu and must
    // not be disabled here.
    if (windowMode) c.B1[1]->SetEnabled(false);
  } else {
    const bool save = Item(mi::Save1)->Enabled();
    c.Base21->SetEnabled(save);
    Item(mi::N64)->SetEnabled(save);
    if (windowMode) c.B1[1]->SetEnabled(save);
  }
  const double k = Chrome().BtnZoom;
  // The font stops growing at 25: zoom 3.0 would give 30. The height below stops at 34 in the same
  // way, while the width goes on growing.
  const Integer font = std::min<Integer>(Scaled(10, k), 25);
  const Integer width = Scaled(34, k), height = k >= 1.0 ? 34 : Scaled(34, k);
  c.Base21->SetFontSize(font);
  c.Base22->SetFontSize(font);
  c.Base21->SetBounds(0, 0, width, height);
  c.Base22->SetBounds(width, 0, width, height);
  c.PanelBase2->SetBounds(c.PanelBase2->Left(), PlacedTop(Chrome().ChangeButton, height), 2 * width, height);
}

void TForm1::LayoutSystemPanel(const std::string&) {
  TViewerControls& c = *controls_;
  TSpeedButton* buttons[] = {c.SpdBtnMini.get(), c.SpdBtnMax.get(), c.SpdBtnClose.get()};
  const TSize size = SystemPanelSize(Chrome());
  const Integer width = Chrome().BtnMode == 0 ? 17 : Scaled(34, Chrome().BtnZoom);
  for (int i = 0; i < 3; ++i) {
    buttons[i]->SetBounds(width * i, 0, width, size.cy);
    buttons[i]->SetFontSize(Chrome().BtnMode == 0 ? 9 : 20);
  }
  // While a range is being handled the placement is fixed at 1, whatever SystemButton says; the
  // setting itself is not changed.
  const bool rangeUp = c.PanelRangeExit->Visible() || Item(mi::Range2)->Checked();
  const Integer placement = rangeUp ? 1 : Chrome().SystemButton;
  c.PanelSystem->SetBounds(ClientWidth() - size.cx, PlacedTop(placement, size.cy), size.cx, size.cy);
  Chrome().PanelSystemWidth = size.cx;
  Chrome().PanelSystemHeight = size.cy;
}

void TForm1::HideButtonPanels() {
  TViewerControls& c = *controls_;
  for (TPanel* p : {c.PanelBaseChange.get(), c.PanelBase1.get(), c.PanelBase2.get()}) p->Hide();
}

bool TForm1::HideNavigationPanel() {
  TViewerControls& c = *controls_;
  if (Chrome().BtnMode == 1) {
    // Visibility must be read before hiding, as it is the return value: the caller learns whether
    // there was anything to bring back.
    const bool shown = c.PanelBase1->Visible() || c.PanelBase2->Visible();
    c.PanelBase1->Hide();
    c.PanelBase2->Hide();
    return shown;
  }
  const bool shown = c.PanelBaseChange->Visible();
  c.PanelBaseChange->Hide();
  return shown;
}

void TForm1::ShowNavigationPanel() {
  TViewerControls& c = *controls_;
  // The layout runs before the panels are shown, so they do not appear with captions of an earlier
  // state.
  LayoutButtonPanels(Document().CurrentName);
  if (Chrome().BtnMode == 1) {
    c.PanelBase1->Show();
    if (Chrome().WindowMode == wmoImageOnly) c.PanelBase2->Show();
  } else {
    c.PanelBaseChange->Show();
  }
}

void TForm1::HidePanelsForRange() {
  TViewerControls& c = *controls_;
  if (Chrome().BtnMode == 1) {
    c.PanelBase1->Hide();
    // The save pair stays available during a range selection, except on the welcome screen. This
    // can also show it if it was hidden before.
    c.PanelBase2->SetVisible(!Chrome().WelcomeShown);
  } else {
    c.PanelBaseChange->Hide();
  }
  c.PanelSystem->Hide();
}

// Slides a visible panel fully in while the pointer is over its strip and back to its configured
// place once it leaves. A pointer exactly on the border changes nothing.
void TForm1::HoverButtonPanels(TPoint p, bool fromHitTest) {
  TViewerControls& c = *controls_;
  const std::string& name = Document().CurrentName;
  TPanel& column = *c.PanelBase1;
  if (Chrome().BtnMode == 1 && column.Visible()) {
    const Integer w = column.Width();
    if (Chrome().BtnPosition != 1 || IsCursorInLeftHalf(p)) {
      if (p.X < w)
        column.SetLeft(0);
      else if (p.X > w)
        LayoutButtonPanels(name);
    } else if (fromHitTest) {
      // The strip at the right edge: with a client width of 800 and a column of 80, x above 720
      // brings the column to left 720.
      if (p.X > ClientWidth() - w)
        column.SetLeft(ClientWidth() - w);
      else
        LayoutButtonPanels(name);
    }
  }
  TPanel& change = *c.PanelBaseChange;
  if (Chrome().BtnMode == 0 && change.Visible()) {
    if (p.Y < change.Height())
      change.SetTop(0);
    else if (p.Y > change.Height())
      LayoutButtonPanels(name);
  }
  if (!fromHitTest) return;
  TPanel& system = *c.PanelSystem;
  // The height is set again before it is used below as the limit of the hover strip.
  system.SetHeight(SystemPanelSize(Chrome()).cy);
  if (system.Visible()) {
    if (p.Y < system.Height())
      system.SetTop(0);
    else if (p.Y > system.Height())
      LayoutSystemPanel(name);
  }
  TPanel& save = *c.PanelBase2;
  if (save.Visible()) {
    if (p.Y < save.Height())
      save.SetTop(0);
    else if (p.Y > save.Height())
      LayoutSaveButtons(name);
  }
}

void TForm1::MoveSystemPanelToRightEdge() {
  TPanel& p = *controls_->PanelSystem;
  p.SetLeft(ClientWidth() - p.Width());
  p.Widget()->repaint();
}

TSize TForm1::ButtonPanelSize() const {
  const TPanel& p = *controls_->PanelBase1;
  return {p.Width(), p.Height()};
}

void TForm1::ShowButtonPanelsAfterLoad(const std::string& path) {
  TViewerControls& c = *controls_;
  const bool imageOnly = Chrome().WindowMode == wmoImageOnly;
  // With ChangeButton 0 this method leaves the navigation panels as they are.
  if (Chrome().ChangeButton != 0) {
    std::vector<TPanel*> panels;
    if (Chrome().BtnMode == 1) {
      panels.push_back(c.PanelBase1.get());
      if (imageOnly) panels.push_back(c.PanelBase2.get());
    } else {
      panels.push_back(c.PanelBaseChange.get());
    }
    const bool rangeFile = IsRangeTempFile(path);
    if (rangeFile)
      for (TPanel* p : panels) p->Hide();
    // One of the branches above has always added a panel, so front() is valid. The first panel
    // stands for the whole group in the parked test.
    TPanel& lead = *panels.front();
    // A panel already resting in its parked place is left alone, and one hidden for a range file
    // stays hidden. The "S" caption overrides both, as its labels belong to a state without a
    // file.
    const bool parked = rangeFile || (Chrome().ChangeButton == 2 && lead.Visible() &&
                                      lead.Top() == PlacedTop(2, lead.Height()));
    if (!parked || c.SpdBtnReturn->Caption() == "S") {
      LayoutButtonPanels(path);
      if (Chrome().BtnMode == 1) LayoutSaveButtons(path);
      for (TPanel* p : panels) p->Show();
    }
  }
  if (imageOnly && Chrome().SystemButton != 0) {
    const bool parked = Chrome().SystemButton == 2 && c.PanelSystem->Visible() && c.PanelSystem->Top() == 0;
    if (!parked) {
      LayoutSystemPanel(path);
      c.PanelSystem->Show();
    }
  }
}

void TForm1::AppDeactivate(TObject*) {
  TViewerControls& c = *controls_;
  HideZoomBox();
  if (Chrome().WindowMode == wmoImageOnly) {
    c.PanelSystem->Hide();
    c.PanelBase2->Hide();
  }
  if (Chrome().BtnMode == 1) {
    if (c.PanelBase1->Visible()) {
      // Moves the panels out of sight but leaves them Visible. AppActivate recognises -9999 as the
      // mark of panels that were up, so both methods must use the same value.
      c.PanelBase1->SetTop(-9999);
      c.PanelBase2->SetTop(-9999);
    }
  } else if (c.PanelBaseChange->Visible()) {
    c.PanelBaseChange->SetTop(-9999);
  }
  c.PanelRangeExit->Hide();
  if (ScrollBar1()->Visible()) ScrollBar1()->SetEnabled(false);
  if (ScrollBar2()->Visible()) ScrollBar2()->SetEnabled(false);
}

void TForm1::AppActivate(TObject*) {
  TViewerControls& c = *controls_;
  const bool imageOnly = Chrome().WindowMode == wmoImageOnly;
  const bool rangeOnly = Item(mi::Range2)->Checked();
  if (Pointer().ZoomBoxOn) {
    HideZoomBox();
    ShowZoomBox();
  }
  // Brings back what AppDeactivate hid, but not in range-only display, where the system panel
  // stays away.
  if (imageOnly && !rangeOnly) {
    c.PanelSystem->Show();
    if (Chrome().BtnMode == 1 && !Chrome().WelcomeShown && !Document().NoImage) c.PanelBase2->Show();
  }
  // Settings changed in the settings dialog meanwhile take effect now.
  auto reread = [&] {
    // The settings come first because the fonts, sizes and layouts that follow are all computed
    // from BtnMode and BtnZoom.
    Chrome().ReadButtonSettings();
    UpdateButtonFontStyles();
    Chrome().PanelOffset = imageOnly && Chrome().BtnPosition == 1 ? SystemPanelSize(Chrome()).cy : 0;
    LayoutSystemButtons();
    LayoutButtonPanels(Document().CurrentName);
    if (imageOnly) {
      // ReadButtonSettings does not cover SystemButton, so it is read here, before
      // LayoutSystemPanel places the panel by it.
      Chrome().SystemButton = ReadSetting("SystemButton");
      LayoutSystemPanel(Document().CurrentName);
      if (!rangeOnly && Chrome().SystemButton >= 1 && Chrome().SystemButton <= 3) c.PanelSystem->Show();
    }
  };
  auto showNavigation = [&] {
    if (rangeOnly || Chrome().ChangeButton < 1 || Chrome().ChangeButton > 3) return;
    if (Chrome().BtnMode == 1) {
      c.PanelBase1->Show();
      if (imageOnly) {
        LayoutSaveButtons(Document().CurrentName);
        c.PanelBase2->Show();
      }
    } else {
      c.PanelBaseChange->Show();
    }
  };
  if (c.PanelBaseChange->Top() == -9999) {
    // The old panel is hidden before rereading, since BtnMode may have changed and showNavigation
    // may then show the other set.
    c.PanelBaseChange->Hide();
    reread();
    showNavigation();
  } else if (c.PanelBase1->Top() == -9999) {
    c.PanelBase1->Hide();
    c.PanelBase2->Hide();
    reread();
    showNavigation();
  }
  if (ScrollBar1()->Visible()) ScrollBar1()->SetEnabled(true);
  if (ScrollBar2()->Visible()) ScrollBar2()->SetEnabled(true);
}
