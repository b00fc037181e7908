#pragma once
// Message boxes. A hook lets tests and the e2e harness answer a box instead of a person.

#include <functional>
#include <string>
#include <string_view>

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

// The save dialog: never the desktop's own dialog, and no overwrite prompt of its own (callers ask
// themselves). Filter is "description|pattern|description|pattern…"; FilterIndex counts from 1.
class TSaveDialog {
 public:
  std::string Filter, FileName, InitialDir, Title;
  Integer FilterIndex = 1;
  // The user picked another file type while the dialog is open; SetFileNameText replaces the text of the
  // name box meanwhile.
  std::function<void(TSaveDialog&)> OnTypeChange;
  void SetFileNameText(const std::string& text);
  // The name shown in the dialog now (while it is open).
  std::string CurrentFileName() const;
  // True when the user chose a name (FileName and FilterIndex then hold the choice).
  bool Execute();

 private:
  void* open_ = nullptr;  // the live dialog while Execute runs
  std::string proposed_;  // the name last put into the name box, as bytes
};

// Qt's file dialogs hold names as text: a proposed name whose bytes are no text (not UTF-8, control
// characters) is shown with "\x8E" escapes, and stands for its own bytes while the name box still shows
// it. A folder Qt cannot open (its name is not UTF-8) is replaced by the nearest one above it that it can.
std::string DialogNameText(std::string_view name);
std::string ChosenDialogPath(const std::string& selected, const std::string& proposedName);
std::string DialogFolder(std::string folder);

// Replaces the save dialog (nullptr restores it): the hook sees the dialog as Execute starts, may change
// FileName and FilterIndex or call OnTypeChange, and returns what Execute returns.
using TSaveDialogHook = std::function<bool(TSaveDialog&)>;
TSaveDialogHook SetSaveDialogHook(TSaveDialogHook hook);

// The open dialog: never the desktop's own dialog. Filter is "description|pattern;pattern|…" as for the
// save dialog; a description that lists its patterns in parentheses is shown as it stands.
class TOpenDialog {
 public:
  std::string Filter, FileName, InitialDir, Title;
  Integer FilterIndex = 1;
  // True when the user chose an existing file (FileName then holds it).
  bool Execute();
};

// Replaces the open dialog (nullptr restores it): the hook sees the dialog as Execute starts, may set
// FileName, and returns what Execute returns.
using TOpenDialogHook = std::function<bool(TOpenDialog&)>;
TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook);
