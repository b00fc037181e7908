#pragma once
// Clipboard routines of the viewer that need no form.

#include <string>
#include <vector>

#include "platform/core/Pascal.h"
#include "viewer/commands/SavingRules.h"

// A file list (CF_HDROP) that file managers paste; nothing for an empty list.
void PutFilesOnClipboard(const std::vector<std::string>& files);
// The clipboard's bitmap against the size and checksum files of viewer n in folder; all zero when the
// clipboard holds no bitmap.
TClipboardChange DetectClipboardChange(const std::string& folder, Integer n);
