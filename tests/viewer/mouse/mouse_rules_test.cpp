#include "viewer/pointer/MouseRules.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"

namespace {
TEST(MagnifierRules, ClipAndBoxSize) {
  // One monitor that holds the whole window: the clip is the display buffer plus one.
  TMonitorClipInput in;
  in.BufferWidth = 1000;
  in.BufferHeight = 500;
  in.Form = Bounds(100, 100, 1010, 560);
  in.Monitor = Bounds(0, 0, 1920, 1080);
  in.WindowMode = true;
  const TRect clip = MonitorClip(in);
  EXPECT_EQ(clip, TRect(0, 0, 1001, 501));
  struct Case {
    Integer setting, bufferHeight, w, h;
  };
  const Case cases[] = {
      {300, 500, 300, 300},  // both sides capped (uncapped 499 x 500)
      {-1, 500, 480, 500},   // no cap, rounded down to 20
      {0, 501, 480, 240},    // half the height: 501 div 2 - 1 = 249 -> 240
      {10, 500, 0, 0},       // under 20 pixels: no box
  };
  for (const Case& c : cases) {
    in.BufferHeight = c.bufferHeight;
    EXPECT_EQ(ZoomBoxSizeFor(MonitorClip(in), c.setting), (TSize{c.w, c.h})) << c.setting;
  }
}

TEST(MagnifierRules, ClipOfAWindowHangingOffItsMonitor) {
  TMonitorClipInput in;
  in.BufferWidth = 800;
  in.BufferHeight = 600;
  in.Form = Bounds(-50, -20, 810, 690);
  in.Monitor = Bounds(0, 0, 700, 600);
  in.WindowMode = true;
  in.FrameHeight = 4;
  in.CaptionHeight = 23;
  in.MenuHeight = 20;
  // Left: 0 - (-50) - 4; top: 20; right: 700 + 0 + 50 + 1; bottom: 600 + 20 + 1 - 4 - 23 - 20.
  EXPECT_EQ(MonitorClip(in), TRect(46, 20, 751, 574));
  in.WindowMode = false;
  EXPECT_EQ(MonitorClip(in), TRect(50, 20, 751, 621));
}

TEST(MagnifierRules, ScaleFromSetting) {
  const std::pair<Extended, double> cases[] = {{5, 5.0}, {10, 10.0},   {-1, 0.5}, {-5, 1.0},
                                               {0, 1.0}, {-0.5L, 1.0}, {1, 1.0}};
  for (auto [setting, scale] : cases)
    EXPECT_EQ(ZoomBoxScaleOf(setting), scale) << static_cast<double>(setting);
}

TEST(MagnifierRules, BoxJumpsAwayFromTheCursor) {
  const TRect clip{0, 0, 1001, 501};
  const TSize box{300, 300};
  struct Case {
    Integer position;
    TPoint cursor, expected;
  };
  const Case cases[] = {
      {0, {50, 50}, {0, 200}},       // above the box: stays bottom left
      {0, {50, 250}, {700, 200}},    // over the box: bottom right
      {0, {0, 250}, {0, 200}},       // on its left edge: not inside
      {1, {50, 250}, {700, 200}},    // bottom right, cursor elsewhere
      {1, {800, 250}, {0, 200}},     // over the right box: bottom left
      {1, {1000, 250}, {700, 200}},  // at the clip's last column: not inside
  };
  for (const Case& c : cases) {
    const TPoint p = ZoomBoxPlace(c.cursor, clip, box, c.position);
    EXPECT_EQ(p.X, c.expected.X) << c.position << " " << c.cursor.X << "," << c.cursor.Y;
    EXPECT_EQ(p.Y, c.expected.Y);
  }
}

// The picture as the GDI calls make it: a button-face bitmap, the stretch of the source area, the frame's
// outline inverted in a copy of the buffer, the cross inverted.
std::unique_ptr<TBitmap> Reference(TBitmap& display, const TZoomBoxDraw& d) {
  const Integer w = d.Box.cx, h = d.Box.cy;
  const long double s = d.Scale;
  const Integer ts = static_cast<Integer>(Trunc(s));
  auto result = std::make_unique<TBitmap>(w, h);
  TBitmap& out = *result;
  out.Canvas().Brush().Color = clBtnFace;
  out.Canvas().FillRect(TRect{0, 0, w, h});
  TBitmap source(display.Width(), display.Height());
  BitBlt(source.Canvas().Handle(), 0, 0, display.Width(), display.Height(), display.Canvas().Handle(), 0, 0,
         SRCCOPY);
  if (d.FrameVisible) {
    const Integer t = s >= 1 ? 1 : 2;
    const TRect& f = d.Frame;
    HDC dc = source.Canvas().Handle();
    PatBlt(dc, f.Left, f.Top, f.Width(), t, DSTINVERT);
    PatBlt(dc, f.Left, f.Top + 1, t, f.Height() - 1, DSTINVERT);
    PatBlt(dc, f.Right - t, f.Top + 1, t, f.Height() - 1, DSTINVERT);
    PatBlt(dc, f.Left + 1, f.Bottom - t, f.Width() - 2, t, DSTINVERT);
  }
  Integer dx = 0, dy = 0;
  if (s > 1) {
    dx = (w / ts) % 2 == 0 ? -static_cast<Integer>(Trunc(s / 2)) : (d.Cursor.X ? -ts : 0);
    dy = (h / ts) % 2 == 0 ? -static_cast<Integer>(Trunc(s / 2)) : (d.Cursor.Y ? -ts : 0);
  }
  HDC o = out.Canvas().Handle();
  SetStretchBltMode(o, COLORONCOLOR);
  StretchBlt(o, dx, dy, w + ts, h + ts, source.Canvas().Handle(),
             static_cast<Integer>(Trunc(d.Cursor.X - w / 2.0L / s)),
             static_cast<Integer>(Trunc(d.Cursor.Y - h / 2.0L / s)), static_cast<Integer>(Trunc(w / s + 1)),
             static_cast<Integer>(Trunc(h / s + 1)), SRCCOPY);
  if (d.CentreLine) {
    PatBlt(o, 0, h / 2, w, 1, DSTINVERT);
    PatBlt(o, w / 2, 0, 1, h, DSTINVERT);
  }
  return result;
}

TEST(MagnifierRules, PictureMatchesTheGdiSteps) {
  TBitmap display(240, 160);
  for (Integer y = 0; y < display.Height(); ++y)
    for (Integer x = 0; x < display.Width(); ++x)
      display.SetPixelColor(
          x, y, RGB(static_cast<Byte>(x * 7), static_cast<Byte>(y * 13), static_cast<Byte>(x ^ y)));
  struct Case {
    double scale;
    TPoint cursor;
    TSize box;
    bool frame, cross;
  };
  const Case cases[] = {
      {5, {120, 80}, {100, 60}, true, true},     // w div 5 even
      {5, {3, 2}, {80, 40}, false, true},        // near the corner: the button face shows
      {3, {120, 80}, {60, 60}, true, false},     // w div 3 odd
      {3, {0, 0}, {60, 60}, false, true},        // odd, cursor at 0
      {10, {230, 150}, {100, 100}, true, true},  // past the buffer's far edges
      {0.5, {100, 70}, {40, 40}, true, true},    // reduced: frame outline 2 wide
      {1, {100, 70}, {40, 40}, true, true},
  };
  for (const Case& c : cases) {
    TZoomBoxDraw d;
    d.Cursor = c.cursor;
    d.Box = c.box;
    d.Scale = c.scale;
    d.CentreLine = c.cross;
    d.FrameVisible = c.frame;
    d.Frame = Bounds(110, 75, 15, 9);
    TBitmap ours;
    const TColor centre = DrawZoomPicture(display, d, ours);
    std::unique_ptr<TBitmap> refOwner = Reference(display, d);
    TBitmap& ref = *refOwner;
    ASSERT_EQ(ours.Width(), ref.Width());
    ASSERT_EQ(ours.Height(), ref.Height());
    Integer differ = 0;
    for (Integer y = 0; y < ref.Height(); ++y)
      for (Integer x = 0; x < ref.Width(); ++x) differ += ours.GetPixelColor(x, y) != ref.GetPixelColor(x, y);
    EXPECT_EQ(differ, 0) << "scale " << c.scale << " cursor " << c.cursor.X << "," << c.cursor.Y;
    // The centre's colour is taken before the cross inverts it (twice, where row and column meet).
    EXPECT_EQ(centre, ref.GetPixelColor(c.box.cx / 2, c.box.cy / 2));
  }
}

TEST(ReadOutRules, ColourText) {
  EXPECT_EQ(PixelColorText(RGB(255, 0, 0)), "RGB[255,0,0]    16進[ FF0000 ]");
  EXPECT_EQ(PixelColorText(RGB(1, 2, 171)), "RGB[1,2,171]    16進[ 0102AB ]");
  EXPECT_EQ(PixelColorText(RGB(255, 255, 255)), "RGB[255,255,255]16進[ FFFFFF ]");
  EXPECT_EQ(kSwatchRect, Bounds(207, 5, 30, 10));
}

TEST(ReadOutRules, RangeInImagePixels) {
  struct Case {
    Integer left, top, width, height, zoom;
    TRect expected;
  };
  const Case cases[] = {
      {3, 4, 5, 6, 200, {1, 2, 4, 5}},  // x 1, width 2 + 1; top and height even: no extra row
      {10, 10, 20, 20, 100, {10, 10, 30, 30}}, {10, 10, 20, 21, 50, {20, 20, 60, 62}},
      {3, 3, 5, 5, 150, {2, 2, 5, 5}},  // s = 1: never an extra pixel
      {8, 8, 8, 8, 400, {2, 2, 4, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RangeRectInImage(c.left, c.top, c.width, c.height, c.zoom), c.expected) << c.zoom;
  EXPECT_EQ(RangeInfoText("範囲指定", {1, 2, 4, 5}), "範囲指定(1,2)-(4,5) 幅3 高さ3");
  EXPECT_EQ(RangeAnchorText(3, 5, 200), "範囲指定(1,2)-(");
  EXPECT_EQ(LocateText(101, 7, 50, false), "座標位置 X:202 Y:14");
  EXPECT_EQ(LocateText(101, 7, 50, true), "座標位置 X:-- Y:--");
  EXPECT_EQ(ScreenExtentMax(100, 200), 198);
}

TEST(FrameRules, StatesOfOneDrag) {
  TRangeFrame f;
  AnchorFrame(f, 50, 40);
  EXPECT_EQ(f.State, rfsAnchored);
  EXPECT_TRUE(f.Visible);
  EXPECT_TRUE(DragFrame(f, 60, 45));
  EXPECT_EQ(f.State, rfsDragging);
  EXPECT_EQ(f.Width, 11);
  EXPECT_EQ(f.Height, 6);
  // Left of and above the anchor: the edge moves to the cursor, one pixel wide.
  DragFrame(f, 30, 20);
  EXPECT_EQ(f.Left, 30);
  EXPECT_EQ(f.Width, 1);
  EXPECT_EQ(f.Top, 20);
  EXPECT_EQ(f.Height, 1);
  ReleaseFrame(f);
  EXPECT_EQ(f.State, rfsFixed);
  EXPECT_FALSE(DragFrame(f, 90, 90));  // a fixed frame stays
  EXPECT_EQ(f.Width, 1);

  // A release without a move: no range, the frame still shown.
  TRangeFrame g;
  AnchorFrame(g, 5, 5);
  ReleaseFrame(g);
  EXPECT_EQ(g.State, rfsNone);
  EXPECT_TRUE(g.Visible);
}

TEST(FrameRules, MovedFrameStaysInTheClient) {
  struct Case {
    Integer dx, dy, left, top;
  };
  const Case cases[] = {{-100, -100, 0, 0}, {500, 500, 180, 130}, {5, 6, 25, 26}};
  for (const Case& c : cases) {
    TRangeFrame f;
    f.Left = f.Top = 20;
    f.Width = 20;
    f.Height = 70;
    MoveFrame(f, c.dx, c.dy, 200, 200);
    EXPECT_EQ(f.Left, c.left) << c.dx;
    EXPECT_EQ(f.Top, c.top) << c.dy;
  }
}

TEST(MarkerRules, CentredOnThePoint) {
  EXPECT_EQ(MarkerTopLeft(13, 20), (TPoint{9, 16}));
  EXPECT_EQ(MarkerTopLeft(2, 0), (TPoint{-2, -4}));
}

TEST(DragScrollRules, LimitsPerZoom) {
  struct Case {
    Integer anchor, cursor, extent, view;
    bool limitFar;
    Integer origin;
    bool applied;
  };
  const Case cases[] = {
      {300, 10, 400, 200, true, 200, false},  // 100 %: stops at the right edge
      {300, 10, 400, 200, false, 290, true},  // 200 %: only 0 limits
      {100, 150, 400, 200, true, 0, false},   // never below 0
      {150, 100, 400, 200, true, 50, true},
  };
  for (const Case& c : cases) {
    bool applied = !c.applied;
    EXPECT_EQ(DragOrigin(c.anchor, c.cursor, c.extent, c.view, c.limitFar, applied), c.origin) << c.anchor;
    EXPECT_EQ(applied, c.applied);
  }
}

TEST(LayerRules, SlotZeroThenTheTopmost) {
  std::vector<TLayerSlot> layers(103);
  layers[0] = {0, 0, 10, 10, 1, 0};
  layers[5] = {20, 20, 50, 50, 1, 3};
  layers[7] = {30, 30, 50, 50, 1, 9};
  layers[8] = {30, 30, 50, 50, 0, 20};  // gone
  layers[9] = {30, 30, 50, 50, 1, 9};   // ties with 7: the lower index first
  EXPECT_EQ(PickLayer(layers, 0, 0, 100, 5, 5), 0);
  EXPECT_EQ(PickLayer(layers, 0, 0, 100, 40, 40), 7);
  EXPECT_EQ(PickLayer(layers, 0, 0, 100, 25, 25), 5);
  EXPECT_EQ(PickLayer(layers, 0, 0, 100, 20, 25), -1);  // on the edge: strict
  EXPECT_EQ(PickLayer(layers, 0, 0, 100, 200, 200), -1);
  EXPECT_EQ(PickLayer(layers, 10, 10, 200, 50, 50), 7);  // (30 - 10) x 2 = 40 .. 140

  // Huge document values neither overflow nor wrap round into the view.
  TLayerSlot huge{2000000000, 2000000000, 2000000000, 2000000000, 1, 1};
  const TRect r = LayerScreenRect(huge, -2000000000, -2000000000, 800);
  EXPECT_EQ(r.Left, 2147483647);
  EXPECT_EQ(r.Right, 2147483647);
  std::vector<TLayerSlot> two{TLayerSlot{}, huge};
  EXPECT_EQ(PickLayer(two, -2000000000, -2000000000, 800, 10, 10), -1);
}

TEST(WheelRules, NotchesAndWaits) {
  struct Case {
    bool down;
    Integer mode, direction, zoom, bar;
  };
  const Case cases[] = {
      {true, 1, 0, 1, 0},  {false, 1, 0, -1, 0},  {true, 5, 0, 1, 0},  // any mode but 0 zooms
      {true, 1, 1, -1, 0}, {false, 1, 7, 1, 0},                        // any direction but 0 reverses
      {true, 0, 0, 0, 36}, {false, 0, 0, 0, -36},
  };
  for (const Case& c : cases) {
    const TWheelAction a = WheelNotch(c.down, c.mode, c.direction);
    EXPECT_EQ(a.ZoomStep, c.zoom) << c.down << c.mode << c.direction;
    EXPECT_EQ(a.BarDelta, c.bar);
  }
  const std::pair<Integer, Integer> waits[] = {{1, 3}, {2, 8}, {3, 19}, {0, 8}, {7, 8}};
  for (auto [value, steps] : waits) EXPECT_EQ(MiddleButtonWaitSteps(value), steps) << value;
}

TEST(HitRules, LastSteps) {
  struct Case {
    bool windowMode, anyMode, range2, shift, left, right;
    TPoint client;
    THit hit;
    bool captionDrag;
  };
  const Case cases[] = {
      {true, false, false, false, true, false, {5, 5}, THit::Caption, true},
      {true, false, false, false, true, false, {0, 5}, THit::Default, false},  // on the edge
      {true, true, false, false, true, false, {5, 5}, THit::Default, false},   // a mouse mode is on
      {true, false, false, true, true, false, {5, 5}, THit::Default, true},    // Shift: flag untouched
      {false, false, false, false, true, false, {5, 5}, THit::Caption, false},
      {false, false, false, false, true, true, {5, 5}, THit::Client, false},  // right wins
      {false, false, false, false, false, false, {5, 5}, THit::Nowhere, false},
      {false, false, true, false, true, false, {5, 5}, THit::Default, false},  // Range2 draws
  };
  for (const Case& c : cases) {
    THitInput in;
    in.WindowMode = c.windowMode;
    in.AnyMouseMode = c.anyMode;
    in.RangeImageOnly = c.range2;
    in.Shift = c.shift;
    in.Left = c.left;
    in.Right = c.right;
    in.Client = c.client;
    bool drag = c.shift;  // Shift leaves it as it was
    EXPECT_EQ(HitAfterPanels(in, drag), c.hit);
    EXPECT_EQ(drag, c.captionDrag);
  }
}
}  // namespace
