// The 500 ms refresh: menus, the wheel lock, the fill-colour preview, the magnifier by key and the
// repaint kept in step with the shared settings. A tick never waits.
#include <QCursor>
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
#include "viewer/Seams.h"
#include "viewer/Unit1/Loading.h"
#include "viewer/Unit1/RefreshRules.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace {
// In screen coordinates; MagnifierByKey converts them to the client area before comparing.
TPoint CursorPosition() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}
}  // namespace

TArrangeFits ArrangeFitsFor(Integer workAreaHeight, Integer unit) {
  // Widened to 64 bits so that 5 * u cannot overflow. An exact fit counts: height 1000 with unit
  // 220 fails five (1100) but allows four (880), three and two.
  const Int64 h = workAreaHeight, u = unit;
  return {h >= 5 * u, h >= 4 * u, h >= 3 * u, h >= 2 * u};
}

TColor ReadWorkColour(const std::string& path) {
  TIniFile ini(path);
  auto channel = [&ini](const char* key) {
    // A missing key reads as 0. Clamping comes before the cast, so 300 becomes 255 and does not
    // wrap to 44.
    return static_cast<Byte>(std::clamp<Integer>(ini.ReadInteger(zk::kSection, key, 0), 0, 255));
  };
  return RGB(channel("FillRectColorWorkR"), channel("FillRectColorWorkG"), channel("FillRectColorWorkB"));
}

// The order of the steps matters: Save1 is first set from the file's state, then only narrowed,
// and its final state is copied to the controls that follow it.
void TForm1::Timer1Timer(TObject*) {
  TViewerState& v = Viewer();
  const bool active = Widget()->isActiveWindow();
  // The wheel lock other viewers may have changed.
  v.WheelRotationLock = ReadIniInteger(zk::kSection, "WheelRotationLock", 0);
  // Another value leaves the check marks as they are.
  if (v.WheelRotationLock == 0 || v.WheelRotationLock == 1)
    for (const char* id : {"N51", "H4"}) Item(id)->SetChecked(v.WheelRotationLock == 1);
  // The setting for all windows counts only while the lock itself is 1.
  v.WheelLockAll = v.WheelRotationLock == 1 && ReadIniInteger(zk::kSection, "WheelRotationLockAll", 0) == 1;
  UpdateWheelGrab();
  if (v.WheelLockAll) RetryWheelGrab();

  // The commands that need the file itself.
  const bool exists = FileExistsLongPath(v.CurrentName);
  for (const char* id : {"Reload1", "C1", "N5", "Print1", "N37"}) Item(id)->SetEnabled(exists);
  // Only files lying directly in the temp folder match; those cannot be overwritten through Save1.
  const bool inTemp = exists && ExtractFilePath(v.CurrentName) == Folders().TempFolder;
  Item("Save1")->SetEnabled(exists && !inTemp);
  Item("N64")->SetEnabled(Item("Save1")->Enabled());

  // This method only switches these off; it does not enable them again when an image arrives.
  if (v.NoImage)
    for (const char* id : {"RGBC1", "Locate1", "Range1", "Zoom1"}) Item(id)->SetEnabled(false);

  // Arranging: only as many per column as fit on the monitor.
  const bool button = KeyHeld(VK_LBUTTON) || KeyHeld(VK_RBUTTON) || KeyHeld(VK_MBUTTON);
  // While a mouse button is down the cursor's monitor decides, otherwise the one the window is on.
  const Integer monitor = button ? MonitorIndexAtCursor() : MonitorNumberOfWindow(*this);
  const Integer h = GetMonitorWorkArea(monitor).Height();
  const Integer unit = v.BtnMode == 0 ? 3 * CloseButtonSize().cy
                                      : v.PanelSystemHeight + ButtonPanelSize().cy;
  const TArrangeFits fits = ArrangeFitsFor(h, unit);
  for (const char* id : {"N510", "N68"}) SetItemEnabled(id, fits.Five);
  for (const char* id : {"N254", "N69"}) SetItemEnabled(id, fits.Four);
  for (const char* id : {"N334", "N70"}) SetItemEnabled(id, fits.Three);
  for (const char* id : {"N504", "N72"}) SetItemEnabled(id, fits.Two);

  // Saving.
  SetItemEnabled("N36", Item("SaveAs1")->Enabled());
  if (v.SlideshowRunning) Item("Save1")->SetEnabled(false);
  // CanSaveFile is asked only when the earlier tests left the command enabled.
  if (Item("Save1")->Enabled() && !CanSaveFile(v.CurrentName)) Item("Save1")->SetEnabled(false);
  const bool save = Item("Save1")->Enabled();
  SetControlEnabled("Base21", save);
  Item("N64")->SetEnabled(save);
  // In image-only mode this button stays enabled even when saving is not possible.
  SetControlEnabled("B1SpdBtn1", v.WindowMode == wmoImageOnly || save);

  if (v.WindowMode == wmoImageOnly && ScrollBar1()->Visible()) ApplyZoom();

  // The colour the fill-colour dialog shows now, on the range frame.
  if (v.FillPreview) {
    // The instance number in the name keeps the previews of several viewers apart. Without the
    // file the frame keeps its last colour.
    const std::string file = Folders().WorkFolder + zk::kWorkColourStem + std::to_string(v.InstanceNumber) + ".ini";
    if (FileExists(file)) {
      // The brush is read, changed and set back so that only its colour differs.
      TBrush brush = shapeR_->Brush();
      brush.Color = ReadWorkColour(file);
      shapeR_->SetBrush(brush);
    }
  }

  if (v.NoImage) {
    if (v.WelcomeShown)
      DrawWelcomeScreen();
    else
      DrawTitleScreen();
  }

  if (active && !v.NoImage) MagnifierByKey();

  // Panels follow the cursor, the mouse mode and Shift (their layout is the panels' own).
  if (active) seam::RefreshButtonPanels(*this);

  // Repainting is left out while an animation, the range or locate mode or the range frame is
  // showing.
  if (!GifAnimationShows() && !v.RangeMode && !v.LocateMode && !ShapeR()->Visible()) Invalidate();
}

