#pragma once
// The chrome's state: the window mode, the floating button panels' settings and sizes, the title screens
// and the glyphs of the maximise button. The form owns one.

#include <memory>
#include <optional>

#include "common/Settings.h"
#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/graphics/Bitmap.h"

enum TWindowMode { wmoWindow = 0, wmoImageOnly = 1 };

struct TChromeState {
  Integer WindowMode = wmoImageOnly;  // "CgOnlyMode" as read, not clamped

  // Button and panel settings.
  Integer BtnMode = 1, BtnPosition = 1, BtnFollowY = 1, ChangeButton = 2, SystemButton = 2;
  double BtnZoom = 1.0;  // "BtnZoom" / 100
  Integer PanelSystemWidth = 102, PanelSystemHeight = 34, PanelOffset = 34;

  // The title screen's size, the welcome screen shown, and the paste button of the title screens
  // carrying its glyph.
  Integer TitleWidth = 300, TitleHeight = 160;
  bool WelcomeShown = false;
  bool PasteGlyphSet = false;
  // A screenshot is being taken: the refresh keeps the floating panels hidden meanwhile.
  bool ScreenshotRunning = false;

  // The last switch of the window mode: the mode it went to, the place (Left, Top) the window left in the
  // other mode and the one it got in this one. Switching back while the window still stands there
  // returns it to where it was, whatever moved it for this mode (the frame kept on the work area).
  struct TModeSwitchPlace {
    Integer Mode;
    TPoint Left, Got;
  };
  std::optional<TModeSwitchPlace> LastModeSwitch;

  // The maximise button's two glyphs (made at start-up, drawn for the panel's size).
  std::unique_ptr<TBitmap> RestoreGlyph, MaximiseGlyph;

  // The button settings, read at start-up and again after the options dialog with the same defaults
  // and corrections.
  void ReadButtonSettings() {
    BtnMode = ReadSetting("BtnMode");
    BtnPosition = ReadSetting("BtnPosition");
    BtnFollowY = ReadSetting("BtnFollowY");
    ChangeButton = ReadSetting("ChangeButton");
    BtnZoom = static_cast<double>(ReadSetting("BtnZoom") / 100.0L);
  }
};
