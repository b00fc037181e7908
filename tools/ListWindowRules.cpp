/*
 * Turns window, panel and picture sizes, list positions and typed texts into rectangles, indexes
 * and messages. Nothing here keeps state, so the functions can be called in any order. For the
 * strip, ChooserLayout splits an area into five panels, FitChooserImage places a picture in one of
 * them, and ChooserJpegScale reuses that fit to learn how small a JPEG may be decoded. Sizes and
 * counts used as divisors are tested first, so an empty picture, panel or list gives an empty or
 * default result.
 */
#include "tools/ListWindowRules.h"

#include <algorithm>
#include <cstdio>

#include "common/Helpers.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"
#include "tools/UnitTL.h"

TSize FileListWindowSize(const TRect& workArea, Integer storedWidth, Integer storedHeight) {
  return {std::min(storedWidth, workArea.Width() - 20), std::min(storedHeight, workArea.Height() - 40)};
}

TRect FitListPreview(Integer sw, Integer sh, Integer pw, Integer ph) {
  // A failed load leaves an empty picture: nothing to scale, and nothing to divide by.
  if (sw <= 0 || sh <= 0 || pw <= 0 || ph <= 0) return {};
  // The product is taken in floating point, so large sizes cannot overflow Integer. A 4000 x 1000
  // picture in a 300 x 200 panel first gets w = 800; that is too wide, so w becomes 300 and h 75,
  // placed at left 0, top 62.
  Int64 w = Trunc(static_cast<Extended>(sw) * ph / sh);
  Int64 h = ph;
  if (w > pw) {
    w = pw;
    h = Trunc(static_cast<Extended>(sh) * pw / sw);
  }
  const Int64 top = Trunc(ph / 2.0L - h / 2.0L), left = Trunc(pw / 2.0L - w / 2.0L);
  return Bounds(static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(w),
                static_cast<Integer>(h));
}

Integer ListColumns(Integer clientWidth, Integer columnWidth) {
  if (columnWidth <= 0) return 1;
  return std::max<Integer>(1, clientWidth / columnWidth);
}

namespace {
std::string UpperExtension(const std::string& path) { return AnsiUpperCase(ExtractExtensionW(path)); }
}  // namespace

std::string CannotOpenText(const std::string& path) {
  std::string ext = UpperExtension(path);
  // MissingFileText keeps the dot; only this text drops it.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return "この" + ext + "は開けません";
}

std::string MissingFileText(const std::string& path) {
  return "この" + UpperExtension(path) + "はありません";
}

Integer BatchJpegQuality(const std::string& text) {
  // The range is not checked here; BatchQualityAccepted does that for the text box.
  const Integer q = StrToIntDef(text, 1);
  return q == 0 ? 1 : q;
}

bool BatchQualityAccepted(const std::string& text) {
  if (text.empty()) return true;
  // 999 lies outside 0..100, so text that is no number is refused just like a number out of range.
  const Integer v = StrToIntDef(text, 999);
  return v != 999 && v >= 0 && v <= 100;
}

std::string BatchFileName(const std::string& stamp, Integer n, Integer total, const std::string& ext) {
  return stamp + "_" + FormatSequenceNumber(n, total) + ext;
}

std::string BatchSavedText(const std::string& folder, Integer total, const std::string& firstName,
                           const std::string& lastName, Integer failures) {
  std::string text = "フォルダ " + folder + "に\r";
  // A single file is named once, by lastName; firstName is then ignored.
  text += total == 1 ? lastName + "で保存しました。" : firstName + "から\r" + lastName + "で保存しました。";
  if (failures > 0)
    text += "\r\r保存出来なかったファイルがあります。\r失敗 " + std::to_string(failures) + "件が存在します。";
  return text;
}

TRect ChooserWindowRect(const TRect& monitor, const TRect& workArea, Integer frameHeight) {
  // The monitor whose corner is at 0,0 counts as the primary one. It uses the work area's width
  // and left edge, the others their full monitor width.
  const bool primary = monitor.Left == 0 && monitor.Top == 0;
  const Integer width = (primary ? workArea.Width() : monitor.Width()) - 30;
  // For a work area 1920 wide: width 1890, a fifth of it 378, times 0.85 gives 321, plus the 40
  // pixel button bar makes 361.
  const Integer height = static_cast<Integer>(Trunc(width / 5.0L * 0.85L)) + kChooserButtonBarHeight;
  const Integer left = primary ? workArea.Left + 15 : monitor.Left + 15;
  return Bounds(left, workArea.Bottom - height - frameHeight - 15, width, height);
}

