/*
 * Turns Qt key and mouse events into virtual-key codes and answers whether a key is down or has
 * been pressed since it was last asked about. A filter on the application object notes presses and
 * releases in a mutex-guarded tracker. KeyHeld asks a caller-supplied source first, then the X
 * server, and uses the tracker's own record only when there is neither. InstallKeyStateTracker
 * needs an existing QGuiApplication; until it has run, the filter notes nothing. KeyStrokeOf works
 * apart from the tracker and describes one key press from its character, its place on the keyboard
 * and its modifiers.
 */
#include "platform/ui/KeyState.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ui/Forms.h"

// Xlib last: its macros would rename Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease
#undef None
#undef Bool
#undef Status

namespace {
// held follows the latest press or release noted for a key; pressed stays set after the release
// until GetAsyncKeyState, ForgetKeyPress or a reset clears it. Both are indexed by the low byte of
// the code. A non-empty source replaces held as the answer, and lock guards all three.
struct TTracker {
  std::mutex lock;
  std::array<bool, 256> held{};
  std::array<bool, 256> pressed{};
  std::function<bool(Word)> source;
};
// The key state belongs to the process, as the system's does: a tools library linked with its own copy
// of this unit finds the viewer's tracker on the shared application object.
constexpr const char* kSharedTrackerProperty = "zelkorKeyStateTracker";
// Until the property is set, each linked copy uses its own static tracker; afterwards every copy
// follows the published pointer. The cast from void* requires all copies to agree on the layout of
// TTracker.
TTracker& Tracker() {
  static TTracker own;
  if (qGuiApp) {
    const QVariant shared = qGuiApp->property(kSharedTrackerProperty);
    if (shared.isValid()) return *static_cast<TTracker*>(shared.value<void*>());
  }
  return own;
}

// Null before the application exists and on a platform other than X11; callers then do without the
// keymap.
Display* XDisplay() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

// The key symbols of a virtual key, for the X server's keymap.
std::vector<KeySym> KeySymsOf(Word vk) {
  // X keeps these symbols consecutive, so an offset is enough: 'C' is 'A' + 2 and gives XK_a + 2,
  // the unshifted "c".
  if (vk >= 'A' && vk <= 'Z') return {static_cast<KeySym>(XK_a + (vk - 'A'))};
  if (vk >= '0' && vk <= '9') return {static_cast<KeySym>(XK_0 + (vk - '0'))};
  // The 24 codes from 0x70 map to F1 to F24, so 0x74 gives XK_F5.
  if (vk >= 0x70 && vk <= 0x87) return {static_cast<KeySym>(XK_F1 + (vk - 0x70))};
  switch (vk) {
    case VK_SHIFT:
      return {XK_Shift_L, XK_Shift_R};
    case VK_CONTROL:
      return {XK_Control_L, XK_Control_R};
    case VK_MENU:
      return {XK_Alt_L, XK_Alt_R};
    case VK_NUMPAD5:
    case VK_CLEAR:
      return {XK_KP_5};
    case 0x08:
      return {XK_BackSpace};
    case 0x09:
      return {XK_Tab};
    case 0x0D:
      return {XK_Return, XK_KP_Enter};
    case 0x1B:
      return {XK_Escape};
    case 0x20:
      return {XK_space};
    case 0x21:
      return {XK_Prior};
    case 0x22:
      return {XK_Next};
    case 0x23:
      return {XK_End};
    case 0x24:
      return {XK_Home};
    case 0x25:
      return {XK_Left};
    case 0x26:
      return {XK_Up};
    case 0x27:
      return {XK_Right};
    case 0x28:
      return {XK_Down};
    case 0x2D:
      return {XK_Insert};
    case 0x2E:
      return {XK_Delete};
    case VK_NUMPAD0 + 1:
      return {XK_KP_1};
    case VK_NUMPAD0 + 2:
      return {XK_KP_2};
    case VK_NUMPAD0 + 3:
      return {XK_KP_3};
    case VK_NUMPAD0 + 4:
      return {XK_KP_4};
    case VK_NUMPAD0 + 6:
      return {XK_KP_6};
    case VK_NUMPAD0 + 7:
      return {XK_KP_7};
    case VK_NUMPAD0 + 8:
      return {XK_KP_8};
    case VK_NUMPAD0 + 9:
      return {XK_KP_9};
    case VK_NUMPAD0:
      return {XK_KP_0};
    default:
      return {};
  }
}

// Asks the X server for the state at this moment, whatever events are still queued. Mouse buttons
// are not part of the keymap, so they are read from the pointer's mask.
bool XHeld(Display* d, Word vk) {
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The query fails when the pointer is on another X screen; that counts as no button down.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    // X numbers the middle button 2 and the right one 3.
    const unsigned bit = vk == VK_LBUTTON ? Button1Mask : vk == VK_RBUTTON ? Button3Mask : Button2Mask;
    return (mask & bit) != 0;
  }
  const std::vector<KeySym> syms = KeySymsOf(vk);
  if (syms.empty()) return false;
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (KeySym s : syms) {
    // Code 0 means the keymap has no key for this symbol. The keymap holds one bit per key code:
    // code 50 is byte 6, bit 2. One held key of a pair, such as either Shift, is enough.
    const KeyCode code = XKeysymToKeycode(d, s);
    if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
  }
  return false;
}

