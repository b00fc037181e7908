// The 500 ms refresh: menus, the wheel lock, the fill-colour preview, the magnifier by key and the
// repaint kept in step with the shared settings. A tick never waits.
#include <QCursor>
#include <QScopedValueRollback>
#include <algorithm>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/shell/WheelGrab.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "viewer/chrome/RefreshRules.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
TPoint CursorPosition() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}
}  // namespace

// Each test is a plain multiple of the unit, so a smaller count fits whenever a larger one does.
// With a height of 1040 and a unit of 300, five (1500) and four (1200) fail while three (900) and
// two (600) pass.
TArrangeFits ArrangeFitsFor(Integer workAreaHeight, Integer unit) {
  // Widened to 64 bits so that five times a large unit cannot overflow an Integer.
  const Int64 h = workAreaHeight, u = unit;
  return {h >= 5 * u, h >= 4 * u, h >= 3 * u, h >= 2 * u};
}

// Works through flags that later rules override, so the order of the tests is part of the result.
// A panel that ends up with neither a show nor a hide flag stays at pcKeep, and the caller then
// leaves its visibility alone.
TPanelTick PanelTickFor(const TPanelTickInput& in) {
  TPanelTick t;
  bool n = false, s = false, hideSystem = false;
  if (in.ImageOnly) {
    n = s = true;
    // A SystemButton of 0 hides the system panel in image-only mode, yet the range buttons further
    // down switch it on again, because the show flag is tested before the hide flag.
    if (in.SystemButton == 0) s = false, hideSystem = true;
  } else {
    n = !in.RgbPick && !in.Locate && !in.Range;
  }
  // Clears only the wish to show. It asks for no hiding, so panels already up are kept as they
  // are.
  if (in.Screenshot || in.ImageOnlyRange) n = s = false;
  bool hideNavigation = false;
  if (in.FrameVisible) n = false, hideNavigation = true;
  if (in.NoImage) n = false;
  const bool rangeMode = in.ImageOnly ? in.ImageOnlyRange : in.Range;
  // In a range mode the buttons are up except while a visible frame meets a held left button.
  // Outside it they need a visible frame.
  bool r = rangeMode ? !in.FrameVisible || !in.LeftButtonDown : in.FrameVisible;
  if (in.ShiftStar) r = false;
  // In image-only mode the range buttons sit below the system panel, so that panel must be up and
  // the navigation must make room.
  if (r && in.ImageOnly) s = true, n = false, hideNavigation = true;
  t.Park = in.CursorOutside;
  // Navigation needs a placement from 1 to 3 and a current name. Held Shift turns the show into a
  // hide, whereas a failed test here leaves the panels alone unless a hide was asked for.
  if (n && in.ChangeButton >= 1 && in.ChangeButton <= 3 && in.HasName)
    t.Navigation = in.ShiftStar ? pcHide : pcShow;
  else if (hideNavigation)
    t.Navigation = pcHide;
  if (s)
    t.System = in.ShiftStar ? pcHide : pcShow;
  else if (hideSystem)
    t.System = pcHide;
  t.RangeButtons = r;
  return t;
}

// The edges themselves count as inside. With left 100 and width 800, x from 80 to 900 is inside,
// and 79 or 901 is outside. The sums are done in 64 bits so extreme coordinates cannot overflow.
bool CursorOutsideWindow(TPoint c, Integer left, Integer top, Integer width, Integer height, bool imageOnly) {
  const Int64 x = c.X, y = c.Y;
  return x < Int64{left} - 20 || x > Int64{left} + width || y < Int64{top} - (imageOnly ? 20 : 0) ||
         y > Int64{top} + height;
}

// Mode 0 returns the defaults of the struct untouched. The other set scales with the zoom and
// truncates: at 1.25 the side is 42 (from 42.5) and the font size 12 (from 12.5).
TRangeButtons RangeButtonsFor(Integer btnMode, double btnZoom) {
  TRangeButtons b;
  if (btnMode == 0) return b;
  b.Side = static_cast<Integer>(Trunc(34.0L * btnZoom));
  b.Flat = true;
  b.FontSize = static_cast<Integer>(Trunc(10.0L * btnZoom));
  b.Captions[0] = "開く";
  b.Captions[1] = "コピー";
  b.Captions[2] = "選択\r\n終了";
  return b;
}

