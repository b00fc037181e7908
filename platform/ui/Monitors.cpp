/*
 * Answers monitor questions from a fresh snapshot of Qt's screens on each call, so a monitor
 * number is an index into the list of that moment and can mean another screen after a monitor is
 * added or removed. MonitorIndexAt alone works on a list its caller supplies. The window functions
 * send X11 client messages to the root window for the window manager to act on. These are
 * requests, flushed without waiting for an answer, so a return doesn't mean that focus has moved
 * or a menu is open.
 */
#include "platform/ui/Monitors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>

#include "platform/ui/Forms.h"
#include "platform/ui/X11Property.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// QRect::right() names the last column (1919 for 1920 columns from 0), while the searches below
// take Right as one past it, so the rectangle is built from width and height.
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
    // The size before the push is the entry's own index, which is what lets GetMonitorWorkArea use
    // the number as a subscript.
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
    // Each distance is 0 while the point is within the monitor's span. With columns 0 to 1919, x =
    // 2000 gives 81 and x = -30 gives 30. Squares are enough for comparing, and the strict test
    // below leaves a tie with the earlier monitor.
    long long dx = std::max({0, m.BoundsRect.Left - p.X, p.X - (m.BoundsRect.Right - 1)});
    long long dy = std::max({0, m.BoundsRect.Top - p.Y, p.Y - (m.BoundsRect.Bottom - 1)});
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      found = m;
    }
  }
  return found;
}

Integer MonitorNumberOfWindow(const TForm& form) {
  const auto all = Monitors();
  if (all.empty()) return 0;
  const TRect w = Bounds(form.Left(), form.Top(), form.Width(), form.Height());
  Int64 bestArea = 0;
  Integer best = -1;
  for (const TMonitor& m : all) {
    // Negative when the two are apart. Both sides must be tested before multiplying, since -50 by
    // -40 would pass for an area of 2000.
    const Int64 iw = std::min(w.Right, m.BoundsRect.Right) - std::max(w.Left, m.BoundsRect.Left);
    const Int64 ih = std::min(w.Bottom, m.BoundsRect.Bottom) - std::max(w.Top, m.BoundsRect.Top);
    if (iw > 0 && ih > 0 && iw * ih > bestArea) {
      bestArea = iw * ih;
      best = m.MonitorNum;
    }
  }
  if (best >= 0) return best;
  // The window overlaps no monitor, so its centre decides which one is nearest.
  return MonitorFromPoint({w.Left + w.Width() / 2, w.Top + w.Height() / 2}).MonitorNum;
}

// A result of 0 can mean monitor 0 or no match. With monitors meeting at x = 1920, a point on that
// column is inside neither and gives 0.
Integer MonitorIndexAt(const std::vector<TMonitor>& monitors, TPoint p) {
  for (const TMonitor& m : monitors)
    if (m.Left() < p.X && p.X < m.Left() + m.Width() && m.Top() < p.Y && p.Y < m.Top() + m.Height())
      return m.MonitorNum;
  return 0;
}

Integer MonitorIndexAtCursor() {
  const QPoint c = QCursor::pos();
  return MonitorIndexAt(Monitors(), {c.x(), c.y()});
}

TRect GetMonitorWorkArea(Integer index) {
  const auto all = Monitors();
  if (index < 0 || index >= static_cast<Integer>(all.size())) return Rect(0, 0, 0, 0);
  return all[static_cast<size_t>(index)].WorkareaRect;
}

void ForceForeground(TForm& form) {
  QWidget* w = form.Widget();
  if (!w) return;
  // Clears the minimised bit alone, so a maximised window comes back maximised.
  if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    Display* d = x11->display();
    if (d && w->winId()) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = static_cast<Window>(w->winId());
      ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;  // source: pager, so the request is not treated as focus stealing
      ev.xclient.data.l[1] = CurrentTime;
      // Window managers listen on the root window with these two masks; sent to the window itself,
      // the request would not reach them.
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      XFlush(d);
    }
  }
  w->activateWindow();
}

void ShowWindowMenu(TForm& form, TPoint screen) {
  QWidget* w = form.Widget();
  if (!qGuiApp || !w) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d || !w->winId()) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(w->winId());
  ev.xclient.message_type = XInternAtom(d, "_GTK_SHOW_WINDOW_MENU", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 0;  // the core pointer
  ev.xclient.data.l[1] = screen.X;
  ev.xclient.data.l[2] = screen.Y;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

namespace {
void SendActiveWindow(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: pager
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

}  // namespace

bool ActivateProcessWindow(Integer pid) {
  if (pid <= 0 || !qGuiApp) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d) return false;
  for (unsigned long w : X11WindowProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto owner = X11WindowProperty(d, static_cast<Window>(w), "_NET_WM_PID", XA_CARDINAL);
    // A window without exactly one process id value is skipped, and the first match in the client
    // list wins.
    if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid)) {
      XRaiseWindow(d, static_cast<Window>(w));
      SendActiveWindow(d, static_cast<Window>(w));
      return true;
    }
  }
  return false;
}
