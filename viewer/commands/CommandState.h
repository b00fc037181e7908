#pragma once
// What the commands keep between one command and the next: the pictures a screenshot and a range save
// make, how Ctrl+S saves, the clipboard's hand-over and automatic read, the tools library's busy flags
// and list window, the parameters of the next pixel operation, and a command for all viewers being sent.
// The form owns one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Pascal.h"
#include "viewer/commands/Transforms.h"

class TBitmap;

struct TCommandState {
  TCommandState();
  ~TCommandState();
  TCommandState(const TCommandState&) = delete;
  TCommandState& operator=(const TCommandState&) = delete;

  std::unique_ptr<TBitmap> ScreenshotBitmap, RangeBitmap;
  bool RangeSave = false;  // S3Click runs: the range goes to RangeBitmap, and Save As saves it
  Integer CtrlSMode = 1;   // "CtrlSMode": 0 Ctrl+S saves as, 1 overwrites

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

  bool LibraryBusy = false;
  // 1 while a list window of the tools library is open: keys and the wheel are ignored meanwhile.
  Integer ListWindowGuard = 0;
  // The fill-colour dialog runs: the refresh paints ShapeR from the work colour file.
  bool FillPreview = false;
  // The parameters of the next pixel operation, set from a tool dialog's result.
  TPixelOpParams OpParams;

  // A command for all viewers is being sent: one that arrives meanwhile is not passed on.
  bool Broadcasting = false;
};
