#pragma once
// The rules of the list hand-over that need no window.

#include <string>
#include <vector>

#include "platform/core/Pascal.h"

// The modes of OpenListWindow that open a window.
inline constexpr Integer kListModeFileList = 4, kListModeChooser = 5;

// Mode 0 by the setting and the key: with "CgSelectDefault" 0 the file list when Shift (or NumPad 5) is
// held, else the chooser; with any other value the other way round. Other modes stay.
Integer ResolveListMode(Integer mode, Integer cgSelectDefault, bool shiftHeld);
// History lines as written: a line with a line break becomes empty, so no later entry shifts.
std::vector<std::string> HistoryLinesSafe(const std::vector<std::string>& lines);