TColor ReadWorkColour(const std::string& path) {
  TIniFile ini(path);
  auto channel = [&ini](const char* key) {
    // Clamped before the cast to Byte, so a stored 300 becomes 255 instead of wrapping round to
    // 44.
    return static_cast<Byte>(std::clamp<Integer>(ini.ReadInteger(zk::kSection, key, 0), 0, 255));
  };
  return RGB(channel("FillRectColorWorkR"), channel("FillRectColorWorkG"), channel("FillRectColorWorkB"));
}

// Settings and menu states come first, then the drawing, and last the magnifier and the panels,
// which are touched only while this window is active. The activity is read once, so the whole tick
// works with one answer.
void TForm1::Timer1Timer(TObject*) {
  TDocument& doc = Document();
  const bool active = Widget()->isActiveWindow();
  // The wheel lock other viewers may have changed.
  Pointer().WheelRotationLock = ReadSetting("WheelRotationLock", TSettingReader::MenuChecks);
  // Any value other than 0 or 1 leaves both check marks as they were.
  if (Pointer().WheelRotationLock == 0 || Pointer().WheelRotationLock == 1)
    for (TMenuId id : {mi::N51, mi::H4}) Item(id)->SetChecked(Pointer().WheelRotationLock == 1);
  // The lock for all counts only on top of the plain lock; without that its setting is not even
  // read.
  Pointer().WheelLockAll = Pointer().WheelRotationLock == 1 && ReadSetting("WheelRotationLockAll") == 1;
  UpdateWheelGrab();
  if (Pointer().WheelLockAll) RetryWheelGrab();

  doc.KeepRangePictureInUse();
  // The commands that need the file itself.
  const bool exists = FileExistsLongPath(doc.CurrentName);
  for (TMenuId id : {mi::Reload1, mi::C1, mi::N5, mi::Print1, mi::N37}) Item(id)->SetEnabled(exists);
  // A file lying directly in the temp folder can be reloaded or printed but not saved in place.
  // The paths are compared as exact strings.
  const bool inTemp = exists && ExtractFilePath(doc.CurrentName) == Folders().TempFolder;
  Item(mi::Save1)->SetEnabled(exists && !inTemp);
  Item(mi::N64)->SetEnabled(Item(mi::Save1)->Enabled());

  // Only ever switches these off; the tick does not enable them when an image is there.
  if (doc.NoImage)
    for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1, mi::Zoom1}) Item(id)->SetEnabled(false);

  // Arranging: only as many per column as fit on the monitor.
  const bool button = KeyHeld(VK_LBUTTON) || KeyHeld(VK_RBUTTON) || KeyHeld(VK_MBUTTON);
  // While a mouse button is held the monitor under the cursor decides, otherwise the one the
  // window is on.
  const Integer monitor = button ? MonitorIndexAtCursor() : MonitorNumberOfWindow(*this);
  const Integer h = GetMonitorWorkArea(monitor).Height();
  // The height one viewer needs in a column. In button mode 0 it is three close buttons, so 17 px
  // buttons give 51 and five per column need 255 px.
  const Integer unit =
      Chrome().BtnMode == 0 ? 3 * CloseButtonSize().cy : Chrome().PanelSystemHeight + ButtonPanelSize().cy;
  const TArrangeFits fits = ArrangeFitsFor(h, unit);
  for (TMenuId id : {mi::N510, mi::N68}) SetItemEnabled(id, fits.Five);
  for (TMenuId id : {mi::N254, mi::N69}) SetItemEnabled(id, fits.Four);
  for (TMenuId id : {mi::N334, mi::N70}) SetItemEnabled(id, fits.Three);
  for (TMenuId id : {mi::N504, mi::N72}) SetItemEnabled(id, fits.Two);

  // Saving.
  SetItemEnabled(mi::N36, Item(mi::SaveAs1)->Enabled());
  // Save is narrowed step by step: the file exists outside the temp folder, no slideshow runs, and
  // CanSaveFile agrees. That last check is skipped once Save is off.
  if (Slideshow().Running) Item(mi::Save1)->SetEnabled(false);
  if (Item(mi::Save1)->Enabled() && !CanSaveFile(doc.CurrentName)) Item(mi::Save1)->SetEnabled(false);
  // Read after all the narrowing, so the second menu item and the buttons get the final state and
  // not the early one set above.
  const bool save = Item(mi::Save1)->Enabled();
  SetControlEnabled(ctl::Base21, save);
  Item(mi::N64)->SetEnabled(save);
  SetControlEnabled(ctl::B1SpdBtn1, Chrome().WindowMode == wmoImageOnly || save);

  if (Chrome().WindowMode == wmoImageOnly && ScrollBar1()->Visible()) ApplyZoom();

  // The colour the fill-colour dialog shows now, on the range frame.
  if (Commands().FillPreview) {
    // The instance number is part of the file name, so each viewer previews its own dialog's
    // colour.
    const std::string file =
        Folders().WorkFolder + zk::kWorkColourStem + std::to_string(InstanceNumber()) + ".ini";
    if (FileExists(file)) {
      // The brush is copied, recoloured and set back, which keeps its other properties.
      TBrush brush = shapeR_->Brush();
      brush.Color = ReadWorkColour(file);
      shapeR_->SetBrush(brush);
    }
  }

  // Redrawn on each tick so that the paste button and the clipboard text follow what the clipboard
  // holds.
  if (doc.NoImage) {
    if (Chrome().WelcomeShown)
      DrawWelcomeScreen();
    else
      DrawTitleScreen();
  }

  if (active && !doc.NoImage) MagnifierByKey();

  // Panels follow the cursor, the mouse mode and Shift (their layout is the panels' own).
  if (active) RefreshButtonPanels();

  if (!GifAnimationShows() && !Pointer().RangeMode && !Pointer().LocateMode && !ShapeR()->Visible())
    Invalidate();
}

