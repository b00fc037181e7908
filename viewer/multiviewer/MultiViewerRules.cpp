// The arithmetic of the all-viewer commands and of arranging, free of windows and processes.
#include <algorithm>
#include <limits>

#include "common/FileNameOrder.h"
#include "common/WorkFiles.h"
#include "platform/core/Text.h"
#include "viewer/multiviewer/MultiViewer.h"

// With lines "7", "x", "9", own handle 9 and a test that accepts 7 and 9, "x" is tested as handle
// 0 and dropped, and "9" stays in its place without being added twice. An own line that fails the
// test is removed and then appended again.
std::vector<std::string> KeepViewerLines(const std::vector<std::string>& lines, Integer ownHandle,
                                         const std::function<bool(Integer)>& isViewer) {
  std::vector<std::string> kept = lines;
  // Counting down means an erase shifts only lines that were already tested.
  for (size_t i = kept.size(); i-- > 0;)
    if (!isViewer(StrToIntDef(kept[i], 0))) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
  const std::string own = std::to_string(ownHandle);
  if (std::find(kept.begin(), kept.end(), own) == kept.end()) kept.push_back(own);
  return kept;
}

// WMCopyData reads the text only for vcCollectClipboard and vcMoveToMonitor; the other texts
// merely describe the command.
std::string ViewerCommandText(TViewerCommand code, Integer instanceNumber, Integer monitorNumber) {
  switch (code) {
    case vcFlipAll:
      return "全画像を左右反転";
    case vcCollectClipboard:
      return std::to_string(instanceNumber);
    case vcSaveAll:
      return "全画像を上書き保存";
    case vcCopyFiles:
      return "全ファイルをコピー";
    case vcShow:
      return "全画像を表示";
    case vcMoveToMonitor:
      return std::to_string(monitorNumber);
    case vcMinimize:
      return "全画像を最小化";
    case vcCollectSize:
      return "全画像のサイズ収集";
    case vcArrange:
      return "今の拡大率で全画像を整理";
  }
  return {};
}

TPoint NextMonitorPosition(const std::vector<TMonitor>& monitors, Integer i, const TRect& window) {
  if (monitors.size() < 2 || i < 0 || i >= static_cast<Integer>(monitors.size())) return window.TopLeft();
  const TMonitor& from = monitors[static_cast<size_t>(i)];
  // After the last monitor the first one follows.
  const TMonitor& to = monitors[(static_cast<size_t>(i) + 1) % monitors.size()];
  Integer dx = window.Left - from.Left(), dy = window.Top - from.Top();
  // Going from a 2560 wide monitor at 0 to a 1920 wide one at 2560, an 800 wide window at left
  // 2000 has an offset past 1920. It becomes 1920 - 800 = 1120, so the window lands at 3680, flush
  // with the right edge.
  if (dy > to.Height()) dy = to.Height() - window.Height();
  if (dx > to.Width()) dx = to.Width() - window.Width();
  return {to.Left() + dx, to.Top() + dy};
}

Integer ParseMonitorNumber(const std::string& text) {
  const Integer n = StrToIntDef(text, -1);
  return n < 0 ? -1 : n;
}

bool IsInstanceNumberText(const std::string& text) {
  // Ten digits are enough for any positive 32-bit number; separators and dots are refused because
  // the text is used as a folder name.
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ArrangeIdentity(const std::string& currentName, Integer instanceNumber, bool fileExists) {
  if (currentName == zk::kClipboardName) {
    std::string id = "_";
    id += std::to_string(instanceNumber);
    return id;
  }
  return fileExists ? currentName : std::string();
}

long double ScalePercent(Integer a, Integer b, Integer c) {
  // b must not be 0; ArrangeAll passes at least 1.
  return (static_cast<long double>(a) * (static_cast<long double>(c) / 100.0L)) /
         static_cast<long double>(b) * 100.0L;
}

bool IsArrangeGroupStart(const std::string& line) {
  return !line.empty() && (line.find(':') != std::string::npos || line[0] == '_' || line[0] == '/');
}

std::vector<std::string> SortWindowEntries(const std::vector<std::string>& list) {
  std::vector<std::vector<std::string>> groups;
  for (size_t i = 0; i < list.size(); ++i) {
    // The first line opens a group whatever it holds, so back() below has a group to add to.
    if (i == 0 || IsArrangeGroupStart(list[i])) groups.emplace_back();
    groups.back().push_back(list[i]);
  }
  std::vector<std::string> firsts;
  for (const auto& g : groups) firsts.push_back(g.front());
  // Only the first lines are sorted; the size lines of each group are fetched again by that name,
  // which must exist because it came from the groups.
  std::stable_sort(firsts.begin(), firsts.end(),
                   [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) < 0; });
  std::vector<std::string> out;
  for (const std::string& first : firsts) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.front() == first; });
    out.insert(out.end(), g->begin(), g->end());
  }
  return out;
}

Integer ClampArrangeZoom(Int64 zoom) { return static_cast<Integer>(std::clamp<Int64>(zoom, 1, 800)); }

bool LayoutArrangeColumns(const std::vector<std::string>& sorted, Integer zoom, const TRect& area,
                          TSize minCell, std::vector<std::string>& result) {
  // At zoom 50 on a 1000 x 600 area at 0,0 with a small minimum, images of 400 x 800, 600 x 400
  // and 500 x 600 become cells of 200 x 400, 300 x 200 and 250 x 300. The first two fill the
  // column at 0,0 and 0,400; the third starts a new one at 300,0, behind the widest cell.
  result.assign(1, std::to_string(zoom));
  auto sizeAt = [&](size_t i, Integer minimum) {
    // A missing, unreadable or negative size counts as 0 and so gets the minimum. The product is
    // formed in 64 bits, where it cannot overflow.
    const Int64 side = i < sorted.size() ? std::max(StrToIntDef(sorted[i], 0), 0) : 0;
    return std::max<Int64>(side * zoom / 100, minimum);
  };
  const Int64 areaRight = static_cast<Int64>(area.Left) + area.Width();
  const Int64 areaBottom = static_cast<Int64>(area.Top) + area.Height();
  Int64 x = area.Left, y = area.Top, colMax = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Lines that hold a number are sizes and are passed over; any other line is an identity
    // followed by its width and height.
    if (StrToIntDef(sorted[i], -1) != -1) continue;
    const Int64 w = sizeAt(i + 1, minCell.cx), h = sizeAt(i + 2, minCell.cy);
    if (areaBottom < y + h) {
      x += colMax;
      colMax = 0;
      y = area.Top;
    }
    // The height is tested again because a cell taller than the whole area does not fit a new
    // column either. On false the result is only partly filled and must not be used.
    if (areaRight < x + w || areaBottom < y + h) return false;
    result.push_back(sorted[i]);
    result.push_back(std::to_string(x));
    result.push_back(std::to_string(y));
    y += h;
    colMax = std::max(colMax, w);
  }
  return true;
}
