// The arithmetic of the window's chrome: caption texts, title-bar glyphs, the notice's place and the
// artwork of the title screens.
#include <algorithm>

#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "viewer/chrome/Chrome.h"

TCaptionText CaptionFor(const std::string& currentName, bool rangeTempFile, Integer width, Integer height,
                        Integer zoomPercent) {
  // Returns before the zoom suffix, so the caption without an image never shows a percentage.
  if (currentName.empty()) return {zk::kTitle, "Zelkor"};
  const std::string size = IntToStr(width) + "x" + IntToStr(height);
  TCaptionText t;
  // Tested before the range flag: the clipboard name wins when both apply.
  if (currentName == zk::kClipboardName) {
    t = {std::string(zk::kClipboardName) + " " + size, "[クリップボード]"};
  } else if (rangeTempFile) {
    t = {"[範囲指定] " + size, "[範囲指定]"};
  } else {
    const std::string file = ExtractFileName(currentName);
    t = {file + "  " + size, file};
  }
  // Only the caption gets the zoom. A file a.png of 640 x 480 at 50 % gives "a.png  640x480：50%",
  // while the title stays "a.png".
  if (zoomPercent != 100) t.Caption += "：" + IntToStr(zoomPercent) + "%";
  return t;
}

// Mode 0 ignores the zoom; otherwise a zoom of exactly 1.0 already takes the larger set.
Integer GlyphSetOf(Integer btnMode, double btnZoom) {
  if (btnMode == 0) return 0;
  return btnZoom < 1.0 ? 1 : 2;
}

namespace {
struct TLine {
  Integer x1, y1, x2, y2;
};
// Coordinates are pixels of the glyph bitmap. They are fixed for each set and do not scale with
// the side.
struct TGlyphShape {
  TRect fill;  // both corners inclusive; empty: none
  TRect frame;
  TLine lines[2];
  Integer lineCount;
};

// Per glyph and set, as the own title bar draws them.
TGlyphShape ShapeOf(TSystemGlyph glyph, Integer set) {
  // The set indexes the tables unchecked; DrawSystemGlyph clamps it to 0..2 beforehand.
  switch (glyph) {
    case sgMinimise: {
      static const TGlyphShape s[3] = {
          {{}, {}, {{3, 9, 10, 9}, {3, 10, 10, 10}}, 2},
          {{}, {}, {{5, 18, 19, 18}, {5, 19, 19, 19}}, 2},
          {{}, {}, {{7, 20, 22, 20}, {7, 21, 22, 21}}, 2},
      };
      return s[set];
    }
    case sgMaximise: {
      static const TGlyphShape s[3] = {
          {{0, 0, 14, 14}, {1, 1, 10, 10}, {}, 0},
          {{4, 4, 22, 22}, {5, 5, 18, 18}, {}, 0},
          {{6, 6, 25, 25}, {7, 7, 21, 21}, {}, 0},
      };
      return s[set];
    }
    case sgRestore:
    default: {
      static const TGlyphShape s[3] = {
          {{0, 0, 14, 14}, {1, 1, 8, 8}, {{3, 10, 11, 10}, {10, 3, 10, 11}}, 2},
          {{0, 0, 31, 31}, {4, 4, 18, 18}, {{6, 20, 21, 20}, {20, 6, 20, 21}}, 2},
          {{0, 0, 31, 31}, {6, 6, 20, 20}, {{8, 22, 23, 22}, {22, 8, 22, 23}}, 2},
      };
      return s[set];
    }
  }
}

// {1, 1, 10, 10} becomes {1, 1, 11, 11}, which covers ten pixels each way.
TRect Inclusive(const TRect& r) { return {r.Left, r.Top, r.Right + 1, r.Bottom + 1}; }
}  // namespace

void DrawSystemGlyph(TBitmap& bitmap, TSystemGlyph glyph, Integer set, Integer side) {
  set = std::clamp<Integer>(set, 0, 2);
  side = std::max<Integer>(side, 1);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(side, side);
  TCanvas& c = bitmap.Canvas();
  c.Brush().Style = bsSolid;
  c.Brush().Color = clBtnFace;
  c.FillRect({0, 0, side, side});
  const TGlyphShape s = ShapeOf(glyph, set);
  // Uses the button-face brush set above, so it has to come before the frame changes the colour.
  // An empty rectangle has Right equal to Left and is skipped.
  if (s.fill.Right > s.fill.Left) c.FillRect(Inclusive(s.fill));
  if (s.frame.Right > s.frame.Left) {
    c.Brush().Color = clBtnText;
    c.FrameRect(Inclusive(s.frame));
  }
  c.Pen().Color = clBtnText;
  c.Pen().Width = 1;
  // The lines come in pairs: two adjacent rows make the minimise bar two pixels thick, and for
  // restore they form the corner of the second window.
  for (Integer i = 0; i < s.lineCount; ++i) {
    c.MoveTo(s.lines[i].x1, s.lines[i].y1);
    c.LineTo(s.lines[i].x2, s.lines[i].y2);
  }
}

