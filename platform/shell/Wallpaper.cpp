/*
 * Sets or removes the wallpaper. ApplyWallpaper maps XDG_CURRENT_DESKTOP to a backend,
 * WallpaperCommands turns that into argument lists, and these run in order until one fails; what
 * has already run is not undone. When no known desktop is named, the picture is instead composed
 * in memory and made the X root window's background. WallpaperCommands itself runs nothing, so
 * Xfce's property list has to be queried beforehand and passed in.
 */
#include "platform/shell/Wallpaper.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <cstdlib>
#include <sstream>

#include "platform/core/PathText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/shell/Runner.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Decided at build time by the presence of the Xlib header; without it the stub of SetRootPixmap
// at the end is built.
#define ZK_HAS_X11 1
#endif

namespace {
bool Contains(const std::string& desktops, const char* name) {
  // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "X-Cinnamon").
  std::stringstream list(desktops);
  std::string item;
  while (std::getline(list, item, ':')) {
    // The list's items are folded to upper case, so name must be given in upper case. Whole items
    // are compared: "X-Cinnamon" matches "CINNAMON", but "GNOME-Classic" does not match "GNOME".
    for (char& c : item) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (item == name || item == std::string("X-") + name) return true;
  }
  return false;
}

std::string FileUri(const std::string& file) { return FileUriOfPath(file); }

// In picture-options "wallpaper" is the word for tiling. wpRemove falls to "none".
const char* GnomeOption(TWallpaperMode mode) {
  switch (mode) {
    case wpCentre:
      return "centered";
    case wpTile:
      return "wallpaper";
    case wpStretch:
      return "stretched";
    default:
      return "none";
  }
}
}  // namespace

// The order of these tests decides when a list names several desktops, not the order in the list:
// "GNOME:MATE" gives wbMate.
TWallpaperBackend WallpaperBackendFor(const std::string& d) {
  if (Contains(d, "CINNAMON")) return wbCinnamon;
  if (Contains(d, "MATE")) return wbMate;
  if (Contains(d, "GNOME") || Contains(d, "UNITY") || Contains(d, "BUDGIE")) return wbGnome;
  if (Contains(d, "XFCE")) return wbXfce;
  if (Contains(d, "KDE")) return wbKde;
  if (Contains(d, "LXQT")) return wbLxqt;
  return wbRootPixmap;
}

