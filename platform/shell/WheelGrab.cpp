/*
 * Keeps the passive button grabs on the root window in line with one shared wish, wantLocked, on a
 * worker thread. Callers change the wish or ask for another try under a mutex, raise a request
 * counter and write to an eventfd; Run wakes, takes a snapshot, grabs or ungrabs, and publishes
 * how far it got. WaitIdle compares the two counters, so it has to come before Holding when the
 * answer must reflect an earlier call.
 */
#include "platform/shell/WheelGrab.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QLoggingCategory>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
Q_LOGGING_CATEGORY(lcWheel, "zelkor.wheelgrab")

constexpr int kFirstButton = 4, kButtons = 4;  // 4, 5: vertical wheel; 6, 7: horizontal
// Every modifier but Shift: Lock, Control, Mod1 .. Mod5, in all combinations.
constexpr uint16_t kModifierBits[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_3,    XCB_MOD_MASK_4,       XCB_MOD_MASK_5};
constexpr int kModifierSets = 1 << 7;
constexpr int kRetryMs = 500;
constexpr uint8_t kBadAccess = 10;

// Turns the low seven bits of i into a modifier mask: i = 5 (binary 101) picks entries 0 and 2,
// Lock and Mod1, and i = 0 means no modifier. A passive grab matches only the exact modifier
// state, hence the 128 sets.
uint16_t ModifierSet(int i) {
  uint16_t m = 0;
  for (int b = 0; b < 7; ++b)
    if (i & (1 << b)) m |= kModifierBits[b];
  return m;
}
}  // namespace

struct TWheelGrab::TImpl {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  int wake = -1;  // eventfd: a request is waiting
  std::thread thread;

  std::mutex lock;
  std::condition_variable idle;
  bool wantLocked = false;
  bool retryNow = false;
  bool stop = false;
  uint64_t requested = 0, handled = 0;
  std::atomic<bool> holding{false};

  // Thread state only.
  std::array<std::array<bool, kModifierSets>, kButtons> held{};
  bool heldAll = false, heldAny = false;

  void Wake() {
    const uint64_t one = 1;
    if (wake >= 0) (void)::write(wake, &one, sizeof one);
  }

  // Sends the missing grabs first and collects the answers afterwards, so up to 512 requests (4
  // buttons, 128 sets) do not each wait for a round trip. Grabs already held are skipped, and a
  // partial success is kept for the next try.
  void Grab() {
    xcb_void_cookie_t cookies[kButtons][kModifierSets];
    bool sent[kButtons][kModifierSets] = {};
    for (int b = 0; b < kButtons; ++b)
      for (int m = 0; m < kModifierSets; ++m) {
        if (held[b][m]) continue;
        cookies[b][m] = xcb_grab_button_checked(
            conn, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, static_cast<uint8_t>(kFirstButton + b), ModifierSet(m));
        sent[b][m] = true;
      }
    int refused = 0;
    for (int b = 0; b < kButtons; ++b)
      for (int m = 0; m < kModifierSets; ++m) {
        if (!sent[b][m]) continue;
        if (xcb_generic_error_t* e = xcb_request_check(conn, cookies[b][m])) {
          // BadAccess: another client holds this grab; anything else is worth a line in the log.
          if (e->error_code != kBadAccess) qCWarning(lcWheel) << "grab failed, X error" << e->error_code;
          ++refused;
          std::free(e);
        } else {
          held[b][m] = true;
          heldAny = true;
        }
      }
    // Skipped entries were held before, so no refusal in this pass means the whole table is held.
    heldAll = refused == 0;
  }

  void Ungrab() {
    for (int b = 0; b < kButtons; ++b)
      for (int m = 0; m < kModifierSets; ++m)
        if (held[b][m]) {
          xcb_ungrab_button(conn, static_cast<uint8_t>(kFirstButton + b), root, ModifierSet(m));
          held[b][m] = false;
        }
    // Ungrab requests may stay buffered until this flush, and Run can sleep in poll for long
    // afterwards.
    xcb_flush(conn);
    heldAll = heldAny = false;
  }

