// The two window modes, the caption, the own title-bar buttons and the notice panel.

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardHold.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/multiviewer/MultiViewer.h"
#include "viewer/pointer/MouseRules.h"

// The handlers capture this form, so the controls must not fire them after it is gone.
void TForm1::WireChrome() {
  TViewerControls& c = *controls_;
  c.SpdBtnMini->OnClick = [this](TObject* s) { SpdBtnMiniClick(s); };
  c.SpdBtnMax->OnClick = [this](TObject* s) { SpdBtnMaxClick(s); };
  c.SpdBtnClose->OnClick = [this](TObject* s) { SpdBtnCloseClick(s); };
  c.TitleSpdBtn1->OnClick = [this](TObject* s) { TitleSpdBtn1Click(s); };
  c.TitleSpdBtn2->OnClick = [this](TObject* s) { TitleSpdBtn2Click(s); };
  c.TitleSpdBtn3->OnClick = [this](TObject* s) { TitleSpdBtn3Click(s); };
  c.CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
  WirePanels();
}

// ShapeR and Image1 are held in members of their own and are handled before the lookup. An id the
// lookup does not find is ignored.
void TForm1::SetControlVisible(TControlId id, bool visible) {
  if (id == ctl::ShapeR)
    shapeR_->SetVisible(visible);
  else if (id == ctl::Image1)
    image1_->SetVisible(visible);
  else if (TControl* c = controls_->Find(id))
    c->SetVisible(visible);
}

void TForm1::SetControlEnabled(TControlId id, bool enabled) {
  if (TControl* c = controls_->Find(id)) c->SetEnabled(enabled);
}

// Besides returning the caption it sets the application title, so calling it has a visible effect.
// Without a current name the size is passed on as 0 by 0.
std::string TForm1::BuildCaption() {
  Integer w = 0, h = 0;
  if (!Document().CurrentName.empty()) CurrentImageSize(Document(), w, h);
  const TCaptionText t =
      CaptionFor(Document().CurrentName, IsRangeTempFile(Document().CurrentName), w, h, View().ZoomPercent);
  Application()->SetTitle(t.Title);
  return t.Caption;
}

// Sets only the border and the menu to match the mode already stored; SetWindowMode does the full
// change.
void TForm1::ApplyWindowMode() {
  if (Chrome().WindowMode == wmoImageOnly) {
    SetBorderStyle(bsNone);
    SetMenu(nullptr);
  } else {
    SetBorderStyle(bsSizeable);
    SetMenu(MainMenu1());
  }
}

// A mode of 1 means image-only and any other value means the normal window. During a slideshow the
// call only clicks N26 and leaves the mode as it is.
void TForm1::SetWindowMode(Integer mode) {
  if (Chrome().WindowMode != wmoWindow && Chrome().WindowMode != wmoImageOnly) return;
  if (Slideshow().Running) {
    Item(mi::N26)->Click();
    return;
  }
  // Done before the position is read, so the place remembered is that of the normal window and not
  // of the maximised one.
  if (WindowState() == wsMaximized) SetWindowState(wsNormal);
  const TPoint left(Left(), Top());
  std::optional<TPoint> back;
  const Integer target = mode == 1 ? wmoImageOnly : wmoWindow;
  // The old place is used only if the last switch led to the present mode, this one leaves it, and
  // the window still stands where that switch put it. A window that left (100, 50) and came up at
  // (108, 80) returns to (100, 50) only if it is still at (108, 80).
  if (const auto& last = Chrome().LastModeSwitch;
      last && last->Mode == Chrome().WindowMode && target != last->Mode && last->Got == left)
    back = last->Left;
  {
    // Keys pressed while the window is away wait for it, and keys the change lets in wait for its end.
    const TModeSwitchKeys switching(*this);
    const TKeyboardHold keys(Widget());
    SwitchWindowMode(mode, left, back);
  }
  // Called after the block, so both key holds have ended before the keys kept back are run.
  RunKeysHeldBackBySwitch();
}

