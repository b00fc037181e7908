// Where the window is: its monitor and the area available there, and waiting with messages handled.
#include <algorithm>
#include <climits>

#include "platform/core/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Monitors.h"
#include "viewer/Unit1/Loading.h"
#include "viewer/Unit1/Unit1.h"

Integer MonitorNumberOfWindow(const TForm& form) {
  // The monitor sharing the largest area with the window, else the nearest one; 0 without monitors.
  const auto all = Monitors();
  if (all.empty()) return 0;
  const TRect w = Bounds(form.Left(), form.Top(), form.Width(), form.Height());
  Int64 bestArea = 0;
  Integer best = -1;
  for (const TMonitor& m : all) {
    const Int64 iw = std::min(w.Right, m.BoundsRect.Right) - std::max(w.Left, m.BoundsRect.Left);
    const Int64 ih = std::min(w.Bottom, m.BoundsRect.Bottom) - std::max(w.Top, m.BoundsRect.Top);
    if (iw > 0 && ih > 0 && iw * ih > bestArea) {
      bestArea = iw * ih;
      best = m.MonitorNum;
    }
  }
  if (best >= 0) return best;
  return MonitorFromPoint({w.Left + w.Width() / 2, w.Top + w.Height() / 2}).MonitorNum;
}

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

void WaitMs(DWORD ms) {
  const DWORD start = timeGetTime();
  while (timeGetTime() - start < ms) {
    Application()->ProcessMessages();
    Sleep(std::min<DWORD>(5, ms));
  }
}
