/*
 * Copies a window property out of Xlib's buffer into a vector, so callers have nothing to free.
 */
#include "platform/ui/X11Property.h"

#include <X11/Xlib.h>

std::vector<unsigned long> X11WindowProperty(_XDisplay* d, unsigned long window, const char* name,
                                             unsigned long type) {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units: at most 65536 values are read.
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1L << 16, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    out.assign(v, v + count);
  }
  // A property of another format also arrives in a buffer.
  if (data) XFree(data);
  return out;
}
