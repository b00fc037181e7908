#pragma once
// Monitors and work areas in one fixed order: the primary monitor first, then the others in the order
// the system lists them.

#include <vector>

#include "platform/core/Types.h"

struct TMonitor {
  Integer MonitorNum = 0;
  bool Primary = false;
  TRect BoundsRect;
  TRect WorkareaRect;
  Integer Left() const { return BoundsRect.Left; }
  Integer Top() const { return BoundsRect.Top; }
  Integer Width() const { return BoundsRect.Width(); }
  Integer Height() const { return BoundsRect.Height(); }
};

std::vector<TMonitor> Monitors();
Integer MonitorCount();
// The monitor containing the point, else the nearest one (the primary when there is none).
TMonitor MonitorFromPoint(TPoint p);

class TForm;
// The number of the monitor that shows most of the window (the nearest when none does; 0 without
// monitors).
Integer MonitorNumberOfWindow(const TForm& form);
// The first monitor strictly containing the point (its edges excluded), else 0.
Integer MonitorIndexAt(const std::vector<TMonitor>& monitors, TPoint p);
// MonitorIndexAt for the mouse cursor's position.
Integer MonitorIndexAtCursor();
// The work area of monitor index; the empty rectangle (0, 0, 0, 0) for an index out of range.
TRect GetMonitorWorkArea(Integer index);

// Brings the form's window to the front: restored when minimised, shown, raised and activated. On X11
// the activation goes through the window manager (_NET_ACTIVE_WINDOW with source "pager"), which
// focus-stealing prevention lets through.
void ForceForeground(TForm& form);
// Asks the window manager to open the window's own menu (_GTK_SHOW_WINDOW_MENU) at a screen point.
void ShowWindowMenu(TForm& form, TPoint screen);
// Brings the top-level window of another process of this user to the front through the window manager
// (_NET_ACTIVE_WINDOW on the client whose _NET_WM_PID is pid). False when there is no X11 display or no
// such window.
bool ActivateProcessWindow(Integer pid);
