// Where the window is: its monitor and the area available there, and waiting with messages handled.
#include <algorithm>
#include <climits>

#include "platform/core/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

// Only monitor 0 uses its work area, with that area's offset. With no monitors the
// default-constructed area is returned.
TForm1::TWorkArea TForm1::GetWindowWorkArea() const {
  const auto all = Monitors();
  TWorkArea a;
  if (all.empty()) return a;
  const Integer n = MonitorNumberOfWindow(*this);
  if (n != 0) {
    // Other monitors give their full size, placed at 0, 0.
    const TMonitor& m = all.at(static_cast<size_t>(n));
    a.Width = m.Width();
    a.Height = m.Height();
    return a;
  }
  const TRect& r = all[0].WorkareaRect;
  a.Top = r.Top;
  a.Left = r.Left;
  a.Width = r.Right - r.Left;
  a.Height = r.Bottom - r.Top;
  return a;
}

void TForm1::KeepFrameInWorkArea() {
  if (WindowState() != wsNormal) return;
  const TRect area = GetMonitorWorkArea(MonitorNumberOfWindow(*this));
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  const TSize outer = OuterSize();
  // The maximum is applied last, so a window larger than the area keeps its left and top edges
  // visible: width 2000 in 0 to 1920 gives -80, then 0.
  const Integer left = std::max(area.Left, std::min(Left(), area.Right - outer.cx));
  const Integer top = std::max(area.Top, std::min(Top(), area.Bottom - outer.cy));
  if (left != Left() || top != Top()) SetBounds(left, top, Width(), Height());
}

void WaitMs(DWORD ms) {
  const DWORD start = timeGetTime();
  // The unsigned difference stays right when the tick counter wraps. Handlers run inside this
  // wait, so callers must expect changed state and some overrun.
  while (timeGetTime() - start < ms) {
    Application()->ProcessMessages();
    Sleep(std::min<DWORD>(5, ms));
  }
}
