#pragma once
// Small routines of the library's common unit that the list window and the chooser strip share.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

// Brings the viewer window with that handle (process id | 0x40000000), or of that instance number (the
// process id, as "ZelkorNo" carries it), to the front when it exists. Activation goes through the window
// manager; without one, nothing.
void ActivateWindowHandle(Integer handle);
// The viewer process a window handle or an instance number names; 0 for none.
Integer ProcessOfWindowHandle(Integer handle);
// The desktop's folder chooser titled "フォルダを選択してください"; true and the folder path after a
// choice, false after cancel.
bool ChooseFolder(std::string& folder);
// Always the button-face colour.
TColor PanelBackgroundColor();
// Loads the BMP file and places it on the clipboard; the error box "クリップボードに画像が入りません。"
// when that fails.
void CopyBitmapFileToClipboard(const std::string& path);
// number in decimal, padded with zeros to as many digits as total has.
std::string FormatSequenceNumber(Integer number, Integer total);
