#pragma once
// The image lists of the file list window and the chooser strip and the loaders both use: which files
// open, the folder list in name or time order (or the slideshow history), the four image loaders and
// the composition of a slideshow page. Everything works on Library().Lists and runs on the export's
// thread. The list window's routines and the chooser's differ only where their names say so.

#include <string>
#include <vector>

#include "common/FolderFiles.h"
#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

class TBitmap;

// The built-in extensions, upper case with the dot.
bool IsBuiltInImageExt(const std::string& upperExt);
// The extension a plug-in's first pattern group stands for: from its last "." to the end, upper case
// ("*.jpg;*.jpeg" gives ".JPEG"); empty without a ".".
std::string PluginGroupExtension(const std::string& group);
// That extension for every loaded plug-in of the process, in load order.
std::vector<std::string> LoadedPluginExtensions();

// The window's plug-in manager: the "*.spi" import plug-ins of the Susie folder and the program folder.
void CreateListPluginManager();
// The three claim flags from the loaded plug-ins.
void DetectPluginFormats();

// Openable: the path's upper-cased extension is built in or a loaded plug-in's. The chooser's test
// takes the path's absolute form first.
bool IsSupportedImageExt(const std::string& path);
bool IsSupportedImageFile(const std::string& path);

// One taken folder entry.
using TListEntry = TFolderFile;
// Regular files (and links to them) of the folder whose extension opens, in a fixed enumeration order
// (the shared file-name order); a folder is never taken. folder ends with "/".
std::vector<TListEntry> EnumerateImageFolder(const std::string& folder);
// The list order. Sort type 0 (and any value but 1): by name in the shared order, byte-equal paths
// once. Sort type 1: oldest first; in step q entry q is taken when its time is the earliest left, else
// the earliest left with the lowest index. Turn type 1 reverses either order.
std::vector<std::string> OrderListEntries(const std::vector<TListEntry>& enumerated, Integer sortType,
                                          Integer turnType);

// The path list (and in slide-history mode the other three lists) of the window.
void BuildFileList(const std::string& folder);
void BuildChooserList(const std::string& folder);

// The loaders: true when the target holds the image. List and chooser panel loaders fill PreviewSource,
// the page loaders PageCell.
bool LoadImageForList(const std::string& path);
bool LoadImageForPage(const std::string& path);
bool LoadImageForChooser(const std::string& path);
bool LoadImageForChooserPage(const std::string& path);
// The desktop's thumbnail of the file (at most 512 x 512) into the named target.
bool LoadShellThumbnailForList(const std::string& path);
bool LoadShellThumbnailForPage(const std::string& path);
bool LoadShellThumbnailForChooser(const std::string& path);
bool LoadShellThumbnailForChooserPage(const std::string& path);

// The loader family's one body. Each member differs where the names above say; Delete is the delete
// confirmation's thumbnail loader (as the list preview for JPEG and BMP, the desktop's thumbnail after a
// failed PNG, the icon cache's rendering for ICO).
enum class TLoaderMember { List, Page, Chooser, ChooserPage, Delete };
bool LoadWithMember(TLoaderMember member, const std::string& path, TBitmap& target);
// The list preview of a large PNG, JPEG or BMP file decodes off the GUI thread: true when path is one (by its
// extension, not claimed by a plug-in) whose file is large enough that its decode takes noticeable time.
bool ListPreviewGoesOffThread(const std::string& path);
// The same for a chooser panel, which takes PNG files only there: a JPEG panel decodes at its small
// scale, or takes the desktop's thumbnail.
bool ChooserPanelGoesOffThread(const std::string& path);
// That decode: the same picture LoadImageForList makes of such a file, into target, with no message,
// no fallback and no shared state touched, so it may run on a worker; false when it did not make it
// (LoadImageForList then gives the file's fallback and messages). Reads the claims and colours given.
struct TListPreviewDecode {
  std::string Path;
  std::string WorkFolder;
  TColor PngBackground = 0;
};
TListPreviewDecode ListPreviewDecodeOf(const std::string& path);
bool DecodeListPreview(const TListPreviewDecode& what, TBitmap& target);

// The desktop's thumbnail (freedesktop cache, 512 class) of the file into any bitmap.
bool LoadShellThumbnailInto(const std::string& path, TBitmap& target);

// A slideshow page layout: columns x rows cells of cell width x cell height.
struct TPageLayout {
  Integer Columns = 1, Rows = 1, CellWidth = 0, CellHeight = 0;
  Integer Cells() const { return Columns * Rows; }
};
// The layout of a code on a page of width x height; unknown codes are "1x1". A code text that is not a
// number counts as 1.
TPageLayout PageLayout(Integer code, Integer width, Integer height);
TPageLayout PageLayout(const std::string& code, Integer width, Integer height);
// Where cell k lies: cells run down each column, then to the next column.
Integer PageCellLeft(const TPageLayout& layout, Integer k);
Integer PageCellTop(const TPageLayout& layout, Integer k);
// An image of width x height scaled to the cell height (aspect kept) and centred in the cell: the scaled
// size and its offset in the cell (negative when wider than the cell). An empty image gives 0 x 0.
struct TCellPlacement {
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
};
TCellPlacement PlaceInPageCell(Integer width, Integer height, Integer cellWidth, Integer cellHeight);

// The page of list entry index into PreviewSource (list window), the page holding path-list entry
// `entry` into ChooserPage (chooser). Nothing before the window is ready.
void ComposeSlidePage(Integer index);
void ComposeChooserPage(Integer entry);
