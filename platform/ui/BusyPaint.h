#pragma once
// Long work that holds the window's own thread (a save, a transform, a hand-over) leaves the toolkit no
// chance to repaint. For that time a TBusyPaint keeps the window showing what it showed when the work
// began: a copy taken then is drawn on a thread and an X connection of its own whenever the window system
// exposes or resizes the window. Nothing of the toolkit runs meanwhile (no input, timers or posted
// events), the pixels the work changes are never read, and no dialog can come from that thread. When the
// scope ends the window is painted anew from what the work left.

#include <memory>

class TForm;

class TBusyPaint {
 public:
  // Repaints the form and hands what was set (caption, cursor) to the window system first. Does nothing
  // more where the form is not shown or there is no X server.
  explicit TBusyPaint(TForm& form);
  ~TBusyPaint();
  TBusyPaint(const TBusyPaint&) = delete;
  TBusyPaint& operator=(const TBusyPaint&) = delete;

  // Whether a copy of the window is being kept on the screen.
  bool Active() const { return painter_ != nullptr; }

 private:
  class TPainter;
  TForm& form_;
  std::unique_ptr<TPainter> painter_;
};
