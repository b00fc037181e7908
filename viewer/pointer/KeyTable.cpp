// The keyboard command table: every key-down of the window after the menu shortcuts.
#include <QCursor>
#include <algorithm>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/multiviewer/MultiViewer.h"
#include "viewer/pointer/KeyRules.h"
#include "viewer/view/Rendering.h"

namespace {
// Each key-down is turned into one row of the key table and that row is carried out, mostly by
// clicking the menu item that does the work. CMChildKey gathers the key, its modifiers and the
// window's state into a TKeyContext, ChooseKeyRow picks the row, and RunKeyRow runs it, passing
// arrow keys to RunArrowAction and Ctrl keys to CtrlKeyOfImageOnlyMode. ChildKey stands in front:
// while modeSwitchDepth_ is above zero it queues keys, and RunKeysHeldBackBySwitch later replays
// them in order of arrival.
constexpr const char* kNoFileToRead = "読込みファイルが存在しません。";
constexpr const char* kNoFileToReload = "再読み込みファイルが存在しません。";
constexpr const char* kSelectNeedsImage = "画像選択は画像を読んだ状態で使います。";
// A browse step longer than about one key-repeat interval lets repeats of a held key pile up.
constexpr DWORD kSlowBrowseMs = 30;
const char* const kLayoutNames[] = {"ランダム", "1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};

bool Held(Word vk) { return KeyHeld(vk); }

// An id that FindItem has no item for is passed over in silence, so a row may name an item that
// the menu does not hold.
void ClickItem(TForm1& f, TMenuId id) {
  if (TMenuItem* item = f.FindItem(id)) item->Click();
}

TPoint CursorClientPos(TForm1& f) {
  const QPoint p = QCursor::pos();
  return f.ScreenToClient(TPoint(p.x(), p.y()));
}
}  // namespace

// While a mode switch is under way the key is stored with its own shift state and reported as
// handled, with key set to 0. Otherwise it goes straight to CMChildKey.
bool TForm1::ChildKey(Word& key, TShiftState shift, unsigned) {
  if (modeSwitchDepth_ > 0) {
    keysHeldBackBySwitch_.emplace_back(key, shift);
    key = 0;
    return true;
  }
  return CMChildKey(key, shift);
}

void TForm1::RunKeysHeldBackBySwitch() {
  // The depth is tested again on every pass, because a replayed key can itself start a switch; the
  // rest of the queue then has to wait.
  while (modeSwitchDepth_ == 0 && !keysHeldBackBySwitch_.empty()) {
    auto [key, shift] = keysHeldBackBySwitch_.front();
    // The entry is copied and erased before it runs. A replayed Space calls this method again from
    // RunKeyRow, and an entry still in the queue would run twice.
    keysHeldBackBySwitch_.erase(keysHeldBackBySwitch_.begin());
    // Repeats of a held key piled up meanwhile: they would go on acting after the key is let go.
    if (shift & ssAutoRepeat) continue;
    // A key that no row consumed goes on to FormKeyDown.
    if (!CMChildKey(key, shift) && key != 0) FormKeyDown(key, shift);
  }
}

// RunKeyRow is called whatever Consumed says; Consumed only decides the return value, so a row can
// act and still let the key travel on.
bool TForm1::CMChildKey(Word& key, TShiftState shift) {
  TKeyContext c;
  c.Key = key;
  // The modifiers are the key's own, and NumPad 5 is as the key events had it when this key came: a
  // key handled late (the viewer was busy) must not take the modifiers of a later moment.
  c.Held = [shift](Word vk) {
    if (vk == VK_SHIFT) return (shift & ssShift) != 0;
    if (vk == VK_CONTROL) return (shift & ssCtrl) != 0;
    if (vk == VK_MENU) return (shift & ssAlt) != 0;
    if (vk == VK_NUMPAD5) return TrackedKeyHeld(VK_NUMPAD5);
    return Held(vk);
  };
  c.ShiftInCharacter = (shift & ssShiftInCharacter) != 0;
  c.ListWindowOpen = ListWindowOpen();
  // With a list window open the method leaves before it reads any setting and before a row can
  // run.
  if (c.ListWindowOpen) return false;
  c.CurSorMode = ReadSetting("CurSorMode");
  c.SlideshowRunning = Slideshow().Running;
  c.ImageOnly = Chrome().WindowMode == wmoImageOnly;
  c.RangeFrameVisible = ShapeR()->Visible();
  c.MouseButtonHeld = Held(VK_LBUTTON) || Held(VK_RBUTTON) || Held(VK_MBUTTON);
  c.VerticalBarShown = ScrollBar2()->Visible();
  c.Zoom = View().ZoomPercent;
  const TKeyChoice choice = ChooseKeyRow(c);
  RunKeyRow(choice, c);
  return choice.Consumed;
}

// The row's number decides everything here; k.ShiftStar picks the second meaning that many rows
// have. Rows without a case, krNone among them, do nothing.
void TForm1::RunKeyRow(const TKeyChoice& k, const TKeyContext& c) {
  TSlideshowState& s = Slideshow().State;
  const bool shiftStar = k.ShiftStar;
  // The message's own key counts as held even if it was let go before the message was handled.
  // Without this a late Shift+2 would find no digit down and fall through to N510.
  auto held = [&c](Word vk) { return vk == c.Key || c.Held(vk); };
  auto wait = [this](DWORD ms) { SleepMs(ms); };
  switch (k.Row) {
    case krShiftDigit:
      // The digits are tested in the order 2, 3, 4, so with two of them down the first in that
      // order wins.
      ClickItem(*this, held('2') ? mi::N504 : held('3') ? mi::N334 : held('4') ? mi::N254 : mi::N510);
      return;
    case krCtrlShiftS:
      ClickItem(*this, mi::N64);
      return;
    case krShiftHome:
      ClickItem(*this, mi::N63);
      return;
    case krShiftF:
      ClickItem(*this, mi::N62);
      return;
    case krAltSpace:
      ShowWindowMenu(*this, TPoint(Left(), Top()));
      return;
    case krAltEnter:
      if (FileExistsLongPath(Document().CurrentName))
        ClickItem(*this, mi::N37);
      else
        ShowErrorMessage(kNoFileToRead);
      return;
    case krAlt:
      return;
    case krF1:
      ClickItem(*this, mi::H2);
      return;
    case krF5:
      if (FileExistsLongPath(Document().CurrentName)) {
        // A missing file gives a message, but a disabled Reload1 item is passed over without one.
        if (Item(mi::Reload1)->Enabled()) Item(mi::Reload1)->Click();
      } else {
        ShowErrorMessage(kNoFileToReload);
      }
      return;
    case krInsert:
      if (shiftStar)
        ClickItem(*this, mi::N18);
      else
        SetWindowState(wsMinimized);
      wait(1000);
      return;
    case krDecimal:
    case krEscape:
      if (shiftStar)
        ClickItem(*this, mi::N54);
      else
        Close();
      return;
    case krDelete:
      ClickItem(*this, mi::D1);
      return;
    case krSlideshowSpace:
      // With AlwaysStop set, Space only restarts the slide timer: no button click and no notice.
      if (s.AlwaysStop) {
        RestartSlideTimer();
        return;
      }
      SpdBtnReturnClick(controls_->SpdBtnReturn.get());
      // The click comes first because s refers to the live state: the text and the waiting time
      // then follow the TimerState that the click left behind.
      ShowNoticeLarge(s.TimerState == 9 ? "一時停止" : "一時停止 解除");
      wait(s.TimerState == 9 ? 1200 : 1000);
      HideNotice();
      return;
    case krSlideshowM:
      SpdBtnNextClick(controls_->SpdBtnNext.get());
      // Layout is read after the click, so the notice names the new layout. The clamp keeps the
      // index inside the nine names: a value of 12 would show the last one, "3x4".
      ShowNoticeLarge(std::string("表示 ") + kLayoutNames[std::clamp<Integer>(s.Layout, 0, 8)]);
      wait(1000);
      HideNotice();
      return;
    case krF12:
      ClickItem(*this, mi::S1);
      return;
    case krTab:
      SwitchToNextViewer(shiftStar);
      return;
    case krPlus:
    case krMinus: {
      const bool next = k.Row == krPlus;
      // During a slideshow plus and minus change the interval; otherwise they browse, provided the
      // F1 item is enabled.
      if (Slideshow().Running) {
        if (next)
          SpdBtnNewNextClick(controls_->SpdBtnNewNext.get());
        else
          SpdBtnNewReturnClick(controls_->SpdBtnNewReturn.get());
        // Whole seconds by integer division: an interval of 2500 ms is shown as 2.
        ShowNoticeLarge(std::string(next ? "+1秒" : "-1秒") + "/現在" + std::to_string(s.IntervalMs / 1000) +
                        "秒");
        wait(1200);
        HideNotice();
      } else if (Item(mi::F1)->Enabled()) {
        wait(shiftStar ? 600 : 100);
        // The first argument is the direction, 2 for next and 1 for previous, as in
        // RunArrowAction.
        OpenNeighbourImage(next ? 2 : 1, shiftStar ? 1 : 0);
      }
      return;
    }
    case krAtMark:
      ClickItem(*this, mi::Zoom1);
      return;
    case krYen:
      ClickItem(*this, mi::N23);
      return;
    case krP:
      ClickItem(*this, mi::StableDiffusion1);
      return;
    case krMultiply:
      if (shiftStar)
        ClickItem(*this, mi::N21);
      else
        MoveToNextMonitor(*this);
      return;
    case krDivide:
      // The welcome screen blocks only the plain key; with Shift or NumPad 5 the list opens there
      // too.
      if (Chrome().WelcomeShown && !shiftStar)
        ShowErrorMessage(kSelectNeedsImage);
      else
        OpenListWindow(0, shiftStar);
      return;
    case krApps:
      ShowShellMenu(1);
      return;
    case krEnter:
      ShowViewerMenu(1);
      return;
    case krNumPad1:
      if (shiftStar)
        ClickItem(*this, mi::N15);
      else
        ToggleFitScreen();
      return;
    case krBackspace:
      ToggleFitScreen();
      return;
    case krEnd:
      ClickItem(*this, mi::N15);
      return;
    case krHome:
      ClickItem(*this, mi::H1);
      return;
    case krNumPad9:
      StepZoom(-1);
      return;
    case krNumPad3:
      StepZoom(1);
      return;
    case krNumPad7:
      // Only NumPad 5 turns this key into H1. Shift alone still rotates, unlike krCaret, which
      // accepts either.
      if (held(VK_NUMPAD5))
        ClickItem(*this, mi::H1);
      else
        RotateImage(90);
      return;
    case krCaret:
      if (shiftStar)
        ClickItem(*this, mi::H1);
      else
        RotateImage(90);
      return;
    case krSlideshowCtrl:
      if (c.Key == 'C') CopyImageOrRange(0, 0);
      if (c.Key == 'S') ClickItem(*this, mi::N35);
      return;
    case krImageOnlyCtrl:
      if (!Slideshow().Running) CtrlKeyOfImageOnlyMode(c.Key);
      return;
    case krRangeNudge: {
      TShape& frame = *ShapeR();
      // The right and bottom edges are left plus width and top plus height, as NudgeFrame expects.
      // A frame at 10 with width 65 has Right 75; its right edge moved one pixel outward gives 76,
      // so a width of 66.
      const TRect r(frame.Left(), frame.Top(), frame.Left() + frame.Width(), frame.Top() + frame.Height());
      // The corner is chosen anew for each key-down from where the cursor is now, so moving the
      // mouse between two presses can change which corner moves.
      const TRect n = NudgeFrame(r, NearestFrameCorner(r, CursorClientPos(*this)), k.Nudge, ClientWidth(),
                                 ClientHeight());
      frame.SetBounds(n.Left, n.Top, n.Width(), n.Height());
      ShowRangeInfo();
      return;
    }
    case krNumPadMove: {
      const TPoint d = NumPadMoveDelta(
          held, held(VK_NUMPAD5) ? Pointer().WindowCursorMoveShift : Pointer().WindowCursorMove);
      SetBounds(Left() + d.X, Top() + d.Y, Width(), Height());
      return;
    }
    case krArrowMoveWindow: {
      // Shift selects the other step here as well, whereas krNumPadMove looks at NumPad 5 alone.
      const bool fine = held(VK_SHIFT) || held(VK_NUMPAD5);
      const TPoint d =
          ArrowMoveDelta(held, fine ? Pointer().WindowCursorMoveShift : Pointer().WindowCursorMove);
      SetBounds(Left() + d.X, Top() + d.Y, Width(), Height());
      return;
    }
    case krSpace:
      if (shiftStar) {
        ClickItem(*this, mi::N15);
        return;
      }
      {
        // The braces end the life of switching before the calls below them.
        // RunKeysHeldBackBySwitch does nothing while modeSwitchDepth_ is above zero, so the replay
        // has to stay outside this block.
        const TModeSwitchKeys switching(*this);
        SetWindowMode(Chrome().WindowMode == wmoImageOnly ? 0 : 1);
        Application()->ProcessMessages();
        wait(300);
      }
      // A held key repeats faster than the window switches: the switching ends when it is let go.
      DiscardPendingRepeats(VK_SPACE);
      RunKeysHeldBackBySwitch();
      return;
    case krPageUpDown:
      StepZoom(c.Key == VK_PRIOR ? -1 : 1);
      return;
    case krArrowStage:
      RunArrowAction(k, c);
      return;
    default:
      return;
  }
}

void TForm1::RunArrowAction(const TKeyChoice& k, const TKeyContext& c) {
  switch (k.Arrow) {
    case TArrowAction::Previous:
    case TArrowAction::Next:
      // Returning instead of breaking also skips the caption update at the end of the method.
      if (!Item(mi::F1)->Enabled()) return;
      if (k.ShiftStar) {
        SleepMs(600);
        OpenNeighbourImage(k.Arrow == TArrowAction::Previous ? 1 : 2, 1);
      } else {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps: a start of
        // 0xFFFFFFF0 and an end of 0x20 give 48 ms, which is over the limit.
        const DWORD start = timeGetTime();
        OpenNeighbourImage(k.Arrow == TArrowAction::Previous ? 1 : 2, 0);
        // Repeats of a held key that came while the image loaded would each open one more image after
        // the key is let go.
        if (timeGetTime() - start > kSlowBrowseMs) DiscardPendingRepeats(c.Key);
      }
      break;
    case TArrowAction::ZoomOut:
      StepZoom(-1);
      break;
    case TArrowAction::ZoomIn:
      StepZoom(1);
      break;
    case TArrowAction::Preset:
      // An id of 0 means that no menu item belongs to this zoom, and the key then does nothing.
      if (TMenuId id = PresetZoomItem(k.PresetZoom)) Item(id)->Click();
      break;
    case TArrowAction::ScrollLeft:
    case TArrowAction::ScrollRight: {
      TScrollBar& bar = *ScrollBar1();
      bar.SetPosition(bar.Position() + (k.Arrow == TArrowAction::ScrollLeft ? -1 : 1) * bar.SmallChange());
      break;
    }
    case TArrowAction::ScrollUp:
    case TArrowAction::ScrollDown: {
      TScrollBar& bar = *ScrollBar2();
      bar.SetPosition(bar.Position() + (k.Arrow == TArrowAction::ScrollUp ? -1 : 1) * bar.SmallChange());
      break;
    }
    case TArrowAction::Rotate90:
      RotateImage(90);
      break;
    case TArrowAction::Rotate270:
      RotateImage(270);
      break;
    case TArrowAction::None:
      break;
  }
  // This runs after the action, so the caption shows the zoom just reached. It tests k.Key and not
  // c.Key, so that letters rewritten as arrows count too.
  if (c.CurSorMode == akmZoomPreset && (k.Key == VK_LEFT || k.Key == VK_RIGHT))
    Item(mi::N18001)->SetCaption(std::to_string(View().ZoomPercent) + "%");
}

// The keys of the switch work while an animation shows; P and S come after the check for it and do
// not.
void TForm1::CtrlKeyOfImageOnlyMode(Word key) {
  switch (key) {
    case 'C':
      ClickItem(*this, mi::Copy1);
      return;
    case 'V':
      PasteFromClipboard();
      return;
    case 'N':
      ClickItem(*this, mi::N40);
      return;
    case 'O':
      ClickItem(*this, mi::Open1);
      return;
    case 'F':
      if (FileExistsLongPath(Document().CurrentName)) ClickItem(*this, mi::F4);
      return;
    default:
      break;
  }
  if (GifAnimationShows()) return;
  if (key == 'P') {
    PrintWithManager();
  } else if (key == 'S') {
    // A clipboard image is sent to the save dialog whatever CtrlSMode says.
    if (Document().CurrentName == zk::kClipboardName) {
      SaveAsDialog(0, 0);
      return;
    }
    // Any value other than 0 counts as 1. Mode 0 asks for a name and needs a non-empty
    // CurrentName; mode 1 overwrites and needs the file to exist. If the condition fails, nothing
    // is saved.
    const Integer mode = ReadSetting("CtrlSMode") == 0 ? 0 : 1;
    if (mode == 0 && !Document().CurrentName.empty())
      SaveAsDialog(0, 0);
    else if (mode == 1 && FileExistsLongPath(Document().CurrentName))
      OverwriteSave();
  }
}

void TForm1::SwitchToNextViewer(bool previous) {
  // This window registers itself before the list is read, so that its own handle can be found
  // there as the starting point.
  RegisterWindowHandle(*this);
  const std::vector<std::string> lines = WindowListLines();
  const Integer n = static_cast<Integer>(lines.size());
  if (n < 2) return;
  Integer i = -1;
  const std::string own = std::to_string(Handle());
  for (Integer j = 0; j < n; ++j)
    if (lines[static_cast<size_t>(j)] == own) {
      i = j;
      break;
    }
  // The list is a ring. With three windows, next from index 2 goes to 0 and previous from 0 goes
  // to 2. If the own handle is not found, i stays -1, and next takes the first line and previous
  // the last.
  const Integer target = previous ? (i <= 0 ? n - 1 : i - 1) : (i + 1 >= n ? 0 : i + 1);
  SendToWindow(*this, StrToIntDef(lines[static_cast<size_t>(target)], 0), vcShow, "画像を表示");
  AppDeactivate(nullptr);
}
