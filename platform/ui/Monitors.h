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
