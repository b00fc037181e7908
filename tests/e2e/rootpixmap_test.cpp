// The wallpaper of a desktop without its own settings: the X root window's pixmap.
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/shell/Wallpaper.h"

// After Qt's headers: X11's macros would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The pixel of the pixmap the root window names in _XROOTPMAP_ID, as 0xRRGGBB.
unsigned long RootPixmapPixel(Display* dpy, int x, int y) {
  const Window root = DefaultRootWindow(dpy);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom id = XInternAtom(dpy, "_XROOTPMAP_ID", False);
  if (XGetWindowProperty(dpy, root, id, 0, 1, False, XA_PIXMAP, &type, &format, &items, &after, &data) !=
          Success ||
      items != 1 || !data)
    return 0xFFFFFFFF;
  const Pixmap p = *reinterpret_cast<Pixmap*>(data);
  XFree(data);
  XImage* image = XGetImage(dpy, p, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

TEST(RootPixmap, HoldsTheCentredImageOnBlack) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr) << "needs an X display";
  const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetSize(40, 20);
  image.Canvas().Brush().Color = RGB(255, 0, 0);
  image.Canvas().FillRect({0, 0, 40, 20});
  ASSERT_TRUE(SetRootPixmap(&image, wpCentre));
  EXPECT_EQ(RootPixmapPixel(dpy, w / 2, h / 2), 0xFF0000u);
  EXPECT_EQ(RootPixmapPixel(dpy, w / 2 - 19, h / 2 - 9), 0xFF0000u);
  EXPECT_EQ(RootPixmapPixel(dpy, w / 2 - 21, h / 2), 0u);
  EXPECT_EQ(RootPixmapPixel(dpy, 0, 0), 0u);
  ASSERT_TRUE(SetRootPixmap(nullptr, wpRemove));
  EXPECT_EQ(RootPixmapPixel(dpy, w / 2, h / 2), 0u);
  XCloseDisplay(dpy);
}
}  // namespace
