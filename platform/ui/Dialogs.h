#pragma once
// Message boxes. A hook lets tests and the e2e harness answer a box instead of a person.

#include <functional>
#include <string>

#include "platform/core/Pascal.h"

constexpr Cardinal MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
                   MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr Integer IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

struct TMessageBoxCall {
  std::string Text, Caption;
  Cardinal Flags = 0;
};
using TMessageBoxHook = std::function<Integer(const TMessageBoxCall&)>;

// Shows a modal box; a lone CR in the text is a line break. Returns the ID of the button pressed.
Integer MessageBox(const std::string& text, const std::string& caption, Cardinal flags);
// Replaces the box (nullptr restores it); returns the previous hook.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
