// Arranging all viewers: the initiator collects every viewer's identity and image size in the arrange
// list file, lays the windows out column by column at one zoom, writes the positions back into the file,
// and every viewer applies its own entry.
#include <QLoggingCategory>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "platform/ui/KeyState.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"
#include "viewer/multiviewer/MultiViewer.h"

namespace {
// The smallest 32-bit value marks a missing number, because -1 or -1920 is a real left or top on a
// monitor placed left of or above the primary one. It is spelled as a subtraction since 2147483648
// does not fit an Integer.
constexpr Integer kMissing = -2147483647 - 1;  // StrToIntDef's stand-in for "no value"

std::string ArrangeFile() { return Folders().WorkFolder + zk::kArrangeListFile; }

// A missing or unreadable file both come back as an empty list, which the callers take as "nothing
// to arrange".
std::vector<std::string> LoadList(const std::string& path) {
  TStringList list;
  if (FileExists(path)) {
    try {
      list.LoadFromFile(path);
    } catch (const Exception&) {
      return {};
    }
  }
  return list.Items();
}

bool SaveList(const std::string& path, const std::vector<std::string>& lines) {
  TStringList list;
  for (const auto& l : lines) list.Add(l);
  try {
    list.SaveToFile(path);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// No window is arranged smaller than the floating panels it carries.
TSize MinimumCell(TForm1& form) {
  if (form.Chrome().BtnMode == 1) {
    const TSize base = form.ButtonPanelSize();
    return {form.Chrome().PanelSystemWidth + base.cx, form.Chrome().PanelSystemHeight + base.cy};
  }
  const TSize close = form.CloseButtonSize();
  return {5 * close.cx, 3 * close.cy};
}

// A file name with a line break is treated as not existing, since it would split into two lines of
// the list; its identity becomes empty and the viewer stays out of the arrangement. The clipboard
// name skips the file test, as ArrangeIdentity decides that case before it looks at the flag.
std::string OwnIdentity(const TForm1& form) {
  const std::string& name = form.Document().CurrentName;
  const bool exists = name != zk::kClipboardName && FitsOnOneLineName(name) && FileExistsLongPath(name);
  return ArrangeIdentity(name, InstanceNumber(), exists);
}

// The line index of the identity in the result (after the zoom line), or -1.
Integer FindIdentity(const std::vector<std::string>& lines, const std::string& id) {
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == id) return static_cast<Integer>(i);
  return -1;
}

// Indexes past the end are allowed, so callers can ask for at + 1 and at + 2 of a truncated list
// and get kMissing.
Integer LineValue(const std::vector<std::string>& lines, Integer i) {
  return i >= 0 && static_cast<size_t>(i) < lines.size()
             ? StrToIntDef(lines[static_cast<size_t>(i)], kMissing)
             : kMissing;
}

void ApplyZoom(TForm1& form, Integer zoom) {
  form.View().ZoomPercent = ClampArrangeZoom(zoom);
  form.ZoomClick(nullptr);
}

void ToImageOnlyMode(TForm1& form) {
  if (form.Chrome().WindowMode == wmoWindow) form.SetWindowMode(1);
}

// Both arrange commands; tag 0 arranges at the current zoom.
void ArrangeAll(TForm1& form, Integer tag) {
  // Two broadcasts pass through one file: the first fills it with sizes, the second lets each
  // viewer read its position. The file is deleted between the two and on the later exits, so sizes
  // are never taken for positions.
  const bool currentZoom = tag == 0;
  if (form.Slideshow().Running || (!currentZoom && form.Document().NoImage)) return;
  const std::string file = ArrangeFile();
  DeleteFile(file);
  const TSize cell = MinimumCell(form);
  const std::string own = OwnIdentity(form);
  Integer w = 0, h = 0;
  CurrentImageSize(form.Document(), w, h);
  // With a target zoom the own size is raised to the cell before the zoom is derived from it; at
  // the current zoom the raw size is listed and LayoutArrangeColumns applies the minimum after
  // scaling.
  if (!currentZoom) {
    w = std::max(w, cell.cx);
    h = std::max(h, cell.cy);
  }
  std::vector<std::string> first;
  // When the own identity is empty an empty file is still written, because CollectSizeForArrange
  // adds nothing unless the file exists.
  if (!own.empty()) first = {own, std::to_string(w), std::to_string(h)};
  if (!SaveList(file, first)) return;
  BroadcastToAllWindows(form, vcCollectSize);
  const std::vector<std::string> collected = LoadList(file);
  DeleteFile(file);
  if (collected.empty()) {
    ShowErrorMessage("整理できる画像がありません。");
    return;
  }
  const std::vector<std::string> sorted = SortWindowEntries(collected);
  const Integer monitor = MouseButtonHeld() ? MonitorIndexAtCursor() : MonitorNumberOfWindow(form);
  const TRect area = GetMonitorWorkArea(monitor);
  Integer zoom = form.View().ZoomPercent;
  if (!currentZoom) {
    // The tag is the share of the work area height the own image shall take. With a height of
    // 1040, an image 2080 high and tag 50 the zoom becomes 25, which shows the image 520 high. The
    // lower bound of 1 keeps the division away from zero.
    const Integer ownHeight = std::max(h, 1);
    zoom = ClampArrangeZoom(Trunc(ScalePercent(area.Height(), ownHeight, tag)));
  }
  if (currentZoom && form.WindowState() == wsMaximized) form.SetWindowState(wsNormal);
  std::vector<std::string> result;
  if (!LayoutArrangeColumns(sorted, zoom, area, cell, result)) {
    ShowErrorMessage("画像がディスプレイに入りきりません");
    return;
  }
  // The positions must be on disk before vcArrange goes out, as the receivers read them from
  // there.
  if (!SaveList(file, result)) return;
  const Integer at = own.empty() ? -1 : FindIdentity(result, own);
  // Without an entry of its own the initiator stops here, before any window has been moved.
  if (at < 0) {
    ShowErrorMessage("画像整理が出来ません。");
    DeleteFile(file);
    return;
  }
  const Integer left = LineValue(result, at + 1), top = LineValue(result, at + 2);
  if (left == kMissing || top == kMissing) {
    DeleteFile(file);
    return;
  }
  ToImageOnlyMode(form);
  if (!currentZoom) ApplyZoom(form, zoom);
  form.SetBounds(left, top, form.Width(), form.Height());
  BroadcastToAllWindows(form, vcArrange);
  DeleteFile(file);
  ForceForeground(form);
  // Each receiver of vcArrange brings itself to the front, so the initiator takes the foreground
  // back afterwards.
  WaitMs(100);
  ForceForeground(form);
}
}  // namespace

bool FitsOnOneLineName(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

void CollectSizeForArrange(TForm1& form) {
  if (form.Slideshow().Running) return;
  const std::string own = OwnIdentity(form);
  const std::string file = ArrangeFile();
  if (own.empty() || !FileExists(file)) return;
  const TSize cell = MinimumCell(form);
  Integer w = 0, h = 0;
  CurrentImageSize(form.Document(), w, h);
  // Reading and rewriting the whole file needs no lock, because the broadcast hands the command to
  // one viewer after another.
  std::vector<std::string> lines = LoadList(file);
  lines.push_back(own);
  lines.push_back(std::to_string(std::max(w, cell.cx)));
  lines.push_back(std::to_string(std::max(h, cell.cy)));
  SaveList(file, lines);
}

void ApplyArrangeEntry(TForm1& form) {
  if (form.Slideshow().Running) return;
  const std::vector<std::string> lines = LoadList(ArrangeFile());
  const std::string own = OwnIdentity(form);
  if (own.empty() || lines.empty()) return;
  const Integer at = FindIdentity(lines, own);
  if (at < 0) return;
  ToImageOnlyMode(form);
  // The first line is the common zoom; an empty or damaged one ends the work before the window is
  // moved.
  const Integer zoom = StrToIntDef(lines[0], -1);
  if (zoom == -1) return;
  ApplyZoom(form, zoom);
  const Integer left = LineValue(lines, at + 1), top = LineValue(lines, at + 2);
  if (left == kMissing || top == kMissing) return;
  form.SetBounds(left, top, form.Width(), form.Height());
  ForceForeground(form);
}

void TForm1::N202Click(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  const Integer tag = item ? item->Tag : 0;
  // A sender that is no menu item counts as tag 0 and is ignored, because 0 means "at the current
  // zoom" to ArrangeAll and belongs to N65Click.
  if (tag <= 0) return;
  ArrangeAll(*this, tag);
}

void TForm1::N65Click(TObject*) { ArrangeAll(*this, 0); }
