#include "platform/ui/Monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <climits>

namespace {
TRect ToRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }
}  // namespace

std::vector<TMonitor> Monitors() {
  std::vector<TMonitor> r;
  if (!QGuiApplication::instance()) return r;
  QScreen* primary = QGuiApplication::primaryScreen();
  std::vector<QScreen*> order;
  if (primary) order.push_back(primary);
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) order.push_back(s);
  for (QScreen* s : order) {
    TMonitor m;
    m.MonitorNum = static_cast<Integer>(r.size());
    m.Primary = s == primary;
    m.BoundsRect = ToRect(s->geometry());
    m.WorkareaRect = ToRect(s->availableGeometry());
    r.push_back(m);
  }
  return r;
}

Integer MonitorCount() { return static_cast<Integer>(Monitors().size()); }

TMonitor MonitorFromPoint(TPoint p) {
  auto all = Monitors();
  if (all.empty()) return {};
  long long best = LLONG_MAX;
  TMonitor found = all[0];
  for (const auto& m : all) {
    if (m.BoundsRect.Contains(p)) return m;
    long long dx = std::max({0, m.BoundsRect.Left - p.X, p.X - (m.BoundsRect.Right - 1)});
    long long dy = std::max({0, m.BoundsRect.Top - p.Y, p.Y - (m.BoundsRect.Bottom - 1)});
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      found = m;
    }
  }
  return found;
}
