// Before any click handler: the window's hit test (the picture moves the window, the middle button opens
// the list, Ctrl drags the file out), the wheel, and the wheel lock of the viewers or the whole desktop.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScopedValueRollback>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/shell/WheelGrab.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "viewer/form/Unit1.h"
#include "viewer/pointer/MouseRules.h"

namespace {
constexpr const char* kWheelNotice = "マウスホイールは画像を読み込んだ状態で使います";
constexpr const char* kMiddleNotice = "マウスホイール押し込みは画像を読んだ状態で使います。";

// Drops the wheel before it reaches any window of the process while this viewer's own lock holds.
class TWheelFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    if (!Form1) return false;
    const TPointer& p = Form1->Pointer();
    return !p.WheelLockAll && p.WheelRotationLock == 1 && !ShiftStarHeld();
  }
};

// Only a viewer on X11 grabs; the offscreen platform of the tests never touches the display.
bool GrabAvailable() {
  return QGuiApplication::platformName() == "xcb" && TWheelGrab::Instance().Connected();
}
}  // namespace

// ---- Hit test -------------------------------------------------------------------------------------

bool TForm1::IsCursorInLeftHalf(TPoint client) const { return client.X < ClientWidth() / 2; }

Integer TForm1::WMNCHitTest(const TMouseAt& at) {
  if (Pointer().HitTestGuard != 0) return HTNOWHERE;
  const QScopedValueRollback guard(Pointer().HitTestGuard, 1);

  const TPoint client = ScreenToClient(at.Screen);
  const bool windowMode = Chrome().WindowMode == wmoWindow;
  // The window manager owns the border, so no sizing cursor is ever ours to see.
  if (windowMode && Pointer().MouseMoveMode == 1 && scrollBar1_->Visible()) return HTCLIENT;

  if (panelZoom_->Visible()) {
    if (Pointer().ZoomBoxMoved || Item(mi::Zoom1)->Checked()) {
      Pointer().ZoomBoxRefresh = true;
      Pointer().ZoomBoxMoved = false;
      try {
        ShowZoomBox();
      } catch (...) {
        Pointer().ZoomBoxRefresh = false;
        throw;
      }
      Pointer().ZoomBoxRefresh = false;
    } else {
      DrawZoomBox();
    }
  } else if (Item(mi::Zoom1)->Checked()) {
    ShowZoomBox();
  }

  if (at.Shift & ssMiddle) {
    MiddleButtonHeld();
    return HTNOWHERE;
  }
  middleHandled_ = false;

  if (Widget()->isActiveWindow()) HoverButtonPanels(client, true);

  // NumPad 5 as the key events had it when this event came.
  const bool shift = (at.Shift & ssShift) || TrackedKeyHeld(VK_NUMPAD5);
  const bool left = at.Shift & ssLeft, right = at.Shift & ssRight;
  if (!shift && (at.Shift & ssCtrl) && left) {
    const std::string& name = Document().CurrentName;
    if (name != zk::kClipboardName && !name.empty() && FileExists(name)) StartDragOut();
    return HTNOWHERE;
  }
  THitInput in;
  in.WindowMode = windowMode;
  in.ScrollBars = scrollBar1_->Visible();
  in.DragScrollMode = Pointer().MouseMoveMode == 1;
  in.AnyMouseMode = Pointer().RgbPickMode || Pointer().LocateMode || Pointer().RangeMode;
  in.RangeImageOnly = pointer_.RangeImageOnlyMode;
  in.Shift = shift;
  in.Left = left;
  in.Right = right;
  in.Client = client;
  switch (HitAfterPanels(in, View().CaptionDoubleClicked)) {
    case THit::Caption:
      return HTCAPTION;
    case THit::Nowhere:
      return HTNOWHERE;
    default:
      return HTCLIENT;
  }
}