// The NumPad 5 key code of the X server; 0 without one.
unsigned NumPad5Code() {
  Display* d = XDisplay();
  return d ? XKeysymToKeycode(d, XK_KP_5) : 0;
}

class TKeyStateFilter : public QObject {
 protected:
  // Only observes: it returns false in every case, so the event goes on to its receiver.
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Auto-repeat is left out because its releases would mark a key as up while it is still
        // held, and its presses would set pressed again.
        auto* k = static_cast<QKeyEvent*>(e);
        // Key events reach the window and then each widget on the way; count each once.
        if (!watched->isWindowType() || k->isAutoRepeat()) break;
        const Word vk = VirtualKeyOfEvent(k->key(), k->modifiers() & Qt::KeypadModifier, k->nativeScanCode());
        if (vk != 0) NoteKeyEvent(vk, e->type() == QEvent::KeyPress);
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        if (!watched->isWindowType()) break;
        const auto b = static_cast<QMouseEvent*>(e)->button();
        const Word vk = b == Qt::LeftButton     ? VK_LBUTTON
                        : b == Qt::RightButton  ? VK_RBUTTON
                        : b == Qt::MiddleButton ? VK_MBUTTON
                                                : 0;
        // Everything but a release counts as down, a double click included. Buttons other than
        // these three have code 0 and are not noted.
        if (vk != 0) NoteKeyEvent(vk, e->type() != QEvent::MouseButtonRelease);
        break;
      }
      default:
        break;
    }
    return false;
  }
};
}  // namespace

namespace {
// A keypad key as its NumPad code, whether NumLock gives its digit or its navigation meaning.
Word KeypadVirtualKey(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<Word>(VK_NUMPAD0 + (qtKey - Qt::Key_0));
  switch (qtKey) {
    case Qt::Key_Insert:
      return VK_NUMPAD0;
    case Qt::Key_End:
      return VK_NUMPAD0 + 1;
    case Qt::Key_Down:
      return VK_NUMPAD0 + 2;
    case Qt::Key_PageDown:
      return VK_NUMPAD0 + 3;
    case Qt::Key_Left:
      return VK_NUMPAD0 + 4;
    case Qt::Key_Clear:
      return VK_NUMPAD5;
    case Qt::Key_Right:
      return VK_NUMPAD0 + 6;
    case Qt::Key_Home:
      return VK_NUMPAD0 + 7;
    case Qt::Key_Up:
      return VK_NUMPAD0 + 8;
    case Qt::Key_PageUp:
      return VK_NUMPAD0 + 9;
    case Qt::Key_Asterisk:
      return VK_MULTIPLY;
    case Qt::Key_Plus:
      return VK_ADD;
    case Qt::Key_Minus:
      return VK_SUBTRACT;
    case Qt::Key_Period:
    case Qt::Key_Comma:
      return VK_DECIMAL;
    case Qt::Key_Delete:  // "." with NumLock off
      // Unlike the other navigation meanings, this one does not get the keypad's own code: it
      // shares 0x2E with the main Delete key.
      return 0x2E;
    case Qt::Key_Slash:
      return VK_DIVIDE;
    case Qt::Key_Enter:
      return 0x0D;
    default:
      // Zero lets the callers go on to their general lookups.
      return 0;
  }
}

// Punctuation by Qt's key when no X key code is known (the offscreen platform).
Word PunctuationOfQtKey(int qtKey) {
  // The pairs follow a JIS keyboard, where ";" shares its key with "+" and ":" has a key of its
  // own.
  switch (qtKey) {
    case Qt::Key_At:
    case Qt::Key_QuoteLeft:
      return VK_OEM_3;
    case Qt::Key_Colon:
      return VK_OEM_1;
    case Qt::Key_Semicolon:
      return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_Minus:
      return VK_OEM_MINUS;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_BracketLeft:
      return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_yen:
      return VK_OEM_5;
    case Qt::Key_BracketRight:
      return VK_OEM_6;
    case Qt::Key_AsciiCircum:
    case Qt::Key_Apostrophe:
      return VK_OEM_7;
    case Qt::Key_Menu:
      return VK_APPS;
    default:
      return 0;
  }
}
}  // namespace

