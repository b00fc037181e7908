#pragma once
// One reader of X window properties for the platform's window-manager talk.

#include <vector>

struct _XDisplay;

// The values of a 32-bit-format property of the window (Xlib hands them over as longs); empty when the
// property is absent, of another type or of another format.
std::vector<unsigned long> X11WindowProperty(_XDisplay* display, unsigned long window, const char* name,
                                             unsigned long type);
