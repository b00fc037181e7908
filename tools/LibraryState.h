#pragma once
// Everything the library keeps while an export runs, in one place. Each export starts from a fresh
// state and leaves a fresh state behind (Frame.h), so no value passes from one call to the next except
// through files and the settings file. A unit that needs more per-call state adds a field here.

#include <memory>

#include "common/Folders.h"
#include "platform/core/Pascal.h"
#include "tools/ListState.h"
#include "tools/PreviewState.h"

class TBitmap;

struct TLibraryState {
  // Set by InitAppDataPaths; ProgramFolder is the viewer's, as both run in one process.
  TZelkorFolders Paths;
  // False while an export builds its window, true just before the window is shown modally.
  bool FormReady = false;
  // "MonitorNo" as read by the dialog frame.
  Integer MonitorNo = 0;

  // Kernel parameters, set by the dialogs' slider handlers.
  double EffectP1 = 0, EffectP2 = 0, EffectP3 = 0;
  Integer EffectN1 = 0, EffectN2 = 0, EffectN3 = 0;

  // The part of the work buffers that the last store filled; kernels never read beyond it.
  Integer RgbStoredWidth = 0, RgbStoredHeight = 0;
  Integer HsvStoredWidth = 0, HsvStoredHeight = 0;

  // The untouched preview that the raster-operation preview restores from; in the JPEG dialog the
  // untouched source that every trial encodes.
  std::unique_ptr<TBitmap> HelperBitmap;
  // The preview engine of the adjustment and JPEG dialogs.
  TPreviewState Preview;
  // The lists, bitmaps and claims of the file list window and the chooser strip.
  TListState Lists;
  // The delete confirmation's thumbnail at its own size, and fitted to the image box.
  std::unique_ptr<TBitmap> DeleteThumbnail, DeleteDisplayBitmap;

  TLibraryState();
  ~TLibraryState();
  TLibraryState(TLibraryState&&) noexcept;
  TLibraryState& operator=(TLibraryState&&) noexcept;
};

TLibraryState& Library();
// Back to the state of a freshly loaded library; the settings routines read with the library's
// defaults and no folder paths are set.
void ResetLibraryState();

// The five folder paths, computed as the viewer computes them (through the registry pass). The library
// creates none of the folders. Without a usable settings base the paths stay empty.
void InitAppDataPaths();