// Expects the symbol the key gives without Shift. Letters, function keys and the like return 0 and
// are left to the Qt key lookup.
Word VirtualKeyOfKeySym(unsigned long keysym) {
  // A digit key keeps its digit under Shift ("@" or "\"" on 2): the Shift + digit rows poll the digit.
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<Word>('0' + (keysym - XK_0));
  switch (keysym) {
    case XK_at:
    case XK_grave:
      return VK_OEM_3;
    case XK_colon:
      return VK_OEM_1;
    case XK_semicolon:  // the ";" key of a JIS keyboard, "=" of others
    case XK_equal:
      return VK_OEM_PLUS;
    case XK_comma:
      return VK_OEM_COMMA;
    case XK_period:
      return VK_OEM_PERIOD;
    case XK_minus:
      return VK_OEM_MINUS;
    case XK_slash:
      return VK_OEM_2;
    case XK_bracketleft:
      return VK_OEM_4;
    case XK_backslash:
    case XK_yen:
      return VK_OEM_5;
    case XK_bracketright:
      return VK_OEM_6;
    case XK_asciicircum:
    case XK_apostrophe:
      return VK_OEM_7;
    default:
      return 0;
  }
}

// The lookups run from the most specific to the least: the key code of NumPad 5, the keypad, the
// unshifted symbol, Qt's key, then punctuation. numPad5 is read once, on the first call, so the X
// display must be available by then for the code match to work.
Word VirtualKeyOfEvent(int qtKey, bool keypad, unsigned nativeScanCode) {
  static const unsigned numPad5 = NumPad5Code();
  if (numPad5 != 0 && nativeScanCode == numPad5) return VK_NUMPAD5;
  if (keypad && (qtKey == Qt::Key_5 || qtKey == Qt::Key_Clear)) return VK_NUMPAD5;
  // The keypad must be settled here, as the lookups below do not receive the keypad flag and could
  // not tell its 7 from the main 7.
  if (keypad) {
    if (const Word vk = KeypadVirtualKey(qtKey)) return vk;
  }
  // X key codes run from 8 to 255. Group 0, level 0 is the symbol without Shift, so a key keeps
  // one code for press and release even if Shift changes in between: the 2 key gives '2' whether
  // it typed "2" or "@".
  if (Display* d = XDisplay(); d && nativeScanCode > 7 && nativeScanCode < 256) {
    const KeySym unshifted = XkbKeycodeToKeysym(d, static_cast<KeyCode>(nativeScanCode), 0, 0);
    if (const Word vk = VirtualKeyOfKeySym(unshifted)) return vk;
  }
  if (const Word vk = QtKeyToVirtualKey(qtKey)) return vk;
  return PunctuationOfQtKey(qtKey);
}

Word KeyEventVirtualKey(const QKeyEvent& e) {
  return VirtualKeyOfEvent(e.key(), e.modifiers() & Qt::KeypadModifier, e.nativeScanCode());
}

