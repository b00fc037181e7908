// The lists of the file list window and the chooser strip, and the composition of slideshow pages.
#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

#include "common/BitmapHelpers.h"
#include "common/FileNameOrder.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"

namespace {
// Fills the path list of the list window or chooser strip, either from a sorted folder or from the
// slideshow history files, and paints pages of several images from those history lists.
// BuildFileList or BuildChooserList has to run before the page functions, which find a line in
// FrameList and read LayoutList and ImagePathList from that same line on. For each cell a loader
// fills the shared PageCell, and ComposePage scales it and copies it into PreviewSource or
// ChooserPage.
constexpr const char* kCannotOpenText = "この画像は開けません。";
// A sort or turn setting: only 1 counts (the table turns anything else to 0).
Integer ReadSwitch(const char* key) { return ReadSetting(key) == 1 ? 1 : 0; }

// A missing file and one whose read throws both end as an empty list, never a partly filled one,
// so callers cannot tell the two apart.
void LoadHistoryList(TStringList& list, const std::string& file) {
  list.Clear();
  if (!IsRegularFile(file)) return;
  try {
    list.LoadFromFile(file);
  } catch (const std::exception&) {
    list.Clear();
  }
  // This also runs after a failed read. A second build therefore gets empty lists unless the
  // history has been written again.
  DeleteFile(file);
}

// Slide-history mode: the four history files into the four lists; each file that exists is deleted.
void LoadSlideHistory(bool joinNamesAsPaths) {
  TListState& s = Library().Lists;
  const std::string& work = Library().Paths.WorkFolder;
  TStringList joinNames, images;
  LoadHistoryList(joinNames, work + zk::kSlideShowHistoryJoinNameFile);
  LoadHistoryList(s.LayoutList, work + zk::kSlideShowTypeFile);
  LoadHistoryList(s.FrameList, work + zk::kSlideShowHistoryNumberFile);
  LoadHistoryList(images, work + zk::kSlideShowFile);
  // The chooser's list is copied from images here, before the next line moves images away; the two
  // assignments cannot be swapped.
  s.PathList = joinNamesAsPaths ? joinNames : images;
  s.ImagePathList = std::move(images);
}

void FillListFromFolder(const std::string& folder) {
  TListState& s = Library().Lists;
  const Integer sortType = ReadSwitch("FileSortType");
  const Integer turnType = ReadSwitch("FileTurnType");
  s.PathList.Clear();
  s.Times.clear();
  if (folder.empty()) return;
  const std::vector<TListEntry> entries = EnumerateImageFolder(folder);
  s.Times.reserve(entries.size());
  // Times keeps enumeration order, while PathList is sorted and perhaps reversed below, so the
  // same index in both need not mean the same file.
  for (const TListEntry& e : entries) s.Times.push_back(e.Time);
  s.PathList.Items() = OrderListEntries(entries, sortType, turnType);
}

// A black cell of the given size with the text that its image cannot be opened.
void CannotOpenCell(TBitmap& cell, Integer w, Integer h) {
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(std::max(w, 0), std::max(h, 0));
  if (w > 0 && h > 0) FillRectWithColor(&cell, 0, 0, w - 1, h - 1, clBlack);
  cell.Canvas().Font().Color = clWhite;
  cell.Canvas().Font().Height = 23;
  cell.Canvas().Brush().Style = bsClear;
  cell.Canvas().TextOut(10, 50, kCannotOpenText);
}

// The first match matters: FrameList repeats a frame number for each image of a page, so with
// lines "0", "0", "1", "1" the text "1" gives 2, the line where that page starts.
Integer IndexOfExact(const TStringList& list, const std::string& text) {
  for (Integer i = 0; i < list.Count(); ++i)
    if (list[i] == text) return i;
  return -1;
}

// Composes the page whose images start at history line `start` (-1: no such page) into `page`.
void ComposePage(TBitmap& page, Integer start, Integer w, Integer h, bool chooser) {
  TListState& s = Library().Lists;
  const TPageLayout layout =
      PageLayout(start >= 0 && start < s.LayoutList.Count() ? s.LayoutList[start] : std::string("1"), w, h);
  if (!s.PageCell) s.PageCell = std::make_unique<TBitmap>();
  // The page loaders called below fill this same PageCell bitmap, so the reference sees each
  // loaded image without a copy.
  TBitmap& cell = *s.PageCell;
  TBitmap scratch;
  for (Integer k = 0; k < layout.Cells(); ++k) {
    const Integer line = start < 0 ? -1 : start + k;
    // A page without lines, or cells past the end of the history, show the black cell.
    const bool listed = line >= 0 && line < s.ImagePathList.Count();
    const bool loaded = listed && (chooser ? LoadImageForChooserPage(s.ImagePathList[line])
                                           : LoadImageForPage(s.ImagePathList[line]));
    // The replacement has exactly the cell's size, so the placement below leaves it unscaled at
    // offset 0. With start -1 the layout is 1x1 and this one cell covers the page.
    if (!loaded || cell.Empty()) CannotOpenCell(cell, layout.CellWidth, layout.CellHeight);
    const TCellPlacement p =
        PlaceInPageCell(cell.Width(), cell.Height(), layout.CellWidth, layout.CellHeight);
    if (p.Width > 0 && p.Height > 0) StretchBitmap(&cell, p.Width, p.Height);
    scratch.SetPixelFormat(pf24bit);
    // Each image goes through a bitmap of exactly one cell: a picture wider than the cell has a
    // negative Left and is cut here instead of painting over the next column, and a narrower one
    // keeps black bars.
    scratch.SetSize(layout.CellWidth, layout.CellHeight);
    if (layout.CellWidth > 0 && layout.CellHeight > 0)
      FillRectWithColor(&scratch, 0, 0, layout.CellWidth - 1, layout.CellHeight - 1, clBlack);
    if (p.Width > 0 && p.Height > 0)
      BitBlt(scratch.Canvas().Handle(), p.Left, p.Top, p.Width, p.Height, cell.Canvas().Handle(), 0, 0,
             SRCCOPY);
    BitBlt(page.Canvas().Handle(), PageCellLeft(layout, k), PageCellTop(layout, k), layout.CellWidth,
           layout.CellHeight, scratch.Canvas().Handle(), 0, 0, SRCCOPY);
  }
  // The cell image is loaded afresh for every cell: keep no large picture between pages.
  cell.SetSize(0, 0);
}
}  // namespace

