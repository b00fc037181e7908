/*
 * Turns a key press and the keys held with it into one row of the key table, leaving it to the
 * caller to carry the choice out. ChooseKeyRow tries the combinations first, then the nudge of a
 * visible range frame, the number pad moves, W, A, S, D as arrows, window moves, Space and the
 * page keys, and finally the arrow stage, which depends on the cursor key mode. The first match
 * wins, so the order of the tests is part of the behaviour. The remaining functions calculate
 * frame corners, resized frames and move distances from their arguments.
 */
#include "viewer/pointer/KeyRules.h"

#include <cmath>

#include "platform/ui/Forms.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menus.h"
#include "viewer/view/Rendering.h"

namespace {
constexpr Word VK_NUMPAD(int n) { return static_cast<Word>(VK_NUMPAD0 + n); }

// Relies on the four arrow codes being consecutive: left, up, right, down.
bool IsArrow(Word k) { return k >= VK_LEFT && k <= VK_DOWN; }

// A later test overwrites an earlier one, so exactly one direction results: Up and Right held
// together give ndRight, never a diagonal.
TNudgeDirection NudgeDirectionOf(const std::function<bool(Word)>& held) {
  TNudgeDirection d = ndNone;
  if (held(VK_UP) || held(VK_NUMPAD(8)) || held('W')) d = ndUp;
  if (held(VK_DOWN) || held(VK_NUMPAD(2)) || held('S')) d = ndDown;
  if (held(VK_LEFT) || held(VK_NUMPAD(4)) || held('A')) d = ndLeft;
  if (held(VK_RIGHT) || held(VK_NUMPAD(6)) || held('D')) d = ndRight;
  return d;
}

// The row of a combination, krNone when none holds.
TKeyRow CombinationRow(const TKeyContext& c, bool shiftStar) {
  const auto& held = c.Held;
  const bool shift = held(VK_SHIFT), ctrl = held(VK_CONTROL), alt = held(VK_MENU);
  // The digits by their keys: Shift + 2 arranges even where it types "@".
  if ((shift || c.ShiftInCharacter) && (held('2') || held('3') || held('4') || held('5')))
    return krShiftDigit;
  // Combinations with Shift stand before the single keys, since a test such as the one for Home
  // would also hold while Shift is down.
  if (shift && ctrl && held('S')) return krCtrlShiftS;
  if (shift && held(VK_HOME)) return krShiftHome;
  if (shift && held('F')) return krShiftF;
  if (alt && held(VK_SPACE) && c.ImageOnly) return krAltSpace;
  if (alt && held(VK_RETURN)) return krAltEnter;
  // Takes every Alt press not matched above, including Alt + Space outside image-only mode. None
  // of the rows below therefore has to test for Alt.
  if (alt) return krAlt;
  if (held(VK_F1)) return krF1;
  if (held(VK_F5)) return krF5;
  if (held(VK_INSERT) || held(VK_NUMPAD(0))) return krInsert;
  if (held(VK_DECIMAL)) return krDecimal;
  if (held(VK_DELETE)) return krDelete;
  if (held(VK_ESCAPE)) return krEscape;
  // During a slideshow number pad 1 acts as Space and 7 as M; otherwise they fall through to their
  // own rows further down.
  if ((held(VK_SPACE) || held(VK_NUMPAD(1))) && c.SlideshowRunning) return krSlideshowSpace;
  if ((held('M') || held(VK_NUMPAD(7))) && c.SlideshowRunning) return krSlideshowM;
  if (held(VK_F12) && !c.SlideshowRunning) return krF12;
  if (held(VK_TAB)) return krTab;
  if (held(VK_ADD) || held(VK_OEM_PERIOD)) return krPlus;
  if (held(VK_SUBTRACT) || held(VK_OEM_COMMA)) return krMinus;
  if (held(VK_OEM_3)) return krAtMark;
  if (held(VK_OEM_5)) return krYen;
  // Ctrl + P is left out here and can still reach the Ctrl rows at the end.
  if (held('P') && !ctrl) return krP;
  if (held(VK_MULTIPLY) || held(VK_OEM_1)) return krMultiply;
  if (held(VK_DIVIDE) || held(VK_OEM_2)) return krDivide;
  if (held(VK_APPS) || (shift && held(VK_F10))) return krApps;
  if (held(VK_RETURN)) return krEnter;
  if (held(VK_NUMPAD(1))) return krNumPad1;
  if (held(VK_BACK)) return krBackspace;
  // With number pad 5 held, End and Home do not match here; Shift + Home was already taken above.
  if (held(VK_END) && !shiftStar) return krEnd;
  if (held(VK_HOME) && !shiftStar) return krHome;
  if (held(VK_NUMPAD(9)) || held(VK_OEM_4)) return krNumPad9;
  if (held(VK_NUMPAD(3)) || held(VK_OEM_6)) return krNumPad3;
  if (held(VK_NUMPAD(7))) return krNumPad7;
  if (held(VK_OEM_7)) return krCaret;
  // Ctrl on its own is tested last, so Ctrl with a key listed above gives that key's row: Ctrl +
  // F5 is krF5.
  if (ctrl && c.SlideshowRunning) return krSlideshowCtrl;
  if (ctrl && c.ImageOnly) return krImageOnlyCtrl;
  return krNone;
}

void ArrowStage(const TKeyContext& c, TKeyChoice& r) {
  r.Row = krArrowStage;
  // The key counts as consumed from the start, even where no action follows; only the scroll mode
  // takes that back, for a key that is no arrow.
  r.Consumed = true;
  const Word k = r.Key;
  const bool up = k == VK_UP, down = k == VK_DOWN, left = k == VK_LEFT, right = k == VK_RIGHT;
  switch (c.CurSorMode) {
    // In this switch a return ends the choice, while a break leads on to the zooming by Up and
    // Down after it.
    case akmBrowseZoom:
      if (left || right) {
        r.Arrow = left ? TArrowAction::Previous : TArrowAction::Next;
        return;
      }
      break;
    case akmBrowseRotate:
      if (up || down) r.Arrow = up ? TArrowAction::Previous : TArrowAction::Next;
      if (left || right) r.Arrow = right ? TArrowAction::Rotate90 : TArrowAction::Rotate270;
      return;
    case akmRotateZoom:
      if (left || right) {
        r.Arrow = right ? TArrowAction::Rotate90 : TArrowAction::Rotate270;
        return;
      }
      break;
    case akmZoomPreset:
      if (left || right) {
        const Integer preset = NextPresetZoom(c.Zoom, right ? 1 : -1);
        // An unchanged value means there is no further preset in that direction; the key is
        // consumed without an action.
        if (preset != c.Zoom) {
          r.Arrow = TArrowAction::Preset;
          r.PresetZoom = preset;
        }
        return;
      }
      break;
    case akmScroll:
      // Without a vertical bar the arrows do nothing here, sideways ones included, and stay
      // consumed.
      if (!c.VerticalBarShown) return;
      if (left) r.Arrow = TArrowAction::ScrollLeft;
      if (right) r.Arrow = TArrowAction::ScrollRight;
      if (up) r.Arrow = TArrowAction::ScrollUp;
      if (down) r.Arrow = TArrowAction::ScrollDown;
      if (r.Arrow == TArrowAction::None) r.Consumed = false;
      return;
    default:
      return;  // mode 4 and unknown modes: nothing, but the key stays consumed
  }
  // Modes 0, 2 and 3: Up and Down zoom by one step.
  if (up) r.Arrow = TArrowAction::ZoomOut;
  // Zooming in stops at 800, the same upper limit ClampArrangeZoom uses; Up has no limit at this
  // point.
  if (down && c.Zoom < 800) r.Arrow = TArrowAction::ZoomIn;
}
}  // namespace