namespace {
// The punctuation the key tables name by its character.
Word CharacterKey(int qtKey) {
  // Narrower than PunctuationOfQtKey: ";" and "-" are absent and so go by their place on the
  // keyboard first. "*" joins ":" because they share a JIS key.
  switch (qtKey) {
    case Qt::Key_AsciiCircum:
      return VK_OEM_7;
    case Qt::Key_At:
      return VK_OEM_3;
    case Qt::Key_yen:
    case Qt::Key_Backslash:
      return VK_OEM_5;
    case Qt::Key_Colon:
    case Qt::Key_Asterisk:
      return VK_OEM_1;
    case Qt::Key_Slash:
      return VK_OEM_2;
    case Qt::Key_BracketLeft:
      return VK_OEM_4;
    case Qt::Key_BracketRight:
      return VK_OEM_6;
    case Qt::Key_Comma:
      return VK_OEM_COMMA;
    case Qt::Key_Period:
      return VK_OEM_PERIOD;
    default:
      return 0;
  }
}

// The code of the key at a place of a JIS keyboard, by XKB key name: the digit row and the punctuation
// keys. found is false for a place the table does not cover (letters, function keys).
Word JisPlaceKey(const std::string& name, bool& found) {
  // Two places give VK_OEM_5. The last two entries are covered but have no code: found becomes
  // true with key 0, which keeps KeyStrokeOf from trying its later lookups.
  static const struct {
    const char* name;
    Word key;
  } places[] = {{"AE01", '1'},
                {"AE02", '2'},
                {"AE03", '3'},
                {"AE04", '4'},
                {"AE05", '5'},
                {"AE06", '6'},
                {"AE07", '7'},
                {"AE08", '8'},
                {"AE09", '9'},
                {"AE10", '0'},
                {"AE11", VK_OEM_MINUS},
                {"AE12", VK_OEM_7},
                {"AE13", VK_OEM_5},
                {"AD11", VK_OEM_3},
                {"AD12", VK_OEM_4},
                {"AC10", VK_OEM_PLUS},
                {"AC11", VK_OEM_1},
                {"BKSL", VK_OEM_6},
                {"AB08", VK_OEM_COMMA},
                {"AB09", VK_OEM_PERIOD},
                {"AB10", VK_OEM_2},
                {"AB11", VK_OEM_5},
                {"TLDE", 0},
                {"LSGT", 0}};
  for (const auto& p : places)
    if (name == p.name) {
      found = true;
      return p.key;
    }
  found = false;
  return 0;
}

// The XKB names of the X server's key codes, read once.
std::string XkbKeyName(Display* d, unsigned keycode) {
  static std::mutex lock;
  static std::vector<std::string> names;
  static bool read = false;
  std::lock_guard g(lock);
  if (!read) {
    // Set before the attempt, so a failed read is not repeated; every name then stays empty and
    // callers fall back on the key symbol.
    read = true;
    if (XkbDescPtr desc = XkbGetMap(d, 0, XkbUseCoreKbd)) {
      if (XkbGetNames(d, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
        // Indexed by key code directly, so the entries below min_key_code exist and stay empty.
        names.resize(static_cast<size_t>(desc->max_key_code) + 1);
        for (unsigned k = desc->min_key_code; k <= desc->max_key_code; ++k) {
          const char* n = desc->names->keys[k].name;
          // A name that fills all four bytes, such as "AE01", has no terminating zero, hence the
          // bounded length.
          names[k].assign(n, strnlen(n, XkbKeyNameLength));
        }
      }
      XkbFreeKeyboard(desc, 0, True);
    }
  }
  return keycode < names.size() ? names[keycode] : std::string();
}
}  // namespace

// Works from its arguments alone, without asking the X server. The keypad comes first, then the
// typed character, then the place, then Qt's key; Key is 0 when nothing matches.
TKeyStroke KeyStrokeOf(int qtKey, bool keypad, bool shift, bool ctrl, bool alt, const std::string& keyName,
                       unsigned long unshiftedKeysym) {
  TKeyStroke s;
  s.Shift = shift;
  s.Ctrl = ctrl;
  s.Alt = alt;
  if (keypad && (qtKey == Qt::Key_5 || qtKey == Qt::Key_Clear)) {
    s.Key = VK_NUMPAD5;
    return s;
  }
  if (keypad) {
    if (const Word vk = KeypadVirtualKey(qtKey)) {
      s.Key = vk;
      return s;
    }
  }
  bool placed = false;
  Word byPlace = keyName.empty() ? 0 : JisPlaceKey(keyName, placed);
  // The symbol is consulted only when the name is empty or not in the table. A symbol without a
  // code leaves placed false, so the Qt key still gets its turn.
  if (!placed && unshiftedKeysym != 0) {
    byPlace = VirtualKeyOfKeySym(unshiftedKeysym);
    placed = byPlace != 0;
  }
  if (const Word byCharacter = CharacterKey(qtKey)) {
    s.Key = byCharacter;
    // Shift only chose the character where the key's own place names another.
    if (placed && byPlace != byCharacter && s.Shift) {
      // With Shift+6 typing "^", AE06 gives '6' but the character gives VK_OEM_7, so the stroke
      // becomes VK_OEM_7 without Shift. With Shift+":" typing "*" on a JIS keyboard, both give
      // VK_OEM_1 and Shift stays.
      s.Shift = false;
      s.ShiftInCharacter = true;
    }
    return s;
  }
  if (placed) {
    s.Key = byPlace;
    return s;
  }
  if (const Word vk = QtKeyToVirtualKey(qtKey)) {
    s.Key = vk;
    return s;
  }
  s.Key = PunctuationOfQtKey(qtKey);
  return s;
}

TKeyStroke KeyStrokeOfEvent(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m = e.modifiers();
  const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier;
  const unsigned code = e.nativeScanCode();
  static const unsigned numPad5 = NumPad5Code();
  // Recognised by key code alone, so it does not matter which Qt key or keypad flag NumLock and
  // Shift produce.
  if (numPad5 != 0 && code == numPad5) return TKeyStroke{VK_NUMPAD5, shift, ctrl, alt, false};
  std::string name;
  unsigned long unshifted = 0;
  // Without an X display or a valid key code both values stay empty, and KeyStrokeOf decides by
  // Qt's key alone.
  if (Display* d = XDisplay(); d && code > 7 && code < 256) {
    name = XkbKeyName(d, code);
    unshifted = XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0);
  }
  return KeyStrokeOf(e.key(), m & Qt::KeypadModifier, shift, ctrl, alt, name, unshifted);
}

