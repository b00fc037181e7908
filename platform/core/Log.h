#pragma once
// Logging categories that several layers share. They go to stderr through Qt's message handler and
// are switched with QT_LOGGING_RULES (e.g. "zelkor.load.debug=false"). The user sees the message box
// a failure calls for; the reason behind it goes here.

#include <QLoggingCategory>

// "zelkor.load": why a file did not open (the decoder's exception text, a refused size).
Q_DECLARE_LOGGING_CATEGORY(lcLoad)
