/*
 * Checks the key state that polling code sees and the translation of Qt and X key data into
 * virtual keys. Noted key events feed a tracker shared by the whole process, and polls read it; an
 * installed source can answer instead whether a key is held. The translation tests use no tracker
 * state: they pass key values straight in and compare the result with a table.
 */
#include "platform/ui/KeyState.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

namespace {
struct KeyStateTest : ::testing::Test {
  // The source and the tracker outlive a single test, so both are cleared here; otherwise a key
  // left down by one test would appear held in the next.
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
  // The rows run in order on one key and build on each other. The top bit says the key is held and
  // the lowest that it was pressed since the last poll. Each poll uses up the lowest bit, so
  // 0x8001 is followed by 0x8000 while the key stays down.
  const Step steps[] = {
      {"nothing yet", -1, 0},
      {"pressed: held and pressed", 1, SmallInt(0x8001)},
      {"still held, press already polled", -1, SmallInt(0x8000)},
      {"released", 0, 0},
  };
  for (const Step& s : steps) {
    // A row with -1 polls again without any new event.
    if (s.event >= 0) NoteKeyEvent(VK_MBUTTON, s.event == 1);
    EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), s.expected) << s.what;
  }
  // A click between two polls is still seen once.
  NoteKeyEvent(VK_MBUTTON, true);
  // The release clears the held bit but not the unpolled press, so the first poll returns 1 and
  // the second 0.
  NoteKeyEvent(VK_MBUTTON, false);
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 1);
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 0);
  // Each key keeps its own press.
  NoteKeyEvent(VK_LBUTTON, true);
  // Polling one key must neither report nor use up the press of another.
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  EXPECT_TRUE(KeyHeld(VK_LBUTTON));
}

TEST_F(KeyStateTest, NumPadFiveCountsAsShift) {
  EXPECT_FALSE(ShiftStarHeld());
  NoteKeyEvent(VK_NUMPAD5, true);
  EXPECT_TRUE(ShiftStarHeld());
  // Released first, so that the last check rests on Shift alone.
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
  // The keypad flag decides for the digit 5: with it the key is numpad 5, without it the ordinary
  // digit key.
  const Case cases[] = {
      {Qt::Key_5, true, VK_NUMPAD5},      // NumLock on
      {Qt::Key_Clear, true, VK_NUMPAD5},  // NumLock off
      {Qt::Key_5, false, '5'},           {Qt::Key_Shift, false, VK_SHIFT}, {Qt::Key_A, false, 'A'},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfEvent(c.key, c.keypad, 0), c.vk) << c.key;
  // X keysyms of the unshifted key (Latin-1 keysyms are their characters): Shift + 2 of a US keyboard
  // types "@" but stays the digit key; the JIS at-sign key and "`" are VK_OEM_3.
  const std::pair<unsigned long, Word> syms[] = {{'2', '2'},      {'0', '0'},         {'@', VK_OEM_3},
                                                 {'`', VK_OEM_3}, {';', VK_OEM_PLUS}, {'"', 0}};
  // An expected 0 means that the symbol has no virtual key.
  for (const auto& [sym, vk] : syms) EXPECT_EQ(VirtualKeyOfKeySym(sym), vk) << sym;
}

