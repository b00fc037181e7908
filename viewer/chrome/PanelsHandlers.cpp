// What the floating buttons do: clicks by state and caption, hovering that brings a parked panel in,
// and the submenus of a right press.
#include <QCursor>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Text.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"
#include "viewer/form/Unit1.h"

namespace {
// Read at every call, so a changed setting counts from the next click.
bool ListFirst() { return ReadSetting("CgSelectDefault") != 0; }
}  // namespace

// Buttons that stand for the same action in the compact set and the column share one handler,
// which is why the handlers decide by state and not by sender. The controls must exist before this
// runs.
void TForm1::WirePanels() {
  TViewerControls& c = *controls_;
  // The handler pointer is captured by value, because the stored function outlives this call.
  auto click = [this](TSpeedButton& b, void (TForm1::*h)(TObject*)) {
    b.OnClick = [this, h](TObject* s) { (this->*h)(s); };
  };
  click(*c.SpdBtnReturn, &TForm1::SpdBtnReturnClick);
  click(*c.B1[2], &TForm1::SpdBtnReturnClick);
  click(*c.SpdBtnNext, &TForm1::SpdBtnNextClick);
  click(*c.B3[2], &TForm1::SpdBtnNextClick);
  click(*c.SpdBtnNewReturn, &TForm1::SpdBtnNewReturnClick);
  click(*c.B1[3], &TForm1::SpdBtnNewReturnClick);
  click(*c.SpdBtnNewNext, &TForm1::SpdBtnNewNextClick);
  click(*c.B3[3], &TForm1::SpdBtnNewNextClick);
  click(*c.B1[1], &TForm1::B1SpdBtn1Click);
  click(*c.B1[4], &TForm1::B1SpdBtn4Click);
  click(*c.B3[4], &TForm1::B2SpdBtn4Click);
  click(*c.B1[5], &TForm1::B1SpdBtn5Click);
  click(*c.B3[5], &TForm1::B3SpdBtn5Click);
  click(*c.B1[6], &TForm1::B1SpdBtn6Click);
  click(*c.Base21, &TForm1::Base21Click);
  click(*c.Base22, &TForm1::Base22Click);
  click(*c.B3[1], &TForm1::B3SpdBtn1Click);
  click(*c.SpdBtnRangeNew, &TForm1::SpdBtnRangeNewClick);
  click(*c.SpdBtnRangeCopy, &TForm1::SpdBtnRangeCopyClick);
  click(*c.SpdBtnRangeExit, &TForm1::SpdBtnRangeExitClick);
  click(*c.SpdBtnErase, &TForm1::SpdBtnEraseClick);

  // Everything listed here gets hovering and right presses; SpdBtnErase is wired for clicks alone.
  std::vector<TSpeedButton*> all = {c.SpdBtnReturn.get(),   c.SpdBtnNext.get(),      c.SpdBtnNewReturn.get(),
                                    c.SpdBtnNewNext.get(),  c.SpdBtnMini.get(),      c.SpdBtnMax.get(),
                                    c.SpdBtnClose.get(),    c.Base21.get(),          c.Base22.get(),
                                    c.SpdBtnRangeNew.get(), c.SpdBtnRangeCopy.get(), c.SpdBtnRangeExit.get()};
  for (size_t i = 1; i < c.B1.size(); ++i) all.push_back(c.B1[i].get());
  for (size_t i = 1; i < c.B3.size(); ++i) all.push_back(c.B3[i].get());
  for (TSpeedButton* b : all) {
    b->OnMouseMove = [this, b](TObject*, Integer x, Integer y) { PanelButtonMouseMove(*b, x, y); };
    b->OnMouseDown = [this, b](TObject*, int m, Integer, Integer) {
      PanelButtonMouseDown(*b, static_cast<TMouseButton>(m));
    };
  }
}

void TForm1::StepSlideshowInterval(Integer delta) {
  TViewerControls& c = *controls_;
  TSlideshowState& show = Slideshow().State;
  // The interval never falls below one second: 1500 - 1000 would be 500 and becomes 1000.
  show.IntervalMs = std::max<Integer>(show.IntervalMs + delta, 1000);
  const std::string s = IntToStr(show.IntervalMs / 1000);
  // Only the compact buttons are updated here; LayoutLargeSet copies these hints to the column.
  c.SpdBtnNewReturn->SetHint("1秒短く (現在" + s + "秒)");
  c.SpdBtnNewNext->SetHint("1秒長く (現在" + s + "秒)");
  // Choosing a time ends the mode in which every picture waits for a click.
  show.AlwaysStop = false;
  // The next frame comes at once; the composer then keeps the new interval.
  RestartSlideTimer();
}

