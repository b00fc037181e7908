#pragma once
// The picture the window shows: its name and the name it saves under, the holders that keep it (the
// working bitmap and its undo copy, the JPEG holder, the big bitmap) and which of them holds it, the
// GIF animation's and the icon's details, the print-manager document's layers, the folder list it is
// browsed in and the neighbour decoded ahead. The form owns one; loading, undo and browsing change it.

#include <memory>
#include <string>

#include "common/PmdLayers.h"
#include "platform/core/Pascal.h"
#include "platform/core/Process.h"
#include "platform/core/StringList.h"
#include "viewer/document/DecodeAhead.h"
#include "viewer/document/FolderList.h"

class TBitmap;
class TBigBitmap;
class TJPEGImage;

struct TDocument {
  TDocument();
  ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  // The holders (made at start-up, freed when the window goes).
  std::unique_ptr<TBitmap> WorkBitmap, UndoBitmap;
  std::unique_ptr<TJPEGImage> JpegHolder;  // the JPEG holder, best-speed decoding
  std::unique_ptr<TBigBitmap> BigImage;    // the big bitmap: 24-bit strips, sampled tiles
  bool HoldsJpeg = false, HoldsBig = false, BigLoaded = false;

  // An import plug-in reads these kinds in place of the viewer's own reader.
  bool PluginClaimsWmf = false, PluginClaimsPng = false, PluginClaimsJpeg = false;

  std::string CurrentName, SaveName;
  std::string DragOutName;  // the file this window drags out, until a drop or the paint clears it
  bool NoImage = false;
  bool NeedsNewName = true;

  bool ReloadingForZoom = false;  // the holders keep the image while the zoom re-opens it
  bool ClipboardReload = false;   // re-open the clipboard image from WorkBitmap, not the clipboard

  bool GifAutoStart = false;
  bool SuppressGifAutoStartOnce = false;
  Integer GifFrameCount = 0;
  Integer IconNumber = 0;  // of the shown icon entry
  bool PmdLoaded = false;
  TPmdLayers PmdLayers{};  // the layers of the print-manager document shown

  // Browsing the folder: the entry a failed step stopped at, while BrowseAnchor is still the current
  // name (the image shown stays current, so nothing is ever saved under the failed entry's name).
  std::string BrowseName, BrowseAnchor;
  std::unique_ptr<TStringList> FolderList;
  TFolderListCache FolderListCache;
  // The next picture of a browse step, decoded while this one shows.
  TDecodeAhead Ahead;

  // A range picture is kept open while it is the current one: close-all removes the range pictures of
  // the viewers it ends, and one held open elsewhere belongs to a viewer that lives on.
  TFileInUse RangePictureInUse;
  void KeepRangePictureInUse();
};
