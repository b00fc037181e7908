#pragma once
// The arithmetic of the file list window and the image chooser strip as pure functions: window sizes,
// the fits of a picture into its panel, the chooser's panels and neighbours, the steps through the list,
// the batch-save names and texts. The windows only show what these compute.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/graphics/JpegImage.h"

// ---- File list window ----------------------------------------------------------------------------

// The stored window size shrunk to the work area less 20 x 40 where it is larger.
TSize FileListWindowSize(const TRect& workArea, Integer storedWidth, Integer storedHeight);

// Where the picture goes inside its panel: scaled to the panel's height, or to its width when that is
// too wide; centred. An empty picture or panel gives an empty rectangle (nothing is shown).
TRect FitListPreview(Integer sourceWidth, Integer sourceHeight, Integer panelWidth, Integer panelHeight);

// Columns of the list: client width div column width, at least 1.
Integer ListColumns(Integer clientWidth, Integer columnWidth);

// "この" + extension without its dot + "は開けません" (the panel text of an unreadable entry).
std::string CannotOpenText(const std::string& path);
// "この" + extension with its dot + "はありません" (a file that is gone).
std::string MissingFileText(const std::string& path);

// Quality of a JPEG batch: the text as a number, 1 when it is none, and 0 counts as 1.
Integer BatchJpegQuality(const std::string& text);
// Whether the quality box may hold the text: empty, or 0..100.
bool BatchQualityAccepted(const std::string& text);
// "yyyyMMdd_hhnnss_<n padded to the digits of total><ext>".
std::string BatchFileName(const std::string& stamp, Integer n, Integer total, const std::string& ext);
// The closing message of a batch save (CR line breaks).
std::string BatchSavedText(const std::string& folder, Integer total, const std::string& firstName,
                           const std::string& lastName, Integer failures);

// ---- Image chooser strip -------------------------------------------------------------------------

constexpr Integer kChooserButtonBarHeight = 40;

// The strip's rectangle (its inner size) along the bottom of the chosen monitor, 15 pixels in from its
// edges: the whole window, frameHeight (title bar and borders) included, ends 15 pixels above the bottom of
// that monitor's work area.
TRect ChooserWindowRect(const TRect& monitor, const TRect& workArea, Integer frameHeight);

struct TChooserLayout {
  TRect Panels[5];              // panels 1 .. 5, left to right, in PanelA's coordinates
  TRect Shape;                  // the frame around the middle panel
  TRect Del[5], OK[5], New[5];  // buttons in PanelB's coordinates
  TRect Cancel;
  TRect Up, Down;  // SpdBtn1 and SpdBtn2 in Panel3's coordinates
};
TChooserLayout ChooserLayout(Integer panelAWidth, Integer panelAHeight);

// The picture's rectangle inside a chooser panel (2 pixels kept free around it); empty when the picture
// or the panel is empty.
TRect FitChooserImage(Integer sourceWidth, Integer sourceHeight, Integer panelWidth, Integer panelHeight);

// The smallest libjpeg scale (1/8, 1/4, 1/2, else full) at which a picture of width x height still
// covers its box in a chooser panel of that size.
TJPEGScale ChooserJpegScale(Integer width, Integer height, Integer panelWidth, Integer panelHeight);

// List positions shown by panels 1, 2, 4 and 5 around position idx; -1 where the count leaves a panel
// unused (panel 4 needs 2 entries, panel 2 3, panel 5 4, panel 1 5).
struct TChooserNeighbours {
  Integer P1 = -1, P2 = -1, P4 = -1, P5 = -1;
};
TChooserNeighbours ChooserNeighbours(Integer idx, Integer count);

// Position after a step of n (±5): unchanged when n is 0 or the list has fewer than 6 entries.
Integer ChooserStep(Integer position, Integer n, Integer count);
// Position after moving to a neighbour by delta (±1, ±2), wrapping at both ends.
Integer ChooserMove(Integer position, Integer delta, Integer count);

// "結合コピー", with the layout name in parentheses when the button is wider than 92 pixels.
std::string JoinCopyCaption(const std::string& layoutLine, Integer buttonWidth);
