/*
 * Keeps the library's one state object, resets it, and sets its folder paths together with those
 * given to SetFolders.
 */
#include "tools/LibraryState.h"

#include "common/Settings.h"
#include "platform/graphics/Bitmap.h"

// Defaulted here, where TBitmap is complete, so that the unique_ptr members can delete their
// bitmaps.
TLibraryState::TLibraryState() = default;
TLibraryState::~TLibraryState() = default;
TLibraryState::TLibraryState(TLibraryState&&) noexcept = default;
TLibraryState& TLibraryState::operator=(TLibraryState&&) noexcept = default;

TLibraryState& Library() {
  static TLibraryState state;
  return state;
}

void ResetLibraryState() {
  Library() = TLibraryState{};
  SetFolders({});
  SetSettingsModule(TSettingsModule::Library);
}

void InitAppDataPaths() {
  if (auto f = ComputeFolders()) {
    Library().Paths = *f;
    SetFolders(*f);
  } else {
    Library().Paths = {};
    SetFolders({});
  }
}