void TForm1::MiddleButtonHeld() {
  // One list per hold: the moves that follow while the button stays down open nothing more.
  if (middleHandled_) return;
  Widget()->setFocus();
  const Integer steps = MiddleButtonWaitSteps(ReadSetting("MouseWheelClickWait"));
  for (Integer i = 0; i < steps; ++i) {
    SleepMs(30);
    if (GetAsyncKeyState(VK_MBUTTON) == 0) return;
  }
  middleHandled_ = true;
  const bool shiftStar = ShiftStarHeld();
  if (Chrome().WelcomeShown) {
    if (!shiftStar) ShowErrorMessage(kMiddleNotice);
    return;
  }
  OpenListWindow(0, shiftStar);
}

// ---- Wheel ----------------------------------------------------------------------------------------

void TForm1::MouseWheel(Integer delta, TShiftState) {
  for (Integer n = delta / WHEEL_DELTA; n != 0; n += n > 0 ? -1 : 1) {
    if (n < 0)
      FormMouseWheelDown();
    else
      FormMouseWheelUp();
  }
}

namespace {
// The common part of both wheel events: true when the notch goes on to WheelDown / WheelUp.
bool WheelEventPasses(TForm1& form) {
  if (form.Commands().LibraryBusy) return false;
  if (form.Chrome().WelcomeShown) {
    if (!form.Pointer().WheelNoticeShown) {
      form.Pointer().WheelNoticeShown = true;
      ShowErrorMessage(kWheelNotice);
    }
    return false;
  }
  ForceForeground(form);
  return true;
}

void Notch(TForm1& form, bool down) {
  if (form.ListWindowOpen()) return;
  const TWheelAction a = WheelNotch(down, ReadSetting("MouseWheelMode"), ReadSetting("WheelZoomDirection"));
  if (a.ZoomStep != 0) {
    form.StepZoom(a.ZoomStep);
    if (form.Chrome().WindowMode == wmoImageOnly) form.MoveSystemPanelToRightEdge();
    return;
  }
  if (form.ScrollBar2()->Visible())
    form.ScrollBar2()->SetPosition(form.ScrollBar2()->Position() + a.BarDelta);
  if (form.PanelZoom()->Visible()) form.DrawZoomBox();
}
}  // namespace

void TForm1::FormMouseWheelDown() {
  if (WheelEventPasses(*this)) WheelDown();
}
void TForm1::FormMouseWheelUp() {
  if (WheelEventPasses(*this)) WheelUp();
}
void TForm1::WheelDown() { Notch(*this, true); }
void TForm1::WheelUp() { Notch(*this, false); }

// ---- Wheel lock -----------------------------------------------------------------------------------

void TForm1::HookApplicationMessages() {
  static TWheelFilter* filter = nullptr;
  InstallKeyStateTracker();
  if (filter || !QCoreApplication::instance()) return;
  filter = new TWheelFilter;
  filter->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

void TForm1::UpdateWheelGrab() {
  if (!GrabAvailable()) return;
  TWheelGrab::Instance().SetLocked(Pointer().WheelLockAll);
}

void TForm1::N51Click(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item) item = Item(mi::N51);
  if (item->Checked()) {
    item->SetChecked(false);
    Pointer().WheelRotationLock = 0;
    Pointer().WheelLockAll = false;
  } else {
    item->SetChecked(true);
    Pointer().WheelRotationLock = 1;
    Pointer().WheelLockAll = ReadSetting("WheelRotationLockAll") == 1;
  }
  WriteIniInteger(zk::kSection, "WheelRotationLock", Pointer().WheelRotationLock);
  UpdateWheelGrab();
}

void TForm1::H4Click(TObject* sender) { N51Click(sender ? sender : Item(mi::H4)); }

void ReleaseWheelGrab() {
  if (GrabAvailable()) TWheelGrab::Instance().SetLocked(false);
}

void StopWheelGrab() {
  if (QGuiApplication::platformName() == "xcb") TWheelGrab::Instance().Shutdown();
}
