/*
 * Defines the shared categories; failure text is logged unquoted, then returned unchanged.
 */
#include "platform/core/Log.h"

Q_LOGGING_CATEGORY(lcLoad, "zelkor.load")
Q_LOGGING_CATEGORY(lcFiles, "zelkor.files")

std::string LoggedFileError(std::string text) {
  qCWarning(lcFiles).noquote() << QString::fromStdString(text);
  return text;
}
