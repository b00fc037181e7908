#pragma once
// The hand-over to the print manager "ZelkorPM" in the program folder.

#include <string>

std::string PrintManagerPath();
// Starts the print manager on file without waiting for it; false when it could not be started.
bool StartPrintManager(const std::string& file);