TKeyChoice ChooseKeyRow(const TKeyContext& c) {
  TKeyChoice r;
  r.Key = c.Key;
  // While the list window is open the result carries only the key, with no row chosen here.
  if (c.ListWindowOpen) return r;
  // The pressed key counts as held even if the key state does not report it or no Held function
  // was given. CombinationRow gets this version through the copied context, so it need not look at
  // Key.
  const std::function<bool(Word)> held = [&c](Word vk) { return vk == c.Key || (c.Held && c.Held(vk)); };
  TKeyContext ctx = c;
  ctx.Held = held;
  r.ShiftStar = held(VK_SHIFT) || held(VK_NUMPAD5);
  // The combinations first, then the keys on their own.
  if (const TKeyRow row = CombinationRow(ctx, r.ShiftStar)) {
    r.Row = row;
    return r;
  }
  // The range frame nudge and the window moves.
  if (c.RangeFrameVisible && !c.MouseButtonHeld) {
    r.Nudge = NudgeDirectionOf(held);
    if (r.Nudge != ndNone) {
      r.Row = krRangeNudge;
      return r;
    }
  }
  // Looks at the pressed key alone, not at held ones. With a visible frame and no mouse button
  // down these keys have already become a nudge.
  if (c.Key == VK_NUMPAD(2) || c.Key == VK_NUMPAD(4) || c.Key == VK_NUMPAD(6) || c.Key == VK_NUMPAD(8)) {
    r.Row = krNumPadMove;
    return r;
  }
  // Comes after the combinations and the nudge, which test the letters themselves; from here on
  // only r.Key is to be used, as c.Key still holds the letter.
  switch (c.Key) {  // W, A, S, D stand for the arrows
    case 'W':
      r.Key = VK_UP;
      break;
    case 'S':
      r.Key = VK_DOWN;
      break;
    case 'A':
      r.Key = VK_LEFT;
      break;
    case 'D':
      r.Key = VK_RIGHT;
      break;
    default:
      break;
  }
  if (c.CurSorMode == akmMoveWindow && IsArrow(r.Key)) {
    r.Row = krArrowMoveWindow;
    return r;
  }
  if (r.Key == VK_SPACE) {
    r.Row = krSpace;
    return r;
  }
  if (r.Key == VK_PRIOR || r.Key == VK_NEXT) {
    r.Row = krPageUpDown;
    return r;
  }
  // Everything left over ends here, including keys that are no arrows.
  ArrowStage(ctx, r);
  return r;
}

