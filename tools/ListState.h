#pragma once
// The state of the file list window and the chooser strip: the lists they show, the bitmaps their
// loaders fill and what the plug-ins claim. One per export, inside the library state.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/StringList.h"

class TBitmap;
class TSPIs;

// Which window owns the lists: the loaders and builders differ per window.
enum class TListOwner { FileList, Chooser };

struct TListState {
  TListOwner Owner = TListOwner::FileList;
  // "DllSlideShowHistory" = 1: the lists come from the slideshow history files.
  bool SlideHistory = false;

  // Folder mode: full paths of image files; slide-history mode: the history lines.
  TStringList PathList;
  // Slide-history mode: per shown image its layout code, its frame number and its path.
  TStringList LayoutList, FrameList, ImagePathList;
  // Last-write time of each taken entry in enumeration order; grows with the folder.
  std::vector<TDateTime> Times;

  // A loaded plug-in takes over that format.
  bool ClaimsJpeg = false, ClaimsPng = false, ClaimsWmf = false;

  std::unique_ptr<TBitmap> PreviewSource, PageCell, ChooserPage;
  // Chooser: the size the panel loader decoded (0 = none recorded) and the frame count of that image.
  Integer DecodedWidth = 0, DecodedHeight = 0;
  // Chooser: the panel the next panel load fills (0: no panel, decode at full size).
  Integer PanelWidth = 0, PanelHeight = 0;
  Integer FrameCount = 1;

  // The page a slideshow page is composed on: the list window's "DllSlideShowHistoryW/H", the chooser's
  // "CopyOpenOldWidth/Height".
  Integer PageWidth = 0, PageHeight = 0;
  // Chooser, slide-history mode: the entry the strip starts at.
  std::string CurrentEntry;
  Integer CurrentIndex = -1;

  // "ZelkorNo" (the calling viewer; names its icon cache folder) and "CgExtendMode" as read.
  Integer CallerInstanceNumber = 0;
  Integer CgExtendMode = 0;

  // The window's plug-in manager (the library's one manager while the window is open).
  std::unique_ptr<TSPIs> Plugins;

  TListState();
  ~TListState();
  TListState(TListState&&) noexcept;
  TListState& operator=(TListState&&) noexcept;
};