// With ZoomBoxShiftKey 1, Shift shows the magnifier while the menu item is off; with 2, Shift
// hides it while the item is on. In either case the cursor test at the end has the last word.
void TForm1::MagnifierByKey() {
  TViewerState& v = Viewer();
  const bool on = Item("Zoom1")->Checked();
  const bool shift = ShiftStarHeld();
  bool byKey = false;
  auto show = [this, &v] {
    // Shown without switching the magnifier on: the on flag stays the menu's.
    const bool wasOn = v.ZoomBoxOn, wasRefresh = v.ZoomBoxRefresh;
    v.ZoomBoxRefresh = !PanelZoom()->Visible() ? false : true;
    ShowZoomBox();
    v.ZoomBoxOn = wasOn;
    v.ZoomBoxRefresh = wasRefresh;
  };
  if (v.ZoomBoxShiftKey == 1 && !GifAnimationShows() && !on) {
    if (shift) {
      byKey = true;
      if (!PanelZoom()->Visible()) show();
    } else {
      HideZoomBox();
    }
  }
  if (!on && !byKey) return;
  if (v.ZoomBoxShiftKey == 2 && shift) {
    HideZoomBox();
    return;
  }
  // Without a display buffer the cursor counts as outside, and the null test has to come first. A
  // box that Shift has just shown is hidden again here if the cursor is outside.
  const TPoint c = ScreenToClient(CursorPosition());
  const bool inside = v.DisplayBuffer && c.X >= 0 && c.Y >= 0 && c.X <= v.DisplayBuffer->Width() &&
                      c.Y <= v.DisplayBuffer->Height();
  if (!inside)
    HideZoomBox();
  else if (!PanelZoom()->Visible())
    show();
}

// Unlike Item, ignores an id that no menu has.
void TForm1::SetItemEnabled(const char* id, bool enabled) {
  if (TMenuItem* item = FindItem(id)) item->SetEnabled(enabled);
}

void TForm1::RetryWheelGrab() {
  if (TWheelGrab::Instance().Connected()) TWheelGrab::Instance().Retry();
}
