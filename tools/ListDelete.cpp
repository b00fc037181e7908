#include "tools/ListWindows.h"

// Seam until the delete confirmation dialog is built: every delete is answered "no", so nothing is
// ever deleted without a confirmation.
bool ConfirmListedFileDelete(const std::string&, Integer) { return false; }
