#pragma once
// The rules of the open, drop, reload and undo commands that need no window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/StringList.h"
#include "platform/graphics/Picture.h"

// The open dialog's filter: the filter of all registered formats ("すべて" first, then one entry per
// format), with the JPE and PMD extensions added to the first entry and an entry of their own each.
std::string BuildOpenFilter(const std::vector<TFileFormatEntry>& formats);

// The images a drop brings: a dropped folder gives the files directly in it, a file itself, each only
// when canOpen takes it; a single file is replaced by every openable file of its folder. Unsorted.
std::unique_ptr<TStringList> GetDroppedFiles(const std::vector<std::string>& items,
                                             const std::function<bool(const std::string&)>& canOpen);
// The folder (without the trailing "/") that every entry lies directly in; empty for an empty list or
// when the entries lie in different folders.
std::string GetCommonFolder(const TStringList& list);