std::vector<TListEntry> EnumerateImageFolder(const std::string& folder) {
  std::vector<TListEntry> out =
      ListFolderFiles(folder, [](const std::string& name) { return IsSupportedImageExt(name); });
  // The file system's own order is arbitrary on Linux: enumerate in name order, as the desktop lists.
  TFileNameOrder order{QLocale()};
  // This order also sets the indexes by which OrderListEntries breaks ties between equal times, so
  // changing it changes the time-sorted list too.
  std::stable_sort(out.begin(), out.end(),
                   [&](const TListEntry& a, const TListEntry& b) { return order.Less(a.Path, b.Path); });
  return out;
}

std::vector<std::string> OrderListEntries(const std::vector<TListEntry>& enumerated, Integer sortType,
                                          Integer turnType) {
  std::vector<std::string> out;
  out.reserve(enumerated.size());
  if (sortType == 1) {
    // The earliest time left wins; among equal times entry q in step q, else the lowest index. The
    // entries left are kept by time, so each step is logarithmic rather than a pass over the folder.
    std::map<TDateTime, std::set<size_t>> left;
    // For entries A, B, C with times 5, 5, 3, step 0 takes C as the earliest, step 1 takes B
    // because its index equals the step, and step 2 takes A. The result is C, B, A, so equal times
    // do not simply keep their enumeration order.
    for (size_t i = 0; i < enumerated.size(); ++i) left[enumerated[i].Time].insert(i);
    for (size_t q = 0; q < enumerated.size(); ++q) {
      auto earliest = left.begin();
      std::set<size_t>& group = earliest->second;
      const auto own = group.find(q);
      const size_t pick = own != group.end() ? q : *group.begin();
      group.erase(pick);
      // An emptied group has to go at once, or the next step would dereference the begin of an
      // empty set. One entry leaves per step, so the map still holds a group whenever a step
      // starts.
      if (group.empty()) left.erase(earliest);
      out.push_back(enumerated[pick].Path);
    }
  } else {
    for (const TListEntry& e : enumerated) out.push_back(e.Path);
    TFileNameOrder order{QLocale()};
    std::stable_sort(out.begin(), out.end(),
                     [&](const std::string& a, const std::string& b) { return order.Less(a, b); });
    // unique drops only neighbouring repeats, so it has to follow the sort. The time order above
    // keeps repeated paths.
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  if (turnType == 1) std::reverse(out.begin(), out.end());
  return out;
}

void BuildFileList(const std::string& folder) {
  TListState& s = Library().Lists;
  if (!s.SlideHistory) {
    FillListFromFolder(folder);
    return;
  }
  LoadSlideHistory(true);
  s.PageWidth = ReadSetting("DllSlideShowHistoryW", TSettingReader::Library);
  s.PageHeight = ReadSetting("DllSlideShowHistoryH", TSettingReader::Library);
  if (!s.PreviewSource) s.PreviewSource = std::make_unique<TBitmap>();
  s.PreviewSource->SetPixelFormat(pf24bit);
  // ComposeSlidePage takes the page size from this bitmap's width and height, not from PageWidth
  // and PageHeight.
  s.PreviewSource->SetSize(std::max(s.PageWidth, 0), std::max(s.PageHeight, 0));
}

void BuildChooserList(const std::string& folder) {
  TListState& s = Library().Lists;
  if (!s.SlideHistory) {
    FillListFromFolder(folder);
    return;
  }
  LoadSlideHistory(false);
  // The strip starts at the last history line; an empty history gives index -1 and an empty entry.
  s.CurrentIndex = s.PathList.Count() - 1;
  s.CurrentEntry = s.CurrentIndex >= 0 ? s.PathList[s.CurrentIndex] : std::string();
}

TPageLayout PageLayout(Integer code, Integer w, Integer h) {
  // Row 0 is padding so that the code indexes the table directly: code 5 gives 3 columns by 2
  // rows, six cells.
  static const Integer kGrid[9][2] = {{1, 1}, {1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {4, 2}, {3, 3}, {4, 3}};
  TPageLayout l;
  if (code >= 1 && code <= 8) {
    l.Columns = kGrid[code][0];
    l.Rows = kGrid[code][1];
  }
  // The division drops the remainder: a width of 1000 in 3 columns gives cells of 333, and the
  // last pixel column belongs to no cell.
  l.CellWidth = w / l.Columns;
  l.CellHeight = h / l.Rows;
  return l;
}

TPageLayout PageLayout(const std::string& code, Integer w, Integer h) {
  return PageLayout(StrToIntDef(code, 1), w, h);
}

// With 2 rows and cells of 300 x 200, cell 3 is in column 1, row 1, so it lies at left 300, top
// 200.
Integer PageCellLeft(const TPageLayout& l, Integer k) { return (k / l.Rows) * l.CellWidth; }
Integer PageCellTop(const TPageLayout& l, Integer k) { return (k % l.Rows) * l.CellHeight; }

TCellPlacement PlaceInPageCell(Integer w, Integer h, Integer cellWidth, Integer cellHeight) {
  TCellPlacement p;
  if (w <= 0 || h <= 0 || cellHeight <= 0) return p;
  p.Height = cellHeight;
  // The product is taken in 64 bits so that large sizes do not overflow. In a 300 x 200 cell, a
  // 3000 x 1000 image becomes 600 wide with Left -150, losing 150 pixels on each side. A very
  // narrow image can round down to width 0, which ComposePage skips.
  p.Width = static_cast<Integer>(static_cast<Int64>(cellHeight) * w / h);
  p.Left = cellWidth / 2 - p.Width / 2;
  p.Top = cellHeight / 2 - p.Height / 2;
  return p;
}

void ComposeSlidePage(Integer index) {
  TLibraryState& lib = Library();
  if (!lib.FormReady) return;
  TListState& s = lib.Lists;
  if (!s.PreviewSource) return;
  // An index without a history line gives -1, which ComposePage turns into the black cell with its
  // text.
  const Integer start = IndexOfExact(s.FrameList, std::to_string(index));
  ComposePage(*s.PreviewSource, start, s.PreviewSource->Width(), s.PreviewSource->Height(), false);
}

void ComposeChooserPage(Integer entry) {
  TLibraryState& lib = Library();
  if (!lib.FormReady) return;
  TListState& s = lib.Lists;
  Integer start = -1;
  if (entry >= 0 && entry < s.PathList.Count()) {
    // The entry leads to its path, the path to its history line, and that line's frame number to
    // the first line of the page. A path listed more than once resolves to its first line, and so
    // to that line's page.
    const Integer line = IndexOfExact(s.ImagePathList, s.PathList[entry]);
    if (line >= 0 && line < s.FrameList.Count()) start = IndexOfExact(s.FrameList, s.FrameList[line]);
  }
  if (!s.ChooserPage) s.ChooserPage = std::make_unique<TBitmap>();
  TBitmap& page = *s.ChooserPage;
  // BuildChooserList does not set these two sizes, so they have to be in place before this call; a
  // zero side gives an empty page.
  const Integer w = std::max(s.PageWidth, 0), h = std::max(s.PageHeight, 0);
  page.SetPixelFormat(pf24bit);
  page.SetSize(w, h);
  if (w > 0 && h > 0) FillRectWithColor(&page, 0, 0, w - 1, h - 1, clBlack);
  ComposePage(page, start, w, h, true);
}
