#include "tools/ListWindows.h"

bool ConfirmListedFileDelete(const std::string&, Integer) { return false; }
