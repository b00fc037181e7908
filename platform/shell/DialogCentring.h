#pragma once
// Every standard dialog of the process (message boxes, file, colour, input and progress dialogs, and
// any dialog with the property "zkStandardDialog") opens centred on a monitor: the one under the cursor
// while a mouse button is held (the command came from a click there), else the main window's.

#include <functional>

#include "platform/core/Types.h"

// windowMonitor gives the main window's monitor index when a dialog shows.
void InstallDialogCentring(std::function<Integer()> windowMonitor);
void RemoveDialogCentring();
// The top-left corner that centres a w x h dialog on the monitor's rectangle.
TPoint CentredTopLeft(const TRect& monitor, Integer width, Integer height);
// Whether a mouse button is held now; tests replace it (nullptr restores the real state).
void SetMouseButtonsHeldSource(std::function<bool()> source);
