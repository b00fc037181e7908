#pragma once
// The desktop wallpaper. The desktop is told through its own tool, chosen by XDG_CURRENT_DESKTOP:
// GNOME, Cinnamon and MATE through gsettings, Xfce through xfconf-query, KDE Plasma through its
// evaluateScript D-Bus call, LXQt through pcmanfm-qt. Any other desktop (or none) gets the image as the
// X root window's pixmap (_XROOTPMAP_ID), which plain window managers and compositors read.

#include <string>
#include <vector>

class TBitmap;

// 0 centred, 1 tiled, 2 stretched, -1 no wallpaper.
enum TWallpaperMode { wpRemove = -1, wpCentre = 0, wpTile = 1, wpStretch = 2 };
enum TWallpaperBackend { wbGnome, wbCinnamon, wbMate, wbXfce, wbKde, wbLxqt, wbRootPixmap };

TWallpaperBackend WallpaperBackendFor(const std::string& currentDesktop);
// The commands that set (or remove) the wallpaper file on a desktop, in order. Xfce needs the list of
// its backdrop properties (xfconf-query -l output) first; the root pixmap needs none.
std::vector<std::vector<std::string>> WallpaperCommands(TWallpaperBackend backend, const std::string& file,
                                                        TWallpaperMode mode,
                                                        const std::string& xfceProperties = {});
// The file as a JavaScript string literal (for Plasma's script).
std::string ScriptStringLiteral(const std::string& text);

// Applies the wallpaper on this desktop; image is needed only for the root pixmap. False with a reason
// when the desktop refused it.
bool ApplyWallpaper(const std::string& file, TWallpaperMode mode, const TBitmap* image, std::string& error);
// The X root window's background: the image placed by mode on a black screen (nullptr: black). False
// without an X display.
bool SetRootPixmap(const TBitmap* image, TWallpaperMode mode);
