#include "platform/ui/WindowManagerMove.h"

#include <QGuiApplication>
#include <algorithm>
#include <vector>

#include "platform/ui/X11Property.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {
bool Offered(Display* d, Atom what) {
  const std::vector<unsigned long> offered =
      X11WindowProperty(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM);
  return std::find(offered.begin(), offered.end(), what) != offered.end();
}
}  // namespace

bool StartWindowManagerMove(unsigned long window, int x, int y) {
  if (!qGuiApp || QGuiApplication::platformName() != "xcb") return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d || window == 0) return false;
  const Atom moveResize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  if (!Offered(d, moveResize)) return false;
  // The press gave this client a grab of the pointer, which the window manager needs for the move. Qt
  // reads the mouse through XInput 2, so that grab is an XInput 2 one, which a core ungrab does not end.
  int opcode = 0, event = 0, error = 0, pointer = 0;
  if (XQueryExtension(d, "XInputExtension", &opcode, &event, &error) && XIGetClientPointer(d, 0, &pointer))
    XIUngrabDevice(d, pointer, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = moveResize;
  e.xclient.format = 32;
  e.xclient.data.l[0] = x;
  e.xclient.data.l[1] = y;
  e.xclient.data.l[2] = 8;  // move
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = 1;  // asked by an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  return true;
}