  void Run() {
    const int xfd = xcb_get_file_descriptor(conn);
    for (;;) {
      bool want = false, quit = false;
      uint64_t upTo = 0;
      {
        std::lock_guard g(lock);
        want = wantLocked;
        retryNow = false;
        quit = stop;
        // Read together with wantLocked: a request made while the grabs are being worked on gets a
        // higher number, stays unhandled, and its eventfd write ends the coming poll at once.
        upTo = requested;
      }
      if (quit || xcb_connection_has_error(conn)) break;
      if (want && !heldAll) Grab();
      if (!want && heldAny) Ungrab();
      // Set before handled moves on, so a caller back from WaitIdle finds the result of its
      // request here.
      holding = want && heldAll;
      {
        std::lock_guard g(lock);
        handled = upTo;
      }
      idle.notify_all();
      pollfd fds[2] = {{wake, POLLIN, 0}, {xfd, POLLIN, 0}};
      const int timeout = want && !heldAll ? kRetryMs : -1;
      const int n = ::poll(fds, 2, timeout);
      if (n > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        (void)::read(wake, &count, sizeof count);
      }
      // The grabbed wheel events themselves are only drained.
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) std::free(e);
    }
    if (heldAny && !xcb_connection_has_error(conn)) Ungrab();
    holding = false;
    std::lock_guard g(lock);
    // Releases callers still waiting when the loop ends, also after a connection error.
    handled = requested;
    idle.notify_all();
  }

  void Request(bool* want, bool retry) {
    {
      std::lock_guard g(lock);
      if (want) wantLocked = *want;
      if (retry) retryNow = true;
      ++requested;
    }
    Wake();
  }
};

// An early return leaves conn null and no thread running; SetLocked and Retry then do nothing.
TWheelGrab::TWheelGrab(const char* display) : impl_(std::make_unique<TImpl>()) {
  const char* name = display ? display : std::getenv("DISPLAY");
  if (!name || !*name) return;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name, &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  impl_->conn = c;
  impl_->root = it.data->root;
  impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl_->thread = std::thread([this] { impl_->Run(); });
}

TWheelGrab::~TWheelGrab() { Shutdown(); }

TWheelGrab& TWheelGrab::Instance() {
  static TWheelGrab grab;
  return grab;
}

bool TWheelGrab::Connected() const { return impl_->conn != nullptr; }

void TWheelGrab::SetLocked(bool on) {
  if (!impl_->conn) return;
  impl_->Request(&on, false);
}

bool TWheelGrab::Locked() const {
  std::lock_guard g(impl_->lock);
  return impl_->wantLocked;
}

// Leaves wantLocked as it is; the pass of Run that the wake-up starts calls Grab if the lock is
// wanted and grabs are missing.
void TWheelGrab::Retry() {
  if (!impl_->conn) return;
  impl_->Request(nullptr, true);
}

bool TWheelGrab::Holding() const { return impl_->holding; }

void TWheelGrab::WaitIdle() {
  if (!impl_->thread.joinable()) return;
  std::unique_lock g(impl_->lock);
  // Fixed at entry, so requests made later do not prolong the wait.
  const uint64_t target = impl_->requested;
  impl_->idle.wait(g, [&] { return impl_->handled >= target; });
}

void TWheelGrab::Shutdown() {
  if (!impl_->thread.joinable()) return;
  {
    std::lock_guard g(impl_->lock);
    impl_->stop = true;
    ++impl_->requested;
  }
  impl_->Wake();
  // Run uses the connection and the eventfd until it returns, so both are closed after the join. A
  // second call finds nothing to join and returns.
  impl_->thread.join();
  xcb_disconnect(impl_->conn);
  impl_->conn = nullptr;
  ::close(impl_->wake);
  impl_->wake = -1;
}
