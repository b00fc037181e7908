#pragma once
// The window manager's own move of a window, started by the application from a press on what it counts
// as its title bar.

// Asks the X11 window manager to move the window with the pointer from the press at (x, y) on the root
// window, as if its title bar had been pressed there: the way the pointer went since the press counts.
// False where there is no X11 window manager that offers it (the caller then moves the window itself).
bool StartWindowManagerMove(unsigned long window, int x, int y);
