/*
 * Checks how a key press is turned into a viewer command, as pure functions with no window or real
 * keyboard. A context from Ctx, with further flags set on it where a case needs them, goes to
 * ChooseKeyRow, which answers with a table row or with krArrowStage. In that last stage the mode,
 * the zoom and the scroll bar decide the arrow action. The remaining checks feed the arithmetic
 * behind moves and nudges with plain numbers. No state passes from one test to another, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ui/Forms.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menus.h"
#include "viewer/pointer/KeyRules.h"

namespace {
// The numpad digits have consecutive key codes, so NP(7) is VK_NUMPAD7. The cast brings the int
// sum back to Word, which the braced case tables need.
constexpr Word NP(int n) { return static_cast<Word>(VK_NUMPAD0 + n); }

// Sets only the key, the held keys and the mode; everything else keeps the defaults of
// TKeyContext. The pressed key is not added to the held set, so a case that needs it there must
// list it.
TKeyContext Ctx(Word key, std::set<Word> held = {}, Integer mode = akmMoveWindow) {
  TKeyContext c;
  c.Key = key;
  // The set is captured by copy because the function outlives this call; a reference to the
  // parameter would dangle once Ctx returns.
  c.Held = [held](Word vk) { return held.count(vk) > 0; };
  c.CurSorMode = mode;
  return c;
}

// One key can fit several rows, and the flags decide which is taken: NumPad 7 gives 15 in a
// slideshow and 33 outside it. Rows 37, 38 and 40 are covered by the window move test below.
TEST(KeyRows, CombinationsComeInTableOrder) {
  struct Case {
    Word key;
    std::set<Word> held;
    bool slideshow, imageOnly;
    Integer row;
  } cases[] = {
      {'2', {VK_SHIFT}, false, false, 1},
      {'5', {VK_SHIFT}, false, false, 1},
      {'S', {VK_SHIFT, VK_CONTROL}, false, false, 2},
      {VK_HOME, {VK_SHIFT}, false, false, 3},  // mirrors all, never only this image
      {'F', {VK_SHIFT}, false, false, 4},
      {VK_SPACE, {VK_MENU}, false, true, 5},
      {VK_SPACE, {VK_MENU}, false, false, 7},  // window mode: Alt alone
      {VK_RETURN, {VK_MENU}, false, false, 6},
      {VK_F1, {}, false, false, 8},
      {VK_F5, {}, false, false, 9},
      {NP(0), {}, false, false, 10},
      {VK_DECIMAL, {}, false, false, 11},
      {VK_DELETE, {}, false, false, 12},
      {VK_ESCAPE, {VK_SHIFT}, false, false, 13},
      {NP(1), {}, true, false, 14},  // the slideshow's pause wins over fit to screen
      {NP(1), {}, false, false, 27},
      {NP(7), {}, true, false, 15},
      {NP(7), {}, false, false, 33},
      {VK_F12, {}, false, false, 16},
      {VK_TAB, {}, false, false, 17},
      {VK_OEM_PERIOD, {}, false, false, 18},
      {VK_SUBTRACT, {}, false, false, 19},
      {VK_OEM_3, {}, false, false, 20},
      {VK_OEM_5, {}, false, false, 21},
      {'P', {}, false, false, 22},
      {VK_OEM_1, {}, false, false, 23},
      {VK_OEM_2, {}, false, false, 24},
      {VK_F10, {VK_SHIFT}, false, false, 25},
      {VK_APPS, {}, false, false, 25},
      {VK_RETURN, {}, false, false, 26},
      {VK_BACK, {}, false, false, 28},
      {VK_END, {}, false, false, 29},
      {VK_HOME, {}, false, false, 30},
      {VK_OEM_4, {}, false, false, 31},
      {NP(3), {}, false, false, 32},
      {VK_OEM_7, {VK_SHIFT}, false, false, 34},
      {'C', {VK_CONTROL}, true, false, 35},
      {'V', {VK_CONTROL}, false, true, 36},
      {VK_SPACE, {}, false, false, 41},
      {VK_NEXT, {}, false, false, 42},
  };
  for (const auto& c : cases) {
    TKeyContext k = Ctx(c.key, c.held);
    k.SlideshowRunning = c.slideshow;
    k.ImageOnly = c.imageOnly;
    const TKeyChoice r = ChooseKeyRow(k);
    EXPECT_EQ(r.Row, c.row) << "key " << c.key;
    // A key that finds its row here is reported as not consumed, unlike one that ends in the arrow
    // stage of this mode.
    EXPECT_FALSE(r.Consumed) << "key " << c.key;
  }
  // F12 during a slideshow and a Ctrl key in window mode reach the arrow stage and end there.
  TKeyContext k = Ctx(VK_F12);
  // Without the slideshow the same key is row 16 in the table above.
  k.SlideshowRunning = true;
  EXPECT_EQ(ChooseKeyRow(k).Row, krArrowStage);
  EXPECT_EQ(ChooseKeyRow(Ctx('V', {VK_CONTROL})).Row, krArrowStage);
  EXPECT_TRUE(ChooseKeyRow(Ctx('V', {VK_CONTROL})).Consumed);
  // Home with NumPad 5: not the mirror of all (Shift alone) and not this image's (no Shift*).
  EXPECT_EQ(ChooseKeyRow(Ctx(VK_HOME, {VK_NUMPAD5})).Row, krArrowStage);
  // Shift* is Shift or NumPad 5.
  EXPECT_TRUE(ChooseKeyRow(Ctx(VK_ESCAPE, {VK_NUMPAD5})).ShiftStar);
  EXPECT_FALSE(ChooseKeyRow(Ctx(VK_ESCAPE)).ShiftStar);
}

TEST(KeyRows, AListWindowTakesEveryKey) {
  TKeyContext k = Ctx(VK_ESCAPE);
  k.ListWindowOpen = true;
  // Row 0 means that no row was chosen, and the key stays unconsumed.
  EXPECT_EQ(ChooseKeyRow(k).Row, 0);
  EXPECT_FALSE(ChooseKeyRow(k).Consumed);
}

TEST(KeyRows, WindowMovesInModeFourAndByNumPad) {
  // A braced list in a range for needs a single element type, so the letters are cast to match the
  // VK_ constants.
  for (Word key : {Word('W'), Word('A'), Word('S'), Word('D'), VK_UP, VK_LEFT, VK_DOWN, VK_RIGHT}) {
    const TKeyChoice r = ChooseKeyRow(Ctx(key));
    EXPECT_EQ(r.Row, 40) << key;
  }
  EXPECT_EQ(ChooseKeyRow(Ctx(NP(8))).Row, 38);
  const std::set<Word> upLeft = {VK_UP, VK_LEFT};
  auto held = [&upLeft](Word vk) { return upLeft.count(vk) > 0; };
  // The second argument is the step in pixels. Up takes it from y and Left from x, and both apply
  // at once, giving a diagonal move.
  EXPECT_EQ(ArrowMoveDelta(held, 9), TPoint(-9, -9));
  EXPECT_EQ(ArrowMoveDelta([](Word vk) { return vk == 'D'; }, 1), TPoint(1, 0));
  EXPECT_EQ(ArrowMoveDelta([](Word vk) { return vk == 'S'; }, 9), TPoint(0, 9));
  // NumPad 2 is down and NumPad 6 is right, so a step of 9 gives (9, 9).
  EXPECT_EQ(NumPadMoveDelta([](Word vk) { return vk == NP(2) || vk == NP(6); }, 9), TPoint(9, 9));
  // Mode 4 with a frame shown but a button held: the window moves.
  TKeyContext k = Ctx('D');
  k.RangeFrameVisible = true;
  EXPECT_EQ(ChooseKeyRow(k).Row, 37);
  // Nothing is in the held set here, so the direction comes from the pressed key itself. In the
  // last case below, Right comes from the held set and beats the pressed Up.
  EXPECT_EQ(ChooseKeyRow(k).Nudge, ndRight);
  k.MouseButtonHeld = true;
  EXPECT_EQ(ChooseKeyRow(k).Row, 40);
  // Later directions win: Up and Right held together nudge right.
  TKeyContext both = Ctx(VK_UP, {VK_RIGHT});
  both.RangeFrameVisible = true;
  EXPECT_EQ(ChooseKeyRow(both).Nudge, ndRight);
}

TEST(KeyRows, TheArrowStageByMode) {
  struct Case {
    Word key;
    std::set<Word> held;
    Integer mode, zoom;
    TArrowAction action;
    // The zoom to jump to, 0 when the action is not Preset. The jump goes to the next preset
    // strictly beyond the current zoom: Left from 200 or from 151 gives 150, Right from 3 gives 4.
    // At the ends, 4 and 800, there is no further preset and the action is None.
    Integer preset;
    bool consumed;
  } cases[] = {
      {'A', {}, akmBrowseZoom, 100, TArrowAction::Previous, 0, true},
      {'D', {VK_SHIFT}, akmBrowseZoom, 100, TArrowAction::Next, 0, true},
      {VK_UP, {}, akmBrowseZoom, 100, TArrowAction::ZoomOut, 0, true},
      {VK_DOWN, {}, akmRotateZoom, 100, TArrowAction::ZoomIn, 0, true},
      {VK_RIGHT, {}, akmRotateZoom, 100, TArrowAction::Rotate90, 0, true},
      {VK_LEFT, {}, akmBrowseRotate, 100, TArrowAction::Rotate270, 0, true},
      {VK_DOWN, {}, akmBrowseRotate, 100, TArrowAction::Next, 0, true},
      {VK_LEFT, {}, akmZoomPreset, 5, TArrowAction::Preset, 4, true},
      {VK_LEFT, {}, akmZoomPreset, 151, TArrowAction::Preset, 150, true},
      {VK_LEFT, {}, akmZoomPreset, 200, TArrowAction::Preset, 150, true},
      {VK_LEFT, {}, akmZoomPreset, 4, TArrowAction::None, 0, true},
      {VK_RIGHT, {}, akmZoomPreset, 3, TArrowAction::Preset, 4, true},
      {VK_RIGHT, {}, akmZoomPreset, 100, TArrowAction::Preset, 150, true},
      {VK_RIGHT, {}, akmZoomPreset, 800, TArrowAction::None, 0, true},
      {VK_DOWN, {}, akmZoomPreset, 800, TArrowAction::None, 0, true},
      {VK_UP, {}, akmZoomPreset, 800, TArrowAction::ZoomOut, 0, true},
      {'B', {}, akmZoomPreset, 100, TArrowAction::None, 0, true},
      {VK_LEFT, {}, 7, 100, TArrowAction::None, 0, true},  // no function, still consumed
      {'B', {}, akmMoveWindow, 100, TArrowAction::None, 0, true},
  };
  for (const auto& c : cases) {
    // The row is checked with the default zoom, since reaching the arrow stage must not depend on
    // it; action and preset are checked with the zoom of the case.
    const TKeyChoice r = ChooseKeyRow(Ctx(c.key, c.held, c.mode));
    EXPECT_EQ(r.Row, krArrowStage) << c.key << " mode " << c.mode << " zoom " << c.zoom;
    TKeyContext k = Ctx(c.key, c.held, c.mode);
    k.Zoom = c.zoom;
    const TKeyChoice z = ChooseKeyRow(k);
    EXPECT_EQ(z.Arrow, c.action) << c.key << " mode " << c.mode << " zoom " << c.zoom;
    EXPECT_EQ(z.PresetZoom, c.preset) << c.key << " mode " << c.mode << " zoom " << c.zoom;
    EXPECT_EQ(z.Consumed, c.consumed);
  }
  // Mode 1 scrolls only while the vertical bar shows; other keys then go on.
  TKeyContext k = Ctx(VK_LEFT, {}, akmScroll);
  EXPECT_EQ(ChooseKeyRow(k).Arrow, TArrowAction::None);
  k.VerticalBarShown = true;
  EXPECT_EQ(ChooseKeyRow(k).Arrow, TArrowAction::ScrollLeft);
  k.Key = 'B';
  EXPECT_FALSE(ChooseKeyRow(k).Consumed);
  // Shift does not keep an arrow from this stage; it is only reported beside the action.
  EXPECT_TRUE(ChooseKeyRow(Ctx(VK_LEFT, {VK_SHIFT}, akmBrowseZoom)).ShiftStar);
}

// Corners are numbered 0 top left, 1 bottom left, 2 top right, 3 bottom right. A nudge moves just
// the side of that corner lying in the given direction; the last two arguments are the client's
// width and height.
TEST(RangeNudge, TheNearestCornerMovesOnePixel) {
  const TRect frame(10, 10, 30, 30);  // 20 x 20
  EXPECT_EQ(NearestFrameCorner(frame, {29, 29}), 3);
  EXPECT_EQ(NearestFrameCorner(frame, {11, 11}), 0);
  EXPECT_EQ(NearestFrameCorner(frame, {11, 29}), 1);
  EXPECT_EQ(NearestFrameCorner(frame, {29, 11}), 2);
  EXPECT_EQ(NearestFrameCorner(frame, {20, 20}), 3);  // no corner strictly nearest
  EXPECT_EQ(NudgeFrame(frame, 3, ndRight, 100, 100), TRect(10, 10, 31, 30));
  EXPECT_EQ(NudgeFrame(frame, 3, ndDown, 100, 100), TRect(10, 10, 30, 31));
  EXPECT_EQ(NudgeFrame(frame, 3, ndRight, 30, 100), frame);  // at the client's edge
  EXPECT_EQ(NudgeFrame(frame, 0, ndLeft, 100, 100), TRect(9, 10, 30, 30));
  EXPECT_EQ(NudgeFrame(frame, 0, ndUp, 100, 100), TRect(10, 9, 30, 30));
  // The left side is already at 0, so the frame comes back unchanged rather than going negative.
  EXPECT_EQ(NudgeFrame(TRect(0, 0, 20, 20), 0, ndLeft, 100, 100), TRect(0, 0, 20, 20));
  const TRect narrow(10, 10, 12, 12);  // 2 x 2
  // Each of these three nudges would push a side inward and leave 1 pixel of width or height, so
  // the frame stays as it is.
  EXPECT_EQ(NudgeFrame(narrow, 2, ndLeft, 100, 100), narrow);
  EXPECT_EQ(NudgeFrame(narrow, 0, ndRight, 100, 100), narrow);
  EXPECT_EQ(NudgeFrame(narrow, 1, ndUp, 100, 100), narrow);
}

TEST(RangeNudge, PointDistance) {
  // Coinciding points give 1, not 0.
  EXPECT_EQ(PointDistance({0, 0}, {0, 0}), 1);
  EXPECT_EQ(PointDistance({0, 0}, {10, 0}), 10);
  EXPECT_EQ(PointDistance({3, 4}, {0, 0}), 5);
  // The result is a whole number: the square root of 2, about 1.41, becomes 1.
  EXPECT_EQ(PointDistance({0, 0}, {1, 1}), 1);
}
}  // namespace
