#pragma once
// The window's own controls beside the picture: the title-bar buttons of image-only mode, the title and
// welcome screens' buttons, the notice panel and the floating button panels; and the arithmetic that
// places and labels them (ChromeRules.cpp), kept free of widgets so tests can call it directly.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"
#include "viewer/form/Ids.h"

class TBitmap;
class TForm;

struct TViewerControls {
  explicit TViewerControls(TForm& form);
  ~TViewerControls();

  // Own title-bar buttons of image-only mode.
  std::unique_ptr<TPanel> PanelSystem;
  std::unique_ptr<TSpeedButton> SpdBtnMini, SpdBtnMax, SpdBtnClose;
  // The title and welcome screens.
  std::unique_ptr<TPanel> TitlePanel1, TitlePanel2, TitlePanel3;
  std::unique_ptr<TSpeedButton> TitleSpdBtn1, TitleSpdBtn2, TitleSpdBtn3;
  std::unique_ptr<TCheckBox> CheckBox1;
  // The centred notice.
  std::unique_ptr<TPanel> PanelSlideShowStop;
  // The compact button set.
  std::unique_ptr<TPanel> PanelBaseChange;
  std::unique_ptr<TSpeedButton> SpdBtnReturn, SpdBtnNext, SpdBtnNewReturn, SpdBtnNewNext, SpdBtnErase;
  // The large button set: the column (B1 left, B3 right; index 0 unused) and the save pair.
  std::unique_ptr<TPanel> PanelBase1, PanelBase2;
  std::array<std::unique_ptr<TSpeedButton>, 7> B1;
  std::array<std::unique_ptr<TSpeedButton>, 6> B3;
  std::unique_ptr<TSpeedButton> Base21, Base22;
  // The range buttons.
  std::unique_ptr<TPanel> PanelRangeExit;
  std::unique_ptr<TSpeedButton> SpdBtnRangeNew, SpdBtnRangeCopy, SpdBtnRangeExit;

  // The control of that name, or nullptr.
  TControl* Find(TControlId id) const;
  TSpeedButton* Button(TControlId id) const;

 private:
  std::unique_ptr<TSpeedButton> MakeButton(TForm& form, TPanel& panel, TControlId id,
                                           const std::string& caption);
  std::map<std::string, TControl*, std::less<>> byName_;
};

// The caption of the window and the application's title for the image shown.
struct TCaptionText {
  std::string Caption, Title;
};
TCaptionText CaptionFor(const std::string& currentName, bool rangeTempFile, Integer width, Integer height,
                        Integer zoomPercent);

// The glyphs of the own title-bar buttons. Sets: 0 compact, 1 large below 100 %, 2 large from 100 %.
enum TSystemGlyph { sgMinimise, sgMaximise, sgRestore };
Integer GlyphSetOf(Integer btnMode, double btnZoom);
// Draws the glyph on a square bitmap of the given side, filled with the button face first.
void DrawSystemGlyph(TBitmap& bitmap, TSystemGlyph glyph, Integer set, Integer side);

// The notice panel: where it sits in a client area and whether the short text is shown.
struct TNoticeLayout {
  TRect Bounds;
  bool UsesShortText = false;
};
TNoticeLayout NoticeLayout(Integer clientWidth, Integer clientHeight, bool large);

// The blackboard picture of the welcome screen (500 x 320) and the paste button's glyphs.
void DrawWelcomeBoard(TBitmap& bitmap);
void MakeClipboardGlyph(TBitmap& bitmap, bool hasImage);

// What the floating buttons offer: a file is shown, a picture without a file, a slideshow runs, or a
// range frame is up.
enum TPanelState { psFile, psNoFile, psSlideshow, psRange };

// The large button column at scale k (all sizes truncated products of k): the left buttons B1[1..6]
// stacked from the top, the right ones B3[1..5] beside them; index 0 unused.
struct TColumnLayout {
  std::array<TRect, 7> B1;
  std::array<TRect, 6> B3;
  Integer Width = 0;
};
TColumnLayout ColumnLayout(double btnZoom, bool imageOnly);
// The column's height: four buttons for a slideshow or a picture without a file, else five, or six
// while the prompt command is available.
Integer ColumnHeight(const TColumnLayout& layout, TPanelState state, bool promptEnabled);

// A panel's Top for its placement setting (0 or 1 at the edge, 2 parked with 2 px showing, 3 pushed out),
// and a side panel's Left.
Integer PlacedTop(Integer placement, Integer height);
Integer PlacedLeft(Integer placement, Integer width, bool rightSide, Integer clientWidth);
// The size of the compact panel in a state.
TSize CompactPanelSize(TPanelState state);
// Slideshow layout names for the buttons ("ラン\r\nダム", "1x1" .. "3x4"); values outside 0..8 are 0.
std::string SlideLayoutName(Integer layout);