std::string ScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and do not fall into the
  // control-character case; they pass through unchanged. A tab becomes \x09.
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Each inner list is one program and its arguments, so a path with spaces stays a single element.
std::vector<std::vector<std::string>> WallpaperCommands(TWallpaperBackend backend, const std::string& file,
                                                        TWallpaperMode mode,
                                                        const std::string& xfceProperties) {
  const std::string uri = FileUri(file);
  const bool remove = mode == wpRemove;
  switch (backend) {
    case wbGnome: {
      const std::string schema = "org.gnome.desktop.background";
      if (remove) return {{"gsettings", "set", schema, "picture-options", "none"}};
      // GNOME keeps a separate picture for its dark style, so both keys get the same URI. Removal
      // changes just the option and leaves the stored URIs.
      return {{"gsettings", "set", schema, "picture-uri", uri},
              {"gsettings", "set", schema, "picture-uri-dark", uri},
              {"gsettings", "set", schema, "picture-options", GnomeOption(mode)}};
    }
    case wbCinnamon: {
      const std::string schema = "org.cinnamon.desktop.background";
      if (remove) return {{"gsettings", "set", schema, "picture-options", "none"}};
      return {{"gsettings", "set", schema, "picture-uri", uri},
              {"gsettings", "set", schema, "picture-options", GnomeOption(mode)}};
    }
    case wbMate: {
      const std::string schema = "org.mate.background";
      if (remove) return {{"gsettings", "set", schema, "picture-options", "none"}};
      // MATE's key takes the plain path, not a URI.
      return {{"gsettings", "set", schema, "picture-filename", file},
              {"gsettings", "set", schema, "picture-options", GnomeOption(mode)}};
    }
    case wbXfce: {
      // Every monitor and workspace has its own backdrop properties.
      std::vector<std::vector<std::string>> out;
      std::stringstream lines(xfceProperties);
      std::string p;
      // Xfce's image-style: 0 none, 1 centred, 2 tiled, 3 stretched.
      const std::string style = remove ? "0" : mode == wpCentre ? "1" : mode == wpTile ? "2" : "3";
      auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
      };
      // The list has one property per line. A line ending in "/last-image" gets the file and one
      // ending in "/image-style" the style; others are ignored. On removal the image properties
      // stay as they are, and an empty list yields no commands.
      while (std::getline(lines, p)) {
        if (!p.empty() && p.back() == '\r') p.pop_back();
        if (endsWith(p, "/last-image") && !remove)
          out.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", p, "-s", file});
        else if (endsWith(p, "/image-style"))
          out.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", p, "-s", style});
      }
      return out;
    }
    case wbKde: {
      // FillMode: 0 stretched, 3 tiled, 6 centred.
      const std::string fill = mode == wpTile ? "3" : mode == wpStretch ? "0" : "6";
      // The loop covers each of Plasma's desktops. currentConfigGroup has to be set before
      // writeConfig, because it selects the group the keys are written to. The URI passes through
      // ScriptStringLiteral, so a quote or backslash in it cannot end the string early.
      const std::string script =
          "var all = desktops(); for (var i = 0; i < all.length; i++) { var d = all[i]; "
          "d.wallpaperPlugin = \"org.kde.image\"; "
          "d.currentConfigGroup = Array(\"Wallpaper\", \"org.kde.image\", \"General\"); "
          "d.writeConfig(\"Image\", " +
          ScriptStringLiteral(remove ? std::string() : uri) + "); d.writeConfig(\"FillMode\", " + fill +
          "); }";
      // With --print-reply dbus-send waits for the answer, so an error reply shows in its exit
      // status.
      return {{"dbus-send", "--session", "--type=method_call", "--print-reply", "--dest=org.kde.plasmashell",
               "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript", "string:" + script}};
    }
    case wbLxqt: {
      const std::string m = remove             ? "color"
                            : mode == wpCentre ? "center"
                            : mode == wpTile   ? "tile"
                                               : "stretch";
      if (remove) return {{"pcmanfm-qt", "--wallpaper-mode=" + m}};
      return {{"pcmanfm-qt", "--set-wallpaper=" + file, "--wallpaper-mode=" + m}};
    }
    case wbRootPixmap:
      break;
  }
  return {};
}

