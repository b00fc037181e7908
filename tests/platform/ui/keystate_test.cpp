#include "platform/ui/KeyState.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

namespace {
struct KeyStateTest : ::testing::Test {
  void SetUp() override {
    SetKeyHeldSource(nullptr);
    ResetKeyStateTracker();
  }
  void TearDown() override { ResetKeyStateTracker(); }
};

// The tracker answers while no X server does (the offscreen platform).
TEST_F(KeyStateTest, HeldAndPressedSinceLastPoll) {
  struct Step {
    const char* what;
    int event;  // 1 down, 0 up, -1 none
    SmallInt expected;
  };
  const Step steps[] = {
      {"nothing yet", -1, 0},
      {"pressed: held and pressed", 1, SmallInt(0x8001)},
      {"still held, press already polled", -1, SmallInt(0x8000)},
      {"released", 0, 0},
  };
  for (const Step& s : steps) {
    if (s.event >= 0) NoteKeyEvent(VK_MBUTTON, s.event == 1);
    EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), s.expected) << s.what;
  }
  // A click between two polls is still seen once.
  NoteKeyEvent(VK_MBUTTON, true);
  NoteKeyEvent(VK_MBUTTON, false);
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 1);
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 0);
  // Each key keeps its own press.
  NoteKeyEvent(VK_LBUTTON, true);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  EXPECT_TRUE(KeyHeld(VK_LBUTTON));
}

TEST_F(KeyStateTest, NumPadFiveCountsAsShift) {
  EXPECT_FALSE(ShiftStarHeld());
  NoteKeyEvent(VK_NUMPAD5, true);
  EXPECT_TRUE(ShiftStarHeld());
  NoteKeyEvent(VK_NUMPAD5, false);
  NoteKeyEvent(VK_SHIFT, true);
  EXPECT_TRUE(ShiftStarHeld());
}

TEST_F(KeyStateTest, VirtualKeysOfEvents) {
  struct Case {
    int key;
    bool keypad;
    Word vk;
  };
  const Case cases[] = {
      {Qt::Key_5, true, VK_NUMPAD5},     // NumLock on
      {Qt::Key_Clear, true, VK_NUMPAD5}, // NumLock off
      {Qt::Key_5, false, '5'},
      {Qt::Key_Shift, false, VK_SHIFT},
      {Qt::Key_A, false, 'A'},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfEvent(c.key, c.keypad, 0), c.vk) << c.key;
  // X keysyms of the unshifted key (Latin-1 keysyms are their characters): Shift + 2 of a US keyboard
  // types "@" but stays the digit key; the JIS at-sign key and "`" are VK_OEM_3.
  const std::pair<unsigned long, Word> syms[] = {{'2', '2'}, {'0', '0'}, {'@', VK_OEM_3}, {'`', VK_OEM_3},
                                                 {';', VK_OEM_PLUS}, {'"', 0}};
  for (const auto& [sym, vk] : syms) EXPECT_EQ(VirtualKeyOfKeySym(sym), vk) << sym;
}

TEST_F(KeyStateTest, InstalledSourceAnswersHeld) {
  SetKeyHeldSource([](Word vk) { return vk == VK_SHIFT; });
  EXPECT_TRUE(ShiftStarHeld());
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), SmallInt(0x8000));
  SetKeyHeldSource(nullptr);
  EXPECT_FALSE(ShiftStarHeld());
}
}  // namespace