// With ZoomBoxShiftKey at 1, Shift shows the magnifier while the menu item is off; at 2, Shift
// hides it while the item is on. Whatever remains is shown only with the cursor over the picture.
void TForm1::MagnifierByKey() {
  const bool on = Item(mi::Zoom1)->Checked();
  const bool shift = ShiftStarHeld();
  bool byKey = false;
  auto show = [this] {
    // Shown without switching the magnifier on: the on flag stays the menu's.
    const QScopedValueRollback on(Pointer().ZoomBoxOn);
    // Both callers have just found the panel hidden, so the refresh flag is false during the call
    // and gets its old value back afterwards.
    const QScopedValueRollback refresh(Pointer().ZoomBoxRefresh, PanelZoom()->Visible());
    ShowZoomBox();
  };
  if (Pointer().ZoomBoxShiftKey == 1 && !GifAnimationShows() && !on) {
    if (shift) {
      byKey = true;
      if (!PanelZoom()->Visible() && !Chrome().ScreenshotRunning) show();
    } else {
      HideZoomBox();
    }
  }
  // Neither the menu nor the key wants the magnifier, so the cursor position does not matter.
  if (!on && !byKey) return;
  if (Pointer().ZoomBoxShiftKey == 2 && shift) {
    HideZoomBox();
    return;
  }
  const TPoint c = ScreenToClient(CursorPosition());
  // Without a display buffer the cursor never counts as inside. A magnifier the key has just shown
  // above is therefore hidden again in the same tick.
  const bool inside = View().DisplayBuffer && c.X >= 0 && c.Y >= 0 && c.X <= View().DisplayBuffer->Width() &&
                      c.Y <= View().DisplayBuffer->Height();
  // The screenshot waits with the magnifier hidden: this tick must not bring it back into the picture.
  if (Chrome().ScreenshotRunning) return;
  if (!inside)
    HideZoomBox();
  else if (!PanelZoom()->Visible())
    show();
}

