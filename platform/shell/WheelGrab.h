#pragma once
// The wheel lock for all programs of the X11 desktop. While it is on, passive grabs of the wheel buttons
// (4 to 7) on the root window, one for every modifier set without Shift, take each wheel turn away from
// whichever program the pointer is over; with Shift held the turn goes through. The grabs live on an X
// connection and a thread of their own, so the GUI thread never waits for them.
//
// Only one client can hold a grab: when another viewer (or any other client) holds it, the grab fails
// with BadAccess, which is normal, and is tried again at every Retry and every 500 ms by a timer of our
// own. The X server drops the grabs of a client whose connection ends, so when the viewer that held
// them exits, the next viewer to retry takes them over and the lock outlives it.
//
// Limits: X11 only; programs speaking Wayland natively, a wheel turned while another button is held (an
// active grab of that program), programs holding a grab of their own, and smooth scrolling that a
// touchpad sends as XInput 2 scroll valuators are not stopped.

#include <memory>

class TWheelGrab {
 public:
  // display: the X display to connect to (nullptr: $DISPLAY).
  explicit TWheelGrab(const char* display = nullptr);
  ~TWheelGrab();
  TWheelGrab(const TWheelGrab&) = delete;
  TWheelGrab& operator=(const TWheelGrab&) = delete;

  // The process-wide instance the viewer uses (created on first use).
  static TWheelGrab& Instance();

  // Wants the grabs (true) or gives them up (false); the work happens on the grab thread.
  void SetLocked(bool on);
  bool Locked() const;
  // Tries the missing grabs again now.
  void Retry();
  // All grabs are ours (after the thread has answered; see WaitIdle).
  bool Holding() const;
  // Waits until the thread has handled every request made so far (tests).
  void WaitIdle();
  // Gives the grabs up, closes the connection and ends the thread.
  void Shutdown();
  // An X display could be opened.
  bool Connected() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
