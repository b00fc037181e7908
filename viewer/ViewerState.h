#pragma once
// All state of the viewer window, process-wide, beside the one main form. Start-up (FormCreate)
// prepares it; loading, zoom, layout and rendering read and change it. Kept free of widgets so tests can
// drive it without a screen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/PmdLayers.h"
#include "platform/core/Pascal.h"
#include "platform/core/StringList.h"
#include "viewer/commands/Transforms.h"
#include "viewer/document/DecodeAhead.h"
#include "viewer/document/FolderList.h"

class TBitmap;
class TBigBitmap;
class TJPEGImage;

struct TViewerState {
  Integer InstanceNumber = 0;

  // Image holders and buffers (created by FormCreate, freed by FormDestroy).
  std::unique_ptr<TBitmap> WorkBitmap, UndoBitmap, DisplayBuffer, ScreenshotBitmap, VisiblePartBitmap,
      RangeBitmap;
  std::unique_ptr<TJPEGImage> JpegHolder;  // the JPEG holder, best-speed decoding
  std::unique_ptr<TBigBitmap> BigImage;    // the big bitmap: 24-bit strips, sampled tiles

  bool PluginClaimsWmf = false, PluginClaimsPng = false, PluginClaimsJpeg = false;

  std::string CurrentName, SaveName;
  std::string DragOutName;  // the file this window drags out, until a drop or the paint clears it
  bool NoImage = false;
  bool NeedsNewName = true;
  bool Closing = false;
  // 1 while a list window of the tools library is open: keys and the wheel are ignored meanwhile.
  Integer ListWindowGuard = 0;
  bool HoldsJpeg = false, HoldsBig = false, BigLoaded = false, GifAutoStart = false, PmdLoaded = false;
  TPmdLayers PmdLayers{};  // the layers of the print-manager document shown
  bool LibraryBusy = false;
  bool FillPreview =
      false;  // the fill-colour dialog runs: the refresh paints ShapeR from the work colour file
  bool RgbPickMode = false, LocateMode = false, RangeMode = false;

  // Loading.
  bool ReloadingForZoom = false;  // the holders keep the image while the zoom re-opens it
  bool ClipboardReload = false;   // re-open the clipboard image from WorkBitmap, not the clipboard
  bool SuppressGifAutoStartOnce = false;
  Integer GifFrameCount = 0;
  Integer IconNumber = 0;  // of the shown icon entry

  // View reset and fit to screen.
  Integer CtrlSMode = 1;  // "CtrlSMode": 0 Ctrl+S saves as, 1 overwrites

  // Browsing the folder: the entry a failed step stopped at, while BrowseAnchor is still the current
  // name (the image shown stays current, so nothing is ever saved under the failed entry's name).
  std::string BrowseName, BrowseAnchor;

  // The parameters of the next pixel operation, set from a tool dialog's result.
  TPixelOpParams OpParams;

  // Keyboard settings read at start.
  Integer WindowCursorMove = 9, WindowCursorMoveShift = 1;

  // Saving and the clipboard.
  bool RangeSave = false;      // S3Click runs: the range goes to RangeBitmap, and Save As saves it
  std::string ClipboardStamp;  // time of the last paste, names its hand-over files
  // What the clipboard hand-over picture file holds (the picture's fingerprint) and the file as written:
  // a list call links it instead of writing the picture again while both still match.
  struct THandOverPicture {
    std::string Key;
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = -1, MTimeNs = 0;
  } HandOverPicture;
  bool ClipboardAutoRead = false;  // N38: paste every new clipboard bitmap
  bool CopyBusy = false, PasteBusy = false, AutoReadBusy = false;
  // The clipboard change the automatic read last looked at (nothing: look at every tick).
  std::optional<std::uint64_t> AutoReadChange;

  // A file was opened by the command line: the folder list is to be built.
  bool FolderListPending = false;
  std::unique_ptr<TStringList> FolderList;
  TFolderListCache FolderListCache;
  // The next picture of a browse step, decoded while this one shows.
  TDecodeAhead Ahead;
};

TViewerState& Viewer();
// A fresh state (tests start every case from it).
void ResetViewerState();
