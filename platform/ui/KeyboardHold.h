#pragma once
// Keys pressed while a window is unmapped for a moment (a change of its frame maps it anew) would go to
// whatever the window manager focuses meanwhile, and be lost. A hold takes the keyboard for the
// application from before the window is hidden until it has the focus again, then hands the keys that
// came meanwhile to the window, in their order and with their own times. Nothing happens off X11.

class QWidget;

class TKeyboardHold {
 public:
  // Takes the keyboard while window is still shown; nothing when it is hidden or another hold runs.
  explicit TKeyboardHold(QWidget* window);
  // The window has been shown again: the keyboard stays held until it has the focus (or a while has
  // passed), then the keys held back go to it.
  ~TKeyboardHold();
  TKeyboardHold(const TKeyboardHold&) = delete;
  TKeyboardHold& operator=(const TKeyboardHold&) = delete;

 private:
  bool began_ = false;
};
