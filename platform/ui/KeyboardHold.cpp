#include "platform/ui/KeyboardHold.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <vector>

namespace {
// A window manager on a loaded machine may take a while to focus the window it maps.
constexpr int kFocusWaitMs = 1000;

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The keyboard grabbed on the root window for this application: the keys come to it whatever has the
// focus, and are kept back until the window has the focus again.
class THeldKeys : public QObject, public QAbstractNativeEventFilter {
 public:
  THeldKeys() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { End(); });
  }

  // False when the keyboard could not be taken (X11 missing, another client's grab).
  bool Begin(QWidget* window) {
    if (holding_) {
      // A hold that waits for the focus goes on for the next change.
      ending_ = false;
      timer_.stop();
      window_ = window;
      return true;
    }
    xcb_connection_t* c = Connection();
    if (!c) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (!taken) return false;
    holding_ = true;
    ending_ = false;
    window_ = window;
    keys_.clear();
    qGuiApp->installNativeEventFilter(this);
    return true;
  }

  // The window shows again: the hold ends once it has the focus.
  void EndWhenFocused() {
    if (!holding_) return;
    ending_ = true;
    if (!window_ || window_->isActiveWindow()) {
      End();
      return;
    }
    window_->installEventFilter(this);
    timer_.start(kFocusWaitMs);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!holding_ || type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = e->response_type & 0x7F;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* k = static_cast<const xcb_key_press_event_t*>(message);
    if (k->event != root_) return false;
    keys_.push_back(*k);
    return true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (ending_ && watched == window_ && e->type() == QEvent::WindowActivate) End();
    return false;
  }

 private:
  void End() {
    if (!holding_ || !ending_) return;
    holding_ = ending_ = false;
    timer_.stop();
    if (window_) window_->removeEventFilter(this);
    qGuiApp->removeNativeEventFilter(this);
    xcb_connection_t* c = Connection();
    if (!c) return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    // The keys go to the window as the server would have given them, each with its own time.
    const xcb_window_t to = window_ ? static_cast<xcb_window_t>(window_->winId()) : XCB_NONE;
    for (xcb_key_press_event_t k : keys_) {
      if (to == XCB_NONE) break;
      k.response_type &= 0x7F;
      k.event = to;
      k.child = XCB_NONE;
      k.event_x = k.event_y = 0;
      const uint32_t mask =
          k.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
      xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&k));
    }
    keys_.clear();
    xcb_flush(c);
  }

  bool holding_ = false, ending_ = false;
  xcb_window_t root_ = XCB_NONE;
  QPointer<QWidget> window_;
  std::vector<xcb_key_press_event_t> keys_;
  QTimer timer_;
};

THeldKeys* Held() {
  static QPointer<THeldKeys> held;
  if (!held && qGuiApp) {
    held = new THeldKeys;
    held->setParent(qGuiApp);
  }
  return held;
}
}  // namespace

TKeyboardHold::TKeyboardHold(QWidget* window) {
  if (!window || !window->isVisible()) return;
  if (THeldKeys* h = Held()) began_ = h->Begin(window);
}

TKeyboardHold::~TKeyboardHold() {
  if (!began_) return;
  if (THeldKeys* h = Held()) h->EndWhenFocused();
}
