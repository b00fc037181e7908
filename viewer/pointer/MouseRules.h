#pragma once
// The arithmetic of the mouse: the magnifier box (its clip, size, place and pixels), the read-outs of
// colour, coordinates and range, the range frame while it is dragged, the point markers, drag scrolling,
// the layer pick of print-manager documents, the wheel and the middle-button wait. Pure functions: the
// form's handlers only wire them.

#include <string>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

class TBitmap;

// ---- Magnifier ------------------------------------------------------------------------------------

// The scale from "ZoomBoxScale": -1 gives 0.5; 0, values between -1 and 0 and values below -1 give 1.0
// (a scale of 0 would divide by zero); anything above 0 is taken as it is.
double ZoomBoxScaleOf(Extended setting);

// The part of the form on the monitor under the cursor, in client coordinates.
struct TMonitorClipInput {
  Integer BufferWidth = 0, BufferHeight = 0;  // the display buffer
  TRect Form;                                 // the form's outer rectangle on the screen
  TRect Monitor;                              // the monitor under the cursor
  bool WindowMode = false;
  Integer FrameHeight = 0, CaptionHeight = 0, MenuHeight = 0;  // SM_CYFRAME, SM_CYCAPTION, SM_CYMENU
};
TRect MonitorClip(const TMonitorClipInput& in);

// The box size for a clip and "ZoomBoxSize" (-1 no cap, 0 half the height, above 0 a cap), each side
// rounded down to a multiple of 20. A side under 20 pixels gives an empty size (no box).
TSize ZoomBoxSizeFor(const TRect& clip, Integer sizeSetting);

// The box's top-left in client coordinates: at the bottom of the clip, in the corner of "position" (0
// left, 1 right) unless the cursor is over the box there, then in the other one.
TPoint ZoomBoxPlace(TPoint cursor, const TRect& clip, TSize box, Integer position);

// The magnified picture of the display buffer around the cursor, w x h (pf24bit), with the centre cross
// inverted when centreLine is set. frame (when not empty) is the range frame, whose outline is inverted
// in the picture. Returns the colour of the centre pixel before the cross is drawn.
struct TZoomBoxDraw {
  TPoint Cursor;
  TSize Box;
  double Scale = 5.0;
  bool CentreLine = true;
  bool FrameVisible = false;
  TRect Frame;  // Left, Top, Right = Left + Width, Bottom = Top + Height
};
TColor DrawZoomPicture(const TBitmap& display, const TZoomBoxDraw& d, TBitmap& out);

// ---- Read-outs ------------------------------------------------------------------------------------

// "RGB[r,g,b]" padded with blanks to 16 characters, then "16進[ RRGGBB ]".
std::string PixelColorText(TColor color);
// Where the colour swatch goes on the status bar and its size.
constexpr TRect kSwatchRect{207, 5, 237, 15};
// The frame (client pixels) in image pixels at zoom percent: (x1, y1) - (x2, y2).
TRect RangeRectInImage(Integer left, Integer top, Integer width, Integer height, Integer zoomPercent);
// prefix + "(x1,y1)-(x2,y2) 幅w 高さh".
std::string RangeInfoText(const std::string& prefix, const TRect& imageRect);
// "範囲指定(ix,iy" as the anchor text of a press, with ")-(" appended.
std::string RangeAnchorText(Integer left, Integer top, Integer zoomPercent);
// "座標位置 X:x Y:y", or "座標位置 X:-- Y:--" outside.
std::string LocateText(Integer x, Integer y, Integer zoomPercent, bool outside);
// Trunc(v / z) with z = zoom / 100.
Integer ToImagePixels(Integer v, Integer zoomPercent);
// The last on-screen pixel of an image extent: Trunc((extent - 1) * z).
Integer ScreenExtentMax(Integer extent, Integer zoomPercent);

// ---- The range frame ------------------------------------------------------------------------------