// One button with several meanings: pause or resume in a slideshow, open the selected range, go to
// the previous image, or paste when there is no file.
void TForm1::SpdBtnReturnClick(TObject*) {
  TViewerControls& c = *controls_;
  if (Slideshow().Running) {
    if (Slideshow().State.TimerState == 0) {
      c.SpdBtnReturn->SetCaption("▲");
      c.SpdBtnReturn->SetHint("再開");
      // The timer is not stopped here; 9 marks the show as paused, and BuildViewerMenu sets the
      // same value to keep a pause.
      Slideshow().State.TimerState = 9;
    } else {
      c.SpdBtnReturn->SetCaption("△");
      c.SpdBtnReturn->SetHint("一時停止");
      RestartSlideTimer();
    }
    // Carries the new pause state over to the captions of the column as well.
    LayoutButtonPanels(Document().CurrentName);
    return;
  }
  // The caption set by LayoutCompactSet selects the action, so a changed caption there needs the
  // same change here.
  const std::string& caption = c.SpdBtnReturn->Caption();
  if (caption == "N") {
    Item(mi::N40)->Click();
  } else if (caption == "＜") {
    // The first argument is the direction, 1 for previous and 2 for next; the second is 1 for the
    // buttons that open a new window.
    if (Item(mi::F1)->Enabled()) OpenNeighbourImage(1, 0);
  } else if (PanelStateOf(Document().CurrentName) == psNoFile) {
    // A clipboard holding both formats is pasted as a bitmap, since that is tested first.
    if (Clipboard().HasFormat(CF_BITMAP))
      Item(mi::Paste1)->Click();
    else if (Clipboard().HasFormat(CF_HDROP))
      Item(mi::N17)->Click();
  }
}

void TForm1::SpdBtnNextClick(TObject*) {
  if (Slideshow().Running) {
    TSlideshowState& s = Slideshow().State;
    s.Layout = s.Layout >= 8 ? 0 : s.Layout + 1;
    // The next frame at once; a paused show whose timer has not stopped yet stays paused.
    Timer2()->SetInterval(10);
    // A disabled timer means the show stands still: changing the layout sets it going again. If
    // the timer is still enabled, TimerState is left alone.
    if (!Timer2()->Enabled()) {
      s.TimerState = 0;
      Timer2()->SetEnabled(true);
    }
    LayoutButtonPanels(Document().CurrentName);
    return;
  }
  if (PanelStateOf(Document().CurrentName) == psNoFile)
    SaveAsDialog(3, 0);
  else if (Item(mi::F1)->Enabled())
    OpenNeighbourImage(2, 0);
}

void TForm1::SpdBtnNewReturnClick(TObject*) {
  if (Slideshow().Running) {
    StepSlideshowInterval(-1000);
    return;
  }
  // Follows the labels of LayoutLargeSet, which puts the list button in this place when there is
  // no file.
  if (PanelStateOf(Document().CurrentName) == psNoFile) {
    OpenListWindow(ListFirst() ? 4 : 5);
  } else if (controls_->SpdBtnNewReturn->Caption() == "C") {
    CopyImageOrRange(0, 0);
  } else if (Item(mi::F1)->Enabled()) {
    // Disabled navigation is checked here because the button itself stays enabled.
    OpenNeighbourImage(1, 1);
  }
}

void TForm1::SpdBtnNewNextClick(TObject*) {
  if (Slideshow().Running) {
    StepSlideshowInterval(1000);
    return;
  }
  if (PanelStateOf(Document().CurrentName) == psNoFile)
    Item(mi::H1)->Click();
  else if (Item(mi::F1)->Enabled())
    OpenNeighbourImage(2, 1);
}

void TForm1::B1SpdBtn1Click(TObject*) {
  if (Chrome().WindowMode == wmoImageOnly)
    ShowViewerMenu(0);
  else
    Item(mi::Save1)->Click();
}

// Without a file the column's buttons shift: the list moves up to B1[3] and this place becomes the
// move to the next display.
void TForm1::B1SpdBtn4Click(TObject*) {
  const TPanelState s = PanelStateOf(Document().CurrentName);
  if (s == psNoFile)
    Item(mi::M3)->Click();
  else
    OpenListWindow(ListFirst() ? 4 : 5);
}

// Flips the image in the file state, copies it without a file and opens a list in a slideshow,
// matching the captions given to B3[4].
void TForm1::B2SpdBtn4Click(TObject*) {
  const TPanelState s = PanelStateOf(Document().CurrentName);
  if (s == psNoFile)
    CopyImageOrRange(0, 0);
  else if (s == psSlideshow)
    OpenListWindow(4);
  else
    Item(mi::H1)->Click();
}

void TForm1::B1SpdBtn5Click(TObject*) {
  // In a slideshow the column has no action for this place, so a click does nothing.
  if (!Slideshow().Running) Item(mi::M3)->Click();
}

void TForm1::B3SpdBtn5Click(TObject*) {
  if (!Slideshow().Running) Item(mi::F4)->Click();
}

void TForm1::B1SpdBtn6Click(TObject*) { Item(mi::StableDiffusion1)->Click(); }
void TForm1::Base21Click(TObject*) { Item(mi::Save1)->Click(); }