// Squares are formed as exp(2 ln v), and since ln 0 is undefined a difference of 0 counts as 1.
// Two equal points are thus 1 apart (the root of 2, truncated), and differences of 3 and 0 give
// the root of 10, truncated to 3.
Integer PointDistance(TPoint a, TPoint b) {
  auto square = [](Integer d) -> Extended {
    const Extended v = d == 0 ? 1 : d;
    return std::exp(2 * std::log(v));
  };
  const Integer dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
  return static_cast<Integer>(Trunc(std::sqrt(square(dx) + square(dy))));
}

Integer NearestFrameCorner(const TRect& f, TPoint cursor) {
  // The index is the corner number NudgeFrame expects: 0 top left, 1 bottom left, 2 top right, 3
  // bottom right.
  const TPoint corners[4] = {{f.Left, f.Top}, {f.Left, f.Bottom}, {f.Right, f.Top}, {f.Right, f.Bottom}};
  Integer d[4];
  for (int i = 0; i < 4; ++i) d[i] = PointDistance(cursor, corners[i]);
  // A corner is chosen only if it is strictly nearer than all others. A tie for the nearest place,
  // such as a cursor in the exact centre, therefore gives 3.
  for (int i = 0; i < 3; ++i) {
    bool strictly = true;
    for (int j = 0; j < 4; ++j)
      if (j != i && d[j] <= d[i]) strictly = false;
    if (strictly) return i;
  }
  return 3;
}

// Moves one edge at the given corner by one pixel and leaves the opposite edge where it is. For a
// frame from 10,10 to 50,50, ndUp at corner 0 gives top 9 and height 41, with the bottom still at
// 50; at corner 3 it gives height 39 and bottom 49.
TRect NudgeFrame(const TRect& frame, Integer corner, TNudgeDirection direction, Integer clientWidth,
                 Integer clientHeight) {
  Integer left = frame.Left, top = frame.Top, width = frame.Width(), height = frame.Height();
  const bool topEdge = corner == 0 || corner == 2, leftEdge = corner == 0 || corner == 1;
  switch (direction) {
    case ndUp:
      if (topEdge) {
        // The comma joins both changes under the one condition; the height must change with the
        // top, or the bottom edge would move too.
        if (top > 0) --top, ++height;
      } else if (height > 2) {
        --height;
      }
      break;
    case ndDown:
      if (topEdge) {
        // Shrinking stops at a size of 2, and growing stops at the border of the client area.
        if (height > 2) ++top, --height;
      } else if (top + height < clientHeight) {
        ++height;
      }
      break;
    case ndLeft:
      if (leftEdge) {
        if (left > 0) --left, ++width;
      } else if (width > 2) {
        --width;
      }
      break;
    case ndRight:
      if (leftEdge) {
        if (width > 2) ++left, --width;
      } else if (left + width < clientWidth) {
        ++width;
      }
      break;
    default:
      break;
  }
  return {left, top, left + width, top + height};
}

// Held keys add up, unlike in NudgeDirectionOf: 8 and 6 with step 10 give -10 down and 10 right, a
// diagonal move, while 8 and 2 cancel out.
TPoint NumPadMoveDelta(const std::function<bool(Word)>& held, Integer step) {
  TPoint d;
  if (held(VK_NUMPAD(8))) d.Y -= step;
  if (held(VK_NUMPAD(2))) d.Y += step;
  if (held(VK_NUMPAD(4))) d.X -= step;
  if (held(VK_NUMPAD(6))) d.X += step;
  return d;
}

// An arrow and its letter held together count as one step, because they share one test.
TPoint ArrowMoveDelta(const std::function<bool(Word)>& held, Integer step) {
  TPoint d;
  if (held(VK_UP) || held('W')) d.Y -= step;
  if (held(VK_DOWN) || held('S')) d.Y += step;
  if (held(VK_LEFT) || held('A')) d.X -= step;
  if (held(VK_RIGHT) || held('D')) d.X += step;
  return d;
}