enum TRangeFrameState { rfsNone = 0, rfsAnchored = 1, rfsDragging = 2, rfsFixed = 3 };
struct TRangeFrame {
  Integer Left = 0, Top = 0, Width = 1, Height = 1;
  TRangeFrameState State = rfsNone;
  bool Visible = false;
};
// A range press at (x, y): a visible 1 x 1 frame there, anchored.
void AnchorFrame(TRangeFrame& f, Integer x, Integer y);
// A move to (x, y) (already limited to the image): anchored and dragging frames follow it, never
// reaching left of or above their Left/Top; a fixed frame stays. Returns true when the frame changed.
bool DragFrame(TRangeFrame& f, Integer x, Integer y);
// The release: dragging becomes fixed, anything else none (the frame stays shown).
void ReleaseFrame(TRangeFrame& f);
// A frame moved by (dx, dy) inside a client area: never left of or above 0, never past the right or
// bottom edge.
void MoveFrame(TRangeFrame& f, Integer dx, Integer dy, Integer clientWidth, Integer clientHeight);

// ---- Point markers --------------------------------------------------------------------------------

constexpr Integer kMarkerCount = 20, kMarkerSize = 8;
// The top-left of a marker centred on (x, y).
TPoint MarkerTopLeft(Integer x, Integer y);
constexpr const char* kMarkerLimitText = "ﾎﾟｲﾝﾄ表示上限です。不要箇所を削除して下さい。";

// ---- Drag scrolling -------------------------------------------------------------------------------

// One axis of a drag: the new origin from the anchor and the cursor, limited at 0, and at extent - view
// only at 100 % (still images) or always (animations). applied is set when the origin was not limited.
Integer DragOrigin(Integer anchor, Integer cursor, Integer extent, Integer view, bool limitFar,
                   bool& applied);

// ---- Layer pick -----------------------------------------------------------------------------------

struct TLayerSlot {
  Integer X = 0, Y = 0, W = 0, H = 0;  // image pixels
  Integer Existence = 0;
  Integer Position = 0;  // stacking: larger is on top
};
// The layer's rectangle on screen, computed in 64 bits and clipped to the Integer range.
TRect LayerScreenRect(const TLayerSlot& s, Integer originX, Integer originY, Integer zoomPercent);
// The slot hit at (x, y): slot 0 first, then the existing slots by falling Position (above 0; the lowest
// index on ties). -1 when none.
Integer PickLayer(const std::vector<TLayerSlot>& layers, Integer originX, Integer originY,
                  Integer zoomPercent, Integer x, Integer y);

// ---- Wheel and middle button ----------------------------------------------------------------------

struct TWheelAction {
  Integer ZoomStep = 0;  // StepZoom direction, 0 for none
  Integer BarDelta = 0;  // vertical scroll bar change
};
// One notch (down or up) for "MouseWheelMode" and "WheelZoomDirection".
TWheelAction WheelNotch(bool down, Integer wheelMode, Integer zoomDirection);
// The 30 ms steps the middle button must stay down for "MouseWheelClickWait".
Integer MiddleButtonWaitSteps(Integer clickWait);

// ---- Hit test -------------------------------------------------------------------------------------

enum class THit { Nowhere, Client, Caption, Default };
struct THitInput {
  bool WindowMode = true;
  bool ScrollBars = false;
  bool DragScrollMode = false;  // "MouseMoveMode" = 1
  bool AnyMouseMode = false;
  bool RangeImageOnly = false;  // Range2
  bool Shift = false;
  bool Left = false, Right = false;
  TPoint Client;
};
// The answer of the hit test's last steps (after the magnifier, middle button and panels): Shift leaves
// the default, the window mode moves the window with a left press on the picture, image-only mode moves
// it with the left button and lets the right one through. captionDrag tells that a left press in window
// mode answered caption.
THit HitAfterPanels(const THitInput& in, bool& captionDrag);
