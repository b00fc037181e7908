// Finds a process's window on an X server by its _NET_WM_PID. Header only, so the benchmarks and the
// end-to-end tests share it without either linking the other's code.
// Include it last: Xlib defines macros (None, Status, Bool) that clash with names in other headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace zkx11 {

// The first viewable window, depth first from the root in stacking order, whose _NET_WM_PID is pid and
// that accept() takes (every one when accept is empty); 0 when there is none.
inline Window FindProcessWindow(Display* d, unsigned long pid,
                                const std::function<bool(Window, const XWindowAttributes&)>& accept = {}) {
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == 0) return 0;  // no client has set it yet
  const std::function<Window(Window)> walk = [&](Window w) -> Window {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, kids[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data && count == 1 && *reinterpret_cast<unsigned long*>(data) == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            (!accept || accept(kids[i], a)))
          found = kids[i];
      }
      if (data) XFree(data);
      if (!found) found = walk(kids[i]);
    }
    if (kids) XFree(kids);
    return found;
  };
  return walk(DefaultRootWindow(d));
}

}  // namespace zkx11
