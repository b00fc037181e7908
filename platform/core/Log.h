#pragma once
// Logging categories that several layers share. They go to stderr through Qt's message handler and
// are switched with QT_LOGGING_RULES (e.g. "zelkor.load.debug=false"). The user sees the message box
// a failure calls for; the reason behind it goes here.

#include <QLoggingCategory>
#include <string>

// "zelkor.load": why a file did not open (the decoder's exception text, a refused size).
Q_DECLARE_LOGGING_CATEGORY(lcLoad)
// "zelkor.files": file, stream and ini failures of the platform layer, with the system's reason.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

// Logs the text of a file failure that is about to be raised, and gives it back.
std::string LoggedFileError(std::string text);