void NoteKeyEvent(Word vk, bool down) {
  TTracker& t = Tracker();
  std::lock_guard g(t.lock);
  // The mask keeps any code inside the 256 entries. A release leaves pressed set, so a tap between
  // two polls is still reported.
  t.held[vk & 0xFF] = down;
  if (down) t.pressed[vk & 0xFF] = true;
}

// Clears the noted keys but keeps the source.
void ResetKeyStateTracker() {
  TTracker& t = Tracker();
  std::lock_guard g(t.lock);
  t.held.fill(false);
  t.pressed.fill(false);
}

// An empty function removes the source and brings back the X server or the tracked state.
void SetKeyHeldSource(std::function<bool(Word)> source) {
  TTracker& t = Tracker();
  std::lock_guard g(t.lock);
  t.source = std::move(source);
}

bool KeyHeld(Word vk) {
  TTracker& t = Tracker();
  std::function<bool(Word)> source;
  {
    std::lock_guard g(t.lock);
    // Copied under the lock and called after it is released: the mutex is not recursive, so a
    // source that calls back into these functions would otherwise deadlock.
    source = t.source;
    if (!source && !XDisplay()) return t.held[vk & 0xFF];
  }
  if (source) return source(vk);
  return XHeld(XDisplay(), vk);
}

// Bit 15 says the key is down now, bit 0 that it was pressed since the last call for it. A key
// tapped and released between polls gives 1, then 0; one still held gives 0x8001, then 0x8000. The
// lock's block ends before KeyHeld, which takes the same mutex.
SmallInt GetAsyncKeyState(Word vk) {
  bool pressed = false;
  {
    TTracker& t = Tracker();
    std::lock_guard g(t.lock);
    pressed = t.pressed[vk & 0xFF];
    t.pressed[vk & 0xFF] = false;
  }
  return static_cast<SmallInt>((KeyHeld(vk) ? 0x8000 : 0) | (pressed ? 1 : 0));
}

// Never asks the X server, unlike KeyHeld: without a source it answers from the events handled so
// far, so a release still in the queue does not count yet.
bool TrackedKeyHeld(Word vk) {
  TTracker& t = Tracker();
  std::function<bool(Word)> source;
  {
    std::lock_guard g(t.lock);
    if (!t.source) return t.held[vk & 0xFF];
    source = t.source;
  }
  return source(vk);
}

bool ShiftStarHeld() { return KeyHeld(VK_SHIFT) || KeyHeld(VK_NUMPAD5); }
bool MouseButtonHeld() { return KeyHeld(VK_LBUTTON) || KeyHeld(VK_RBUTTON) || KeyHeld(VK_MBUTTON); }

void InstallKeyStateTracker() {
  static TKeyStateFilter* filter = nullptr;
  // Called before the application exists, it does nothing and can be called again later; after a
  // success, further calls have no effect.
  if (filter || !qGuiApp) return;
  filter = new TKeyStateFilter;
  filter->setParent(qGuiApp);
  qGuiApp->installEventFilter(filter);
  // The first copy to get here publishes its own tracker, with whatever it has noted already. A
  // later copy still installs its filter but writes to that same tracker, where noting an event
  // twice leaves the same state.
  if (!qGuiApp->property(kSharedTrackerProperty).isValid())
    qGuiApp->setProperty(kSharedTrackerProperty, QVariant::fromValue(static_cast<void*>(&Tracker())));
}

// Drops both the pending press and the held mark. As repeats are not noted, a key still physically
// down stays up in the tracker until it is pressed anew; the X server's answer in KeyHeld is
// unaffected.
void ForgetKeyPress(Word vk) {
  TTracker& t = Tracker();
  std::lock_guard g(t.lock);
  t.pressed[vk & 0xFF] = false;
  t.held[vk & 0xFF] = false;
}