TChooserLayout ChooserLayout(Integer panelAWidth, Integer panelAHeight) {
  TChooserLayout l;
  // Each panel takes a fifth of the width less its 5 pixel gap: 1890 gives pw = 373, with panels
  // starting at 5, 383, 761 and so on.
  const Integer ph = panelAHeight - 10, pw = panelAWidth / 5 - 5;
  Integer left = 5;
  for (TRect& p : l.Panels) {
    p = Bounds(left, 5, pw, ph);
    left = p.Right + 5;
  }
  const TRect& p3 = l.Panels[2];
  l.Shape = Rect(p3.Left - 4, p3.Top - 4, p3.Right + 4, p3.Bottom + 4);
  const Integer del = kChooserButtonBarHeight - 6;
  // OK and New share what Del leaves of the panel width. With pw = 373 and del = 34, ok is 166:
  // New ends at 335 and Del starts at 339.
  const Integer ok = static_cast<Integer>(Trunc((pw - del) / 2.0L - 3));
  for (int i = 0; i < 5; ++i) {
    const TRect& p = l.Panels[i];
    l.Del[i] = Bounds(p.Left + pw - del, 3, del, del);
    l.OK[i] = Bounds(p.Left, 3, ok, del);
    l.New[i] = Bounds(p.Left + ok + 3, 3, ok, del);
  }
  l.Cancel = Bounds(p3.Right - ok, 3, ok, del);
  const Integer upLeft = static_cast<Integer>(Trunc(pw / 2.0L - ok / 2.0L));
  l.Up = Bounds(upLeft, 0, ok, kChooserButtonBarHeight);
  l.Down = Bounds(upLeft, ph - kChooserButtonBarHeight, ok, kChooserButtonBarHeight);
  return l;
}

TRect FitChooserImage(Integer sw, Integer sh, Integer pw, Integer ph) {
  // 4 pixels come off the panel height below, so a panel of 4 or less has no room for a picture.
  if (sw <= 0 || sh <= 0 || pw <= 4 || ph <= 4) return {};
  Int64 h = ph - 4;
  Int64 w = Trunc(static_cast<Extended>(sw) * h / sh);
  if (pw < w) {
    w = pw - 4;
    h = Trunc(static_cast<Extended>(sh) * (pw - 4) / sw);
  }
  const Int64 top = Trunc(ph / 2.0L - h / 2.0L), left = Trunc(pw / 2.0L - w / 2.0L);
  return Bounds(static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(w),
                static_cast<Integer>(h));
}

TJPEGScale ChooserJpegScale(Integer width, Integer height, Integer panelWidth, Integer panelHeight) {
  const TRect box = FitChooserImage(width, height, panelWidth, panelHeight);
  if (box.Width() <= 0 || box.Height() <= 0) return jsFullSize;
  // Smallest scale first, so the first one that covers the box wins. 4000 x 3000 in a 373 x 321
  // panel needs a 369 x 276 box; an eighth gives 500 x 375, which is enough.
  const std::pair<TJPEGScale, Int64> scales[] = {{jsEighth, 8}, {jsQuarter, 4}, {jsHalf, 2}};
  for (const auto& [scale, d] : scales)
    if ((width + d - 1) / d >= box.Width() && (height + d - 1) / d >= box.Height()) return scale;
  return jsFullSize;
}

Integer ChooserMove(Integer position, Integer delta, Integer count) {
  if (count <= 0) return 0;
  // The remainder of a negative number is negative in C++, hence the added count: position 0,
  // delta -2, count 5 gives -2, then 3.
  return ((position + delta) % count + count) % count;
}

TChooserNeighbours ChooserNeighbours(Integer idx, Integer count) {
  TChooserNeighbours n;
  // Each limit keeps an entry from showing twice. With 4 entries and idx 0, panel 1 would wrap to
  // position 2, which panel 5 already shows.
  if (count >= 2) n.P4 = ChooserMove(idx, 1, count);
  if (count >= 3) n.P2 = ChooserMove(idx, -1, count);
  if (count >= 4) n.P5 = ChooserMove(idx, 2, count);
  if (count >= 5) n.P1 = ChooserMove(idx, -2, count);
  return n;
}

Integer ChooserStep(Integer position, Integer n, Integer count) {
  if (n == 0 || count < 6) return position;
  // From 6 entries on, one wrap is enough for a step of 5: position 1 less 5 in a list of 7 gives
  // -4, then 3.
  Integer i = position + n;
  if (i < 0) {
    i += count;
    if (i < 0) i = 0;
  }
  if (i > count - 1) i -= count;
  return std::clamp<Integer>(i, 0, count - 1);
}

std::string JoinCopyCaption(const std::string& layoutLine, Integer buttonWidth) {
  static const char* const kNames[] = {"1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};
  std::string caption = "結合コピー";
  if (buttonWidth <= 92) return caption;
  const Integer code = StrToIntDef(layoutLine, 0);
  // Codes count from 1 and the table from 0, so code 4 gives "2x2". Text that is no number reads
  // as 0 and adds no name.
  if (code >= 1 && code <= 8) caption += std::string("(") + kNames[code - 1] + ")";
  return caption;
}