// Everything between Hide and Show happens out of sight: the mouse modes end, the frame and menu
// change, the panels are set, and the new place is recorded.
void TForm1::SwitchWindowMode(Integer mode, TPoint left, std::optional<TPoint> back) {
  Hide();
  // The measuring modes end first, each by its own command.
  if (Pointer().LocateMode) Item(mi::Locate1)->Click();
  // Clicked only when leaving window mode, as Range1 is the command of that mode; the image-only
  // range is cleared below.
  if (Pointer().RangeMode && Chrome().WindowMode == wmoWindow) Item(mi::Range1)->Click();
  if (Pointer().RgbPickMode) Item(mi::RGBC1)->Click();
  SwitchOffMouseModes(Pointer().RangeMode, Pointer().LocateMode, Pointer().RgbPickMode);
  // No range outlives the mode: a frame or image-only range left on would keep drags from scrolling in
  // the other mode, where nothing switches it off.
  shapeR_->Hide();
  pointer_.ClearFrame();
  pointer_.FrameMoving = false;
  pointer_.RangeImageOnlyMode = false;
  Item(mi::Range2)->SetChecked(false);

  TViewerControls& c = *controls_;
  if (mode == 1) {
    SetBorderStyle(bsNone);
    Chrome().WindowMode = wmoImageOnly;
    // With a BtnPosition other than 0 the button column starts below the system panel. The offset
    // is applied to PanelBase1 after both branches.
    Chrome().PanelOffset = Chrome().BtnPosition != 0 ? c.PanelSystem->Height() : 0;
    if (Chrome().WelcomeShown) DrawWelcomeScreen();
    SetMenu(nullptr);
    c.PanelSystem->Show();
    // The save pair shows only with the large button set, and not over the welcome screen.
    if (Chrome().BtnMode == 1) c.PanelBase2->SetVisible(!Chrome().WelcomeShown);
    ApplyZoom();
    Item(mi::RGBC1)->SetEnabled(false);
    Item(mi::Locate1)->SetEnabled(false);
  } else {
    SetBorderStyle(bsSizeable);
    Chrome().WindowMode = wmoWindow;
    Chrome().PanelOffset = 0;
    if (Chrome().WelcomeShown) DrawWelcomeScreen();
    SetMenu(MainMenu1());
    c.PanelSystem->Hide();
    c.PanelBase2->Hide();
    ApplyZoom();
    if (GifAnimationShows()) StartGifAnimation(Document().CurrentName);
  }
  c.PanelBase1->SetTop(Chrome().PanelOffset);
  WriteIniInteger(zk::kSection, "CgOnlyMode", Chrome().WindowMode);
  ApplyMinTrackSize();
  // Drops stay accepted across the change of frame.
  SetAcceptDroppedFiles(true);
  // There and back again puts the window where it was, unless it was moved in between.
  if (back) SetBounds(back->X, back->Y, Width(), Height());
  // Recorded after any move back, so it holds the place the window really got. The next switch
  // compares its position with this one.
  Chrome().LastModeSwitch = TChromeState::TModeSwitchPlace{Chrome().WindowMode, left, TPoint(Left(), Top())};
  Show();
  RegisterWindowHandle(*this);
}

void TForm1::M4Click(TObject*) { SetWindowMode(Chrome().WindowMode == wmoImageOnly ? 0 : 1); }
void TForm1::Close1Click(TObject*) { Close(); }
void TForm1::SpdBtnCloseClick(TObject*) { Close(); }
void TForm1::SpdBtnMiniClick(TObject*) { Minimize(); }
void TForm1::SpdBtnMaxClick(TObject*) { ToggleFitScreen(); }

TSize TForm1::CloseButtonSize() const {
  const TSpeedButton& b = *controls_->SpdBtnClose;
  return {b.Width(), b.Height()};
}

// Mode 0 is fixed at three 17 px squares in a 51 px panel. The other set scales with the zoom, and
// the glyphs are drawn afterwards because they depend on the button height.
void TForm1::LayoutSystemButtons() {
  TViewerControls& c = *controls_;
  TSpeedButton* buttons[] = {c.SpdBtnMini.get(), c.SpdBtnMax.get(), c.SpdBtnClose.get()};
  const Extended k = Chrome().BtnZoom;
  if (Chrome().BtnMode == 0) {
    c.PanelSystem->SetBounds(c.PanelSystem->Left(), c.PanelSystem->Top(), 51, 17);
    for (int i = 0; i < 3; ++i) {
      buttons[i]->SetBounds(17 * i, 0, 17, 17);
      buttons[i]->SetFontSize(9);
      buttons[i]->SetFlat(false);
    }
  } else {
    // Above a zoom of 1 only the width grows: 1.5 gives buttons of 51 by 34, and 0.5 gives 17 by
    // 17. The panel width is truncated on its own, so at 0.75 it is 76 while the buttons fill 75.
    const Integer height = k >= 1 ? 34 : static_cast<Integer>(Trunc(34 * k));
    const Integer width = static_cast<Integer>(Trunc(34 * k));
    c.PanelSystem->SetBounds(c.PanelSystem->Left(), c.PanelSystem->Top(),
                             static_cast<Integer>(Trunc(102 * k)), height);
    for (int i = 0; i < 3; ++i) {
      buttons[i]->SetBounds(width * i, 0, width, height);
      buttons[i]->SetFontSize(20);
      buttons[i]->SetFlat(true);
    }
  }
  // Kept for the timer, which works out from the height how many viewers fit in a column.
  Chrome().PanelSystemWidth = c.PanelSystem->Width();
  Chrome().PanelSystemHeight = c.PanelSystem->Height();
  const Integer set = GlyphSetOf(Chrome().BtnMode, Chrome().BtnZoom);
  // The glyph is 4 px smaller than the button, 30 for a height of 34, and at least 1 px so a tiny
  // button still has one.
  const Integer side = std::max<Integer>(c.SpdBtnMax->Height() - 4, 1);
  TBitmap mini;
  DrawSystemGlyph(mini, sgMinimise, set, side);
  c.SpdBtnMini->SetGlyph(&mini);
  // These two are kept in the chrome state because the button swaps between them later without
  // drawing them again.
  DrawSystemGlyph(*Chrome().MaximiseGlyph, sgMaximise, set, side);
  DrawSystemGlyph(*Chrome().RestoreGlyph, sgRestore, set, side);
  c.SpdBtnMax->SetCaption("");
  c.SpdBtnMax->SetGlyph(View().FitScreen ? Chrome().RestoreGlyph.get() : Chrome().MaximiseGlyph.get());
  c.SpdBtnClose->SetCaption("×");
}