// The typed character picks the key where it can, otherwise the key's place on a JIS keyboard
// does. Shift is dropped when the character leads to another key than the unshifted symbol: US
// Shift+6 types "^", which is VK_OEM_7 and not the 6 key. JIS Shift+"^" types "~", but both belong
// to VK_OEM_7, so Shift stays.
TEST_F(KeyStateTest, KeysByTheirCharacterElseByTheirJisPlace) {
  struct Case {
    const char* what;
    int key;
    bool keypad, shift;
    const char* place;        // XKB key name; "" unknown
    unsigned long unshifted;  // the key's unshifted symbol; 0 unknown
    Word vk;
    bool shiftKept;
  };
  // With no X key known there is no unshifted symbol to compare with, so Shift stays even for "^".
  // The key left of 1 gives no virtual key here, although the symbol "`" alone maps to VK_OEM_3.
  const Case cases[] = {
      {"US Shift+6 types ^", Qt::Key_AsciiCircum, false, true, "AE06", '6', VK_OEM_7, false},
      {"JIS ^", Qt::Key_AsciiCircum, false, false, "AE12", '^', VK_OEM_7, false},
      {"JIS Shift+^ types ~", Qt::Key_AsciiTilde, false, true, "AE12", '^', VK_OEM_7, true},
      {"US Shift+; types :", Qt::Key_Colon, false, true, "AC10", ';', VK_OEM_1, false},
      {"JIS :", Qt::Key_Colon, false, false, "AC11", ':', VK_OEM_1, false},
      {"JIS Shift+: types *", Qt::Key_Asterisk, false, true, "AC11", ':', VK_OEM_1, true},
      {"US Shift+8 types *", Qt::Key_Asterisk, false, true, "AE08", '8', VK_OEM_1, false},
      {"US Shift+2 types @", Qt::Key_At, false, true, "AE02", '2', VK_OEM_3, false},
      {"JIS @", Qt::Key_At, false, false, "AD11", '@', VK_OEM_3, false},
      {"US ' at JIS :", Qt::Key_Apostrophe, false, false, "AC11", '\'', VK_OEM_1, false},
      {"US = at JIS ^", Qt::Key_Equal, false, false, "AE12", '=', VK_OEM_7, false},
      {"US ` at JIS hankaku", Qt::Key_QuoteLeft, false, false, "TLDE", '`', 0, false},
      {"JIS yen", Qt::Key_yen, false, false, "AE13", 0xA5, VK_OEM_5, false},
      {"JIS ro key types \\", Qt::Key_Backslash, false, false, "AB11", '\\', VK_OEM_5, false},
      {"Shift+/ types ?", Qt::Key_Question, false, true, "AB10", '/', VK_OEM_2, true},
      {"US Shift+3 types #", Qt::Key_NumberSign, false, true, "AE03", '3', '3', true},
      {"a letter", Qt::Key_A, false, true, "AC01", 'a', 'A', true},
      {"keypad . with NumLock off", Qt::Key_Delete, true, false, "KPDL", 0xFF9F, 0x2E, false},
      {"keypad . with NumLock on", Qt::Key_Period, true, false, "KPDL", 0xFFAE, VK_DECIMAL, false},
      {"no X key: ^ by its character", Qt::Key_AsciiCircum, false, true, "", 0, VK_OEM_7, true},
      {"no X key: ] by its character", Qt::Key_BracketRight, false, false, "", 0, VK_OEM_6, false},
  };
  for (const Case& c : cases) {
    const TKeyStroke s = KeyStrokeOf(c.key, c.keypad, c.shift, false, false, c.place, c.unshifted);
    EXPECT_EQ(s.Key, c.vk) << c.what;
    EXPECT_EQ(s.Shift, c.shiftKept) << c.what;
    // Marks a Shift that was held but went into making the character, so a caller can still tell
    // it from no Shift at all.
    EXPECT_EQ(s.ShiftInCharacter, c.shift && !c.shiftKept) << c.what;
  }
}

TEST_F(KeyStateTest, TrackedStateIsWhatTheEventsSaid) {
  NoteKeyEvent(VK_NUMPAD5, true);
  EXPECT_TRUE(TrackedKeyHeld(VK_NUMPAD5));
  NoteKeyEvent(VK_NUMPAD5, false);
  EXPECT_FALSE(TrackedKeyHeld(VK_NUMPAD5));
}

// No key event is noted here, so "held" can only come from the source. As no press was recorded
// either, the poll gives 0x8000 and not 0x8001.
TEST_F(KeyStateTest, InstalledSourceAnswersHeld) {
  SetKeyHeldSource([](Word vk) { return vk == VK_SHIFT; });
  EXPECT_TRUE(ShiftStarHeld());
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), SmallInt(0x8000));
  // Without a source the tracker answers again, and it has seen no key go down.
  SetKeyHeldSource(nullptr);
  EXPECT_FALSE(ShiftStarHeld());
}
}  // namespace