bool ApplyWallpaper(const std::string& file, TWallpaperMode mode, const TBitmap* image, std::string& error) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // getenv gives null for an unset variable, which a std::string must not be built from; the empty
  // text selects the root pixmap.
  const TWallpaperBackend backend = WallpaperBackendFor(desktop ? desktop : "");
  if (backend == wbRootPixmap) {
    if (SetRootPixmap(mode == wpRemove ? nullptr : image, mode)) return true;
    error = "no X display";
    return false;
  }
  std::string properties;
  if (backend == wbXfce) {
    const TRunResult list = RunCommand({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    if (!list.Ok()) {
      error = "xfconf-query -l failed";
      return false;
    }
    properties = list.Output;
  }
  for (const auto& argv : WallpaperCommands(backend, file, mode, properties)) {
    const TRunResult r = RunCommand(argv);
    if (!r.Ok()) {
      error = argv[0] + " failed";
      return false;
    }
  }
  return true;
}

#ifdef ZK_HAS_X11
namespace {
// The whole root window's picture: the image placed by mode on black.
QImage ComposeRoot(const TBitmap* image, TWallpaperMode mode, int width, int height) {
  // RGB32 takes 4 bytes a pixel, which is the layout SetRootPixmap describes to XCreateImage.
  QImage root(width, height, QImage::Format_RGB32);
  root.fill(Qt::black);
  if (!image || image->GetEmpty()) return root;
  const QImage picture = image->ToQImage();
  QPainter p(&root);
  const QList<QScreen*> screens = QGuiApplication::screens();
  // The picture is placed anew on each screen, not once across the whole desktop. Stretching fills
  // the screen's rectangle without keeping the aspect ratio.
  for (QScreen* s : screens) {
    const QRect r = s->geometry();
    if (mode == wpStretch) {
      p.drawImage(r, picture);
    } else if (mode == wpTile) {
      p.save();
      p.setClipRect(r);
      // QRect's bottom() and right() are the last pixel inside, hence the + 1. On a screen 1920
      // wide at x 0, a picture 800 wide is drawn at 0, 800 and 1600, and the clip cuts the last
      // one so that it does not run onto a neighbouring screen.
      for (int y = r.top(); y < r.bottom() + 1; y += picture.height())
        for (int x = r.left(); x < r.right() + 1; x += picture.width()) p.drawImage(x, y, picture);
      p.restore();
    } else {
      p.save();
      p.setClipRect(r);
      // A picture larger than the screen gets a negative offset: 2560 on 1920 starts at -320, and
      // the clip cuts both sides equally.
      p.drawImage(r.left() + (r.width() - picture.width()) / 2, r.top() + (r.height() - picture.height()) / 2,
                  picture);
      p.restore();
    }
  }
  return root;
}
}  // namespace

bool SetRootPixmap(const TBitmap* image, TWallpaperMode mode) {
  // A connection of its own whose pixmap outlives it (as xsetroot-like tools do).
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  // Other depths are refused because the composed image has 32 bits a pixel.
  if (depth != 24 && depth != 32) {
    XCloseDisplay(dpy);
    return false;
  }
  QImage picture = ComposeRoot(image, mode, width, height);
  // Without this the server would free the pixmap when the connection closes, leaving the
  // properties below naming a dead resource.
  XSetCloseDownMode(dpy, RetainPermanent);
  const Pixmap pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      static_cast<unsigned>(depth));
  // XCreateImage wraps the QImage's memory without copying it, so picture must stay alive until
  // XPutImage has sent the pixels.
  XImage* x = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                           reinterpret_cast<char*>(picture.bits()), static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 32, static_cast<int>(picture.bytesPerLine()));
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, x, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(dpy, gc);
  // XDestroyImage would otherwise free that memory too.
  x->data = nullptr;  // the QImage owns the pixels
  XDestroyImage(x);

  const Atom rootId = XInternAtom(dpy, "_XROOTPMAP_ID", False);
  const Atom esetroot = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
  // The pixmap an earlier setter left behind is freed with its client.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, root, esetroot, 0, 1, False, XA_PIXMAP, &type, &format, &items, &after,
                         &data) == Success &&
      type == XA_PIXMAP && items == 1 && data) {
    // Xlib hands out 32-bit property items as longs, the width of a Pixmap, so the data can be
    // read through this cast.
    const Pixmap old = *reinterpret_cast<Pixmap*>(data);
    // XKillClient takes any resource of a client, and for one that ended with its resources
    // retained it frees them. Naming our own pixmap would kill this connection, hence the
    // comparison.
    if (old != pixmap) XKillClient(dpy, old);
  }
  if (data) XFree(data);
  XChangeProperty(dpy, root, rootId, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pixmap), 1);
  // The second property lets the next setter find and free this pixmap through the lookup above.
  XChangeProperty(dpy, root, esetroot, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  // A new background does not repaint what is already shown; clearing the window does. XSync then
  // waits until the server has handled the requests.
  XClearWindow(dpy, root);
  XFlush(dpy);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}
#else
// Without Xlib the root pixmap cannot be set, so ApplyWallpaper fails on desktops that have no
// tool of their own here.
bool SetRootPixmap(const TBitmap*, TWallpaperMode) { return false; }
#endif