// Collects the state, lets PanelTickFor decide, then applies the answer in a fixed order: hide,
// move, show. Panels are moved before they are shown, so they appear in their place.
void TForm1::RefreshButtonPanels() {
  TViewerControls& c = *controls_;
  TPanelTickInput in;
  in.ImageOnly = Chrome().WindowMode == wmoImageOnly;
  in.RgbPick = Pointer().RgbPickMode;
  in.Locate = Pointer().LocateMode;
  in.Range = Pointer().RangeMode;
  in.ImageOnlyRange = Item(mi::Range2)->Checked();
  in.Screenshot = Chrome().ScreenshotRunning;
  in.FrameVisible = ShapeR()->Visible();
  in.NoImage = Document().NoImage;
  in.HasName = !Document().CurrentName.empty();
  in.LeftButtonDown = KeyHeld(VK_LBUTTON);
  in.ShiftStar = ShiftStarHeld();
  in.CursorOutside = CursorOutsideWindow(CursorPosition(), Left(), Top(), Width(), Height(), in.ImageOnly);
  in.ChangeButton = Chrome().ChangeButton;
  in.SystemButton = Chrome().SystemButton;
  const TPanelTick t = PanelTickFor(in);

  // Mode 1 uses the two panels PanelBase1 and PanelBase2; any other mode has the single
  // PanelBaseChange.
  const bool large = Chrome().BtnMode == 1;
  auto navigation = [&](bool visible) {
    if (large) {
      c.PanelBase1->SetVisible(visible);
      // The save pair belongs to image-only mode.
      if (!visible || in.ImageOnly) c.PanelBase2->SetVisible(visible);
    } else {
      c.PanelBaseChange->SetVisible(visible);
    }
  };
  if (t.System == pcHide) c.PanelSystem->Hide();
  if (t.Navigation == pcHide) {
    navigation(false);
    // The range buttons of image-only mode take the place of both sets.
    if (t.RangeButtons && in.ImageOnly)
      for (TPanel* p : {c.PanelBaseChange.get(), c.PanelBase1.get(), c.PanelBase2.get()}) p->Hide();
  }
  if (t.Park) {
    if (large) {
      PlaceButtonPanel();
      LayoutSaveButtons(Document().CurrentName);
    } else {
      c.PanelBaseChange->SetTop(PlacedTop(Chrome().ChangeButton, c.PanelBaseChange->Height()));
    }
    // The range buttons move the system panel to placement 1, whatever SystemButton says.
    // PanelRangeExit still has its visibility from before this tick here, as it is updated last.
    const bool rangeUp = c.PanelRangeExit->Visible() || in.ImageOnlyRange;
    c.PanelSystem->SetTop(PlacedTop(rangeUp ? 1 : Chrome().SystemButton, c.PanelSystem->Height()));
  }
  if (t.Navigation == pcShow) navigation(true);
  if (t.System == pcShow) c.PanelSystem->Show();
  if (t.RangeButtons)
    LayoutRangeButtons();
  else
    c.PanelRangeExit->Hide();
}

// Called on each tick that wants the range buttons, so size, captions and position follow changes
// of zoom, button set and window width.
void TForm1::LayoutRangeButtons() {
  TViewerControls& c = *controls_;
  const TShape& frame = *ShapeR();
  // A frame of 1 by 1 px is treated as no selection, so opening and copying stay off.
  const bool usable = frame.Visible() && !(frame.Width() == 1 && frame.Height() == 1);
  c.SpdBtnRangeNew->SetEnabled(usable);
  c.SpdBtnRangeCopy->SetEnabled(usable);
  const TRangeButtons b = RangeButtonsFor(Chrome().BtnMode, Chrome().BtnZoom);
  TSpeedButton* buttons[] = {c.SpdBtnRangeNew.get(), c.SpdBtnRangeCopy.get(), c.SpdBtnRangeExit.get()};
  for (int i = 0; i < 3; ++i) {
    buttons[i]->SetCaption(b.Captions[i]);
    buttons[i]->SetFlat(b.Flat);
    buttons[i]->SetFontSize(b.FontSize);
    buttons[i]->SetBounds(i * b.Side, 0, b.Side, b.Side);
  }
  TPanel& panel = *c.PanelRangeExit;
  // Right-aligned in both modes: with a side of 34 the panel is 102 wide, and in a width of 1000
  // it starts at 898. Image-only mode puts it below the system panel.
  const Integer width = 3 * b.Side;
  if (Chrome().WindowMode == wmoImageOnly)
    panel.SetBounds(Width() - width, c.PanelSystem->Height(), width, b.Side);
  else
    panel.SetBounds(ClientWidth() - width, 0, width, b.Side);
  panel.Show();
}

// An id without a menu item is ignored.
void TForm1::SetItemEnabled(TMenuId id, bool enabled) {
  if (TMenuItem* item = FindItem(id)) item->SetEnabled(enabled);
}

void TForm1::RetryWheelGrab() {
  if (TWheelGrab::Instance().Connected()) TWheelGrab::Instance().Retry();
}
