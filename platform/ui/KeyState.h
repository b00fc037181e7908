#pragma once
// Keys and mouse buttons by virtual-key code, as the class library's async key state reports them: held
// now (bit 15) and pressed since the last poll of that key (bit 0). Held comes from the X server (the
// keymap and the pointer's button mask) when the application runs on X11; the tracker, fed by the
// application's key and button events, answers otherwise and always records the presses between polls.
// NumPad 5 is recognised by its key code, whatever NumLock makes of it.

#include <functional>
#include <string>

#include "platform/core/Pascal.h"

constexpr Word VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
constexpr Word VK_CLEAR = 0x0C, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
constexpr Word VK_NUMPAD5 = 0x65;
constexpr Word VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
               VK_DIVIDE = 0x6F, VK_APPS = 0x5D;
// Punctuation keys by their place on the keyboard: 0xBA ":" (JIS) or ";", 0xBB, 0xBC ",", 0xBD, 0xBE ".",
// 0xBF "/", 0xC0 "@" (JIS) or "`", 0xDB "[", 0xDC yen or backslash, 0xDD "]", 0xDE "^" (JIS) or "'".
constexpr Word VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
               VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
               VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// Bit 15 (the sign) set while the key is held, bit 0 when it was pressed since the last call for it.
SmallInt GetAsyncKeyState(Word vk);
// Only the held state.
bool KeyHeld(Word vk);
// The held state as the key and button events seen so far have it, not the keyboard's at this moment:
// what was held when the event being handled came (a test's source answers where one is installed).
bool TrackedKeyHeld(Word vk);
// Shift or NumPad 5 held: the viewer's extended Shift.
bool ShiftStarHeld();
// The left, right or middle mouse button held.
bool MouseButtonHeld();

// Feeds the tracker from every key and mouse-button event of the application (idempotent; needs the
// application object). The first tracker installed is the process's: every module's copy of this unit
// (a tools library's too) then reads and clears that one.
void InstallKeyStateTracker();
// What the tracker records for one event (the event filter calls it; tests may too).
void NoteKeyEvent(Word vk, bool down);
// Forgets the key's press since the last poll (and the tracker's held state of it): a press that a
// window consumed is not seen again by whoever polls next.
void ForgetKeyPress(Word vk);
// Forgets every held key and press of the tracker.
void ResetKeyStateTracker();

// Where the held state comes from. Default (nullptr): the X server when there is one, else the tracker.
// Tests install a source of their own.
void SetKeyHeldSource(std::function<bool(Word)> source);

// The virtual-key code of a key event from its Qt key, modifiers and native key code (NumPad 5 by key
// code); 0 when it has none.
Word VirtualKeyOfEvent(int qtKey, bool keypad, unsigned nativeScanCode);
// The same for a digit or punctuation key by the key's unshifted symbol (X keysym), so that a key keeps
// its code whatever Shift makes of it; 0 for a symbol that names none.
Word VirtualKeyOfKeySym(unsigned long keysym);
// The virtual-key code of a key event: keypad keys as NumPad keys whatever NumLock makes of them,
// punctuation by the unshifted symbol of the X key.
class QKeyEvent;
Word KeyEventVirtualKey(const QKeyEvent& e);

// A key-down as the key tables of the viewer and the library windows read it: the code and the event's
// own modifiers. Punctuation that the tables name by its character ("^", "@", "¥", "\", ":", "*", "/",
// "[", "]", ",", ".") is the key of that character on any layout; other punctuation is the key at the
// same place on a JIS keyboard. Where the character alone chose the code (Shift+6 giving "^" on a US
// layout), Shift went into the character and is left out. On the keypad, "." with NumLock off is
// Delete, as the window system reports it.
struct TKeyStroke {
  Word Key = 0;  // 0: a key the tables have no code for
  bool Shift = false, Ctrl = false, Alt = false;
  bool ShiftInCharacter = false;  // Shift was held but only chose the character
};
TKeyStroke KeyStrokeOfEvent(const QKeyEvent& e);
// The same from its parts: Qt's key (the character produced), the modifiers, the XKB name of the
// physical key ("AE12"; empty where unknown) and the key's unshifted X symbol (0 where unknown).
TKeyStroke KeyStrokeOf(int qtKey, bool keypad, bool shift, bool ctrl, bool alt, const std::string& keyName,
                       unsigned long unshiftedKeysym);
