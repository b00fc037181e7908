/*
 * Answers each metric query from three layers: a value set by the program, then one measured from
 * a framed window, then a constant or the current monitors. MeasureWindowMetrics fills only the
 * middle layer, so a set value wins whichever came first.
 */
#include "platform/ui/SystemMetrics.h"

#include <algorithm>
#include <map>

#include "platform/ui/Monitors.h"

namespace {
std::map<int, Integer>& Overrides() {
  static std::map<int, Integer> m;
  return m;
}
}  // namespace

std::map<int, Integer>& Measured();

std::map<int, Integer>& Measured() {
  static std::map<int, Integer> m;
  return m;
}

Integer GetSystemMetrics(int index) {
  if (auto it = Overrides().find(index); it != Overrides().end()) return it->second;
  if (auto it = Measured().find(index); it != Measured().end()) return it->second;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      auto mons = Monitors();
      if (mons.empty()) return index == SM_CXSCREEN ? 1024 : 768;
      return index == SM_CXSCREEN ? mons[0].Width() : mons[0].Height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CYMENU:
      return 20;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CMONITORS:
      return MonitorCount();
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      auto mons = Monitors();
      if (mons.empty()) return index == SM_CXVIRTUALSCREEN ? 1024 : 768;
      // Starts from a real monitor, not an empty rectangle, so the origin counts only if a monitor
      // covers it. Monitors spanning -1920 to 0 and 0 to 1920 give a width of 3840.
      TRect box = mons[0].BoundsRect;
      for (const TMonitor& m : mons) {
        box.Left = std::min(box.Left, m.BoundsRect.Left);
        box.Top = std::min(box.Top, m.BoundsRect.Top);
        box.Right = std::max(box.Right, m.BoundsRect.Right);
        box.Bottom = std::max(box.Bottom, m.BoundsRect.Bottom);
      }
      return index == SM_CXVIRTUALSCREEN ? box.Width() : box.Height();
    }
    case SM_CXMAXTRACK:
      // Asks through this function again, so replaced or measured parts count too; with no
      // monitors and the default frame this is 1024 + 2 * 4 = 1032.
      return GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2 * GetSystemMetrics(SM_CXFRAME);
    case SM_CYMAXTRACK:
      return GetSystemMetrics(SM_CYVIRTUALSCREEN) + 2 * GetSystemMetrics(SM_CYFRAME);
    default:
      return 0;
  }
}

void SetSystemMetric(int index, Integer value) { Overrides()[index] = value; }
void ResetSystemMetrics() {
  Overrides().clear();
  Measured().clear();
}

void MeasureWindowMetrics(Integer frameLeft, Integer frameTop, Integer frameBottom, Integer menuBarHeight) {
  // The bottom margin stands for the frame's share of the top one: top 27 and bottom 4 give a
  // caption of 23.
  if (frameLeft > 0 && frameTop > frameBottom) {
    Measured()[SM_CXFRAME] = Measured()[SM_CYFRAME] = frameLeft;
    Measured()[SM_CYCAPTION] = frameTop - frameBottom;
  }
  if (menuBarHeight > 0) Measured()[SM_CYMENU] = menuBarHeight;
}
Integer ScreenPixelsPerInch() { return 96; }