TNoticeLayout NoticeLayout(Integer clientWidth, Integer clientHeight, bool large) {
  TNoticeLayout n;
  Integer w = large ? 180 : 170;
  const Integer h = large ? 30 : 18;
  // Only the small notice adapts. A client area of 150 x 100 gives the short text and the bounds
  // {0, 41, 150, 59}.
  if (!large && clientWidth < 170) {
    n.UsesShortText = true;
    w = clientWidth;
  }
  const Integer left = clientWidth / 2 - w / 2, top = clientHeight / 2 - h / 2;
  n.Bounds = {left, top, left + w, top + h};
  return n;
}

void DrawWelcomeBoard(TBitmap& bitmap) {
  // A blackboard in a wooden frame.
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(500, 320);
  TCanvas& c = bitmap.Canvas();
  c.Brush().Style = bsSolid;
  c.Brush().Color = RGB(120, 84, 48);
  c.FillRect({0, 0, 500, 320});
  c.Brush().Color = RGB(34, 72, 52);
  // Painted over the frame colour, leaving 6 pixels of it on every side.
  c.FillRect({6, 6, 494, 314});
}

void MakeClipboardGlyph(TBitmap& bitmap, bool hasImage) {
  bitmap.SetPixelFormat(pf24bit);
  if (!hasImage) {
    // An empty glyph: one column wide.
    bitmap.SetSize(1, 18);
    TCanvas& c = bitmap.Canvas();
    c.Brush().Color = clBtnFace;
    c.FillRect({0, 0, 1, 18});
    return;
  }
  // A green tick on the button face.
  bitmap.SetSize(18, 18);
  TCanvas& c = bitmap.Canvas();
  c.Brush().Color = clBtnFace;
  c.FillRect({0, 0, 18, 18});
  c.Pen().Color = RGB(0, 150, 0);
  // Three strokes, each one pixel lower than the last, thicken the tick.
  for (Integer d = 0; d < 3; ++d) {
    c.MoveTo(3, 8 + d);
    c.LineTo(7, 12 + d);
    c.LineTo(15, 4 + d);
  }
}

namespace {
Integer Scaled(Integer n, double k) { return static_cast<Integer>(Trunc(static_cast<Extended>(n) * k)); }
}  // namespace

// 34 and 68 are scaled separately, and truncation can make them disagree: at 0.75 they give 25 and
// 51, not 25 and 50.
TColumnLayout ColumnLayout(double k, bool imageOnly) {
  TColumnLayout l;
  const Integer s34 = Scaled(34, k), s68 = Scaled(68, k);
  // Indexed like B1, with slot 0 as filler. In image-only mode the first button spans both columns
  // and so covers the place of B3[1].
  const TSize sizes[7] = {
      {0, 0}, {imageOnly ? s68 : s34, s34}, {s34, s68}, {s34, s34}, {s34, s34}, {s34, s34}, {s68, s34}};
  Integer top = 0;
  for (size_t i = 1; i < l.B1.size(); ++i) {
    l.B1[i] = {0, top, sizes[i].cx, top + sizes[i].cy};
    top += sizes[i].cy;
  }
  // The right column: the save button at the top (window mode), then one beside each of B1 2..5.
  l.B3[1] = {s34, 0, s34 + s34, s34};
  // Top and height come from the left neighbour, so the rows stay aligned whatever the scale: at
  // scale 1, B3[2] is {34, 34, 68, 102} beside the tall B1[2].
  for (size_t i = 2; i < l.B3.size(); ++i) {
    const TRect& left = l.B1[i];
    l.B3[i] = {left.Width(), left.Top, left.Width() + s34, left.Bottom};
  }
  l.Width = s68;
  return l;
}

Integer ColumnHeight(const TColumnLayout& l, TPanelState state, bool promptEnabled) {
  // At scale 1 four buttons make 170, five 204 and six 238. The prompt flag has no effect in a
  // slideshow or without a file.
  const size_t last = state == psSlideshow || state == psNoFile ? 4 : promptEnabled ? 6 : 5;
  Integer h = 0;
  for (size_t i = 1; i <= last; ++i) h += l.B1[i].Height();
  return h;
}

Integer PlacedTop(Integer placement, Integer height) {
  // A height of 34 gives -32, which leaves the bottom two rows in view.
  if (placement == 2) return 2 - height;
  if (placement == 3) return -height;
  return 0;
}

Integer PlacedLeft(Integer placement, Integer width, bool rightSide, Integer clientWidth) {
  if (!rightSide) return placement == 2 ? 2 - width : placement == 3 ? -width : 0;
  // With a client width of 800 and a panel of 68, the right side gives 732 at the edge, 798 parked
  // and 800 pushed out.
  return placement == 2 ? clientWidth - 2 : placement == 3 ? clientWidth : clientWidth - width;
}

TSize CompactPanelSize(TPanelState state) {
  switch (state) {
    case psNoFile:
      return {17, 17};
    case psRange:
      return {1, 1};
    // A shown file and a running slideshow share the full size.
    default:
      return {34, 34};
  }
}

std::string SlideLayoutName(Integer layout) {
  static const char* const names[] = {"ラン\r\nダム", "1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};
  // The range is checked before indexing, so a bad setting reads as the first name instead of
  // running past the table.
  return names[layout >= 0 && layout <= 8 ? layout : 0];
}