void TForm1::Base22Click(TObject*) {
  if (Slideshow().Running)
    Item(mi::N35)->Click();
  else
    Item(mi::SaveAs1)->Click();
}

void TForm1::B3SpdBtn1Click(TObject*) { Item(mi::SaveAs1)->Click(); }

void TForm1::SpdBtnRangeNewClick(TObject*) { Item(mi::N40)->Click(); }
void TForm1::SpdBtnRangeCopyClick(TObject*) { CopyImageOrRange(0, 0); }

void TForm1::SpdBtnRangeExitClick(TObject*) {
  Item(mi::R3)->Click();
  // Laid out again after the range has ended, so that the ordinary captions replace "N" and "C",
  // which would otherwise still steer the click handlers.
  LayoutButtonPanels(Document().CurrentName);
}

void TForm1::SpdBtnEraseClick(TObject* sender) {
  // Acts only once LayoutCompactSet has given the button its range caption.
  if (controls_->SpdBtnErase->Caption() == "―") SpdBtnRangeExitClick(sender);
}

// The reverse of the list button: it opens the window that CgSelectDefault did not put first, as
// the caption set in LayoutLargeSet says.
void TForm1::F5Click(TObject*) { Item(ListFirst() ? mi::N19 : mi::N20)->Click(); }

void TForm1::PanelButtonMouseMove(TSpeedButton& b, Integer x, Integer y) {
  // Only strictly inside the button.
  if (x <= 0 || y <= 0 || x >= b.Width() || y >= b.Height()) return;
  TViewerControls& c = *controls_;
  const std::string& n = b.Name;
  // Settings 2 and 3 let a panel be drawn in from its parked place; with other values hovering
  // over the neighbouring panel leaves it where it is.
  const bool parkableSystem = Chrome().SystemButton == 2 || Chrome().SystemButton == 3;
  const bool parkableChange = Chrome().ChangeButton == 2 || Chrome().ChangeButton == 3;
  // The top row of the compact set also draws in the system panel; the lower row below moves its
  // own panel only.
  if (n == ctl::SpdBtnReturn || n == ctl::SpdBtnNext) {
    c.PanelBaseChange->SetTop(0);
    if (parkableSystem) c.PanelSystem->SetTop(0);
  } else if (n == ctl::SpdBtnNewReturn || n == ctl::SpdBtnNewNext) {
    c.PanelBaseChange->SetTop(0);
  } else if (n == ctl::SpdBtnMini || n == ctl::SpdBtnMax || n == ctl::SpdBtnClose) {
    c.PanelSystem->SetTop(0);
    if (parkableChange) c.PanelBaseChange->SetTop(0);
  } else if (n == ctl::B1SpdBtn1 || n == ctl::B1SpdBtn2 || n == ctl::B1SpdBtn3 || n == ctl::B1SpdBtn4) {
    // The column does not go to the top edge but back to the height PlaceButtonPanel stored.
    c.PanelBase1->SetTop(Chrome().PanelOffset);
  }
  if (Pointer().ZoomBoxOn) PlaceZoomBox();
}

void TForm1::PanelButtonMouseDown(TSpeedButton& b, TMouseButton mouse) {
  if (mouse != mbRight) return;
  const std::string& n = b.Name;
  // Most right presses are ignored in a slideshow; Base21 is let through.
  if (Slideshow().Running && n != ctl::Base21) return;
  const TPanelState s = PanelStateOf(Document().CurrentName);
  int menu = 0;
  if (n == ctl::B3SpdBtn4) {
    // The submenu follows the caption: flipping with a file, copying without one. Menu 6 is shared
    // with B3SpdBtn5, so its file entries are shown or hidden at every opening.
    menu = s == psFile ? 4 : 6;
    for (TMenuId id : {mi::M5, mi::C3, mi::R2}) Item(id)->SetVisible(s == psFile);
  } else if (n == ctl::B3SpdBtn5 && s == psFile) {
    menu = 6;
    for (TMenuId id : {mi::M5, mi::C3, mi::R2}) Item(id)->SetVisible(true);
  } else if (n == ctl::B1SpdBtn4) {
    // With a file this is the list button (7), without one the move to another display (8);
    // B1SpdBtn3 and B1SpdBtn5 cover the opposite states.
    menu = s == psFile ? 7 : 8;
  } else if (n == ctl::B1SpdBtn5 && s == psFile) {
    menu = 8;
  } else if (n == ctl::Base21) {
    menu = 5;
  } else if (n == ctl::Base22 && s == psFile) {
    menu = 9;
  } else if (n == ctl::B1SpdBtn3 && s == psNoFile) {
    menu = 7;
  } else if (n == ctl::B3SpdBtn3 && s == psNoFile) {
    menu = 4;
  }
  // Zero means this button has no submenu in the present state.
  if (menu == 0) return;
  const QPoint at = QCursor::pos();
  PopupMenu(menu)->Popup(at.x(), at.y());
}
