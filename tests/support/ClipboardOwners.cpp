/*
 * Takes CLIPBOARD on a separate X connection, in the name of a window that is never mapped. The
 * base class reads no events, so requests to it stay unanswered; the derived class answers them,
 * but only while Serve runs. Closing the connection destroys the window and with it the ownership.
 */
#include "tests/support/ClipboardOwners.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zktest {

SilentClipboardOwner::SilentClipboardOwner() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), window_, CurrentTime);
  // Waits until the server has handled the request, so the ownership is settled before the
  // constructor returns.
  XSync(d_, False);
}

SilentClipboardOwner::~SilentClipboardOwner() {
  if (d_) XCloseDisplay(d_);
}

bool SilentClipboardOwner::Owns() const {
  return d_ && XGetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False)) == window_;
}

void TextClipboardOwner::Serve() {
  if (!d_) return;
  const Atom targets = XInternAtom(d_, "TARGETS", False), utf8 = XInternAtom(d_, "UTF8_STRING", False);
  while (XPending(d_)) {
    XEvent e;
    XNextEvent(d_, &e);
    if (e.type != SelectionRequest) continue;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.requestor = r.requestor;
    answer.selection = r.selection;
    answer.target = r.target;
    answer.time = r.time;
    // Older clients may name no property; the convention is then to use the target's atom.
    answer.property = r.property == None ? r.target : r.property;
    if (r.target == targets) {
      const Atom offered[] = {targets, utf8};
      // Xlib takes format 32 data as an array of longs, which is what Atom is, so the count is 2
      // items, not bytes.
      XChangeProperty(d_, r.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
    } else if (r.target == utf8) {
      XChangeProperty(d_, r.requestor, answer.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
    } else {
      // A reply without a property tells the requestor that the conversion was refused.
      answer.property = None;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
  }
  XFlush(d_);
}

}  // namespace zktest