// Changes only the look of the button; FitScreen itself is not touched.
void TForm1::ShowMaximiseGlyph() {
  TViewerControls& c = *controls_;
  c.SpdBtnMax->SetGlyph(Chrome().MaximiseGlyph.get());
  c.SpdBtnMax->SetHint("最大化");
}

void TForm1::ShowRestoreGlyph() {
  TViewerControls& c = *controls_;
  c.SpdBtnMax->SetGlyph(Chrome().RestoreGlyph.get());
  c.SpdBtnMax->SetHint("元に戻す");
}

// The notice hides the button column and remembers whether it was visible. With hideAfter the
// timer brings the column back; otherwise it returns at once and the notice stays up until it is
// hidden.
void TForm1::ShowNotice(const std::string& text, const std::string& shortText, bool hideAfter) {
  TViewerControls& c = *controls_;
  TPanel& notice = *c.PanelSlideShowStop;
  // Whatever notice came before, this one keeps its own time.
  if (noticeTimer_) noticeTimer_->SetEnabled(false);
  noticeHidColumn_ = c.PanelBase1->Visible();
  c.PanelBase1->Hide();
  notice.SetFontSize(11);
  const TNoticeLayout l = NoticeLayout(ClientWidth(), ClientHeight(), false);
  // The layout decides from the client size whether the short text has to be used.
  notice.SetCaption(l.UsesShortText ? shortText : text);
  notice.SetBounds(l.Bounds.Left, l.Bounds.Top, l.Bounds.Width(), l.Bounds.Height());
  notice.Show();
  // Qt's repaint draws at once, so the notice is seen even if the caller goes on to work without
  // returning to the event loop.
  notice.Widget()->repaint();
  if (!hideAfter) {
    if (noticeHidColumn_) c.PanelBase1->Show();
    noticeHidColumn_ = false;
    return;
  }
  // The viewer stays responsive while the notice shows.
  if (!noticeTimer_) {
    // Created at the first timed notice and reused. HideNotice switches it off, so it fires once
    // for each notice.
    noticeTimer_ = std::make_unique<TTimer>(1500);
    noticeTimer_->OnTimer = [this](TObject*) { HideNotice(); };
  }
  noticeTimer_->SetEnabled(true);
}

// Starts no timer and leaves the button column alone, so the notice stays until something hides or
// replaces it.
void TForm1::ShowNoticeLarge(const std::string& text) {
  TPanel& notice = *controls_->PanelSlideShowStop;
  if (noticeTimer_) noticeTimer_->SetEnabled(false);
  notice.SetCaption(text);
  notice.SetFontSize(14);
  const TNoticeLayout l = NoticeLayout(ClientWidth(), ClientHeight(), true);
  notice.SetBounds(l.Bounds.Left, l.Bounds.Top, l.Bounds.Width(), l.Bounds.Height());
  notice.Show();
  notice.Widget()->repaint();
}

// Serves the timer and direct calls alike. Clearing the flag keeps a second call from showing a
// column that was hidden for another reason.
void TForm1::HideNotice() {
  TViewerControls& c = *controls_;
  if (noticeTimer_) noticeTimer_->SetEnabled(false);
  c.PanelSlideShowStop->Hide();
  if (noticeHidColumn_) c.PanelBase1->Show();
  noticeHidColumn_ = false;
}
