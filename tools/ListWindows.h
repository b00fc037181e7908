#pragma once
// What the file list window and the chooser strip share for one call: the keys they read at the start,
// the placement hand-over and start of new viewers, the wheel lock filter and the duplicate image file.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Pascal.h"

class TBitmap;
class TGIFImage;
class TImage;

struct TListCall {
  std::string ProgramPath;  // the viewer program that new viewers run
  bool ClipboardList = false;
  bool SlideHistory = false;
  std::string DllFileName;
  Integer WheelLock = 0;
  Integer CallerHandle = 0;  // "ZelkorNo": the calling viewer's window
  Integer JpegQuality = 75;
  Integer MonitorNo = 0;
  Integer CgExtendMode = 0;
  // Where the next viewer started from the window goes; left and top grow by 20 after each start.
  Integer PlaceLeft = 0, PlaceTop = 0, PlaceWidth = 0, PlaceHeight = 0;
};

// Reads the keys both windows read at the start ("ClipboardFileList" is written back as 0, "CopyOpen"
// as 0 after the placement keys), computes the folders and sets up the shared list state.
TListCall BeginListCall(const std::string& programPath, bool chooser);

// Writes the result keys for the viewer and returns the result; a choice (result not -1) that cannot be
// handed over is reported with the settings file's write error and returns -1, so the viewer does
// nothing with a stale key.
Integer HandOverListResult(Integer result, const std::vector<std::pair<std::string, std::string>>& keys);

// Writes the placement hand-over keys and starts a viewer on the file with an argument vector (program,
// file); false when it could not be started.
bool StartViewer(const TListCall& call, const std::string& file);

// The duplicate image file of the work folder, written whole or not at all; false when it could not be
// written.
std::string ClipTempFile();
bool SaveClipTemp(TBitmap& bitmap);
// Saves the bitmap as the duplicate image file and puts it on the clipboard; the error box
// "クリップボードに画像が入りません。" when the clipboard refuses it.
void CopyToClipboardViaClipTemp(TBitmap& bitmap);

// While it lives, wheel turns are dropped everywhere in the application when the lock is 1; the lock is
// read through the reference, so a window may change it while it is open.
std::unique_ptr<QObject> InstallWheelLockFilter(const Integer& lock);

// The middle-button press that opened the window is forgotten, so the viewer does not take it for a new
// hold once the window closes.
void ClearMiddleButtonPress();

// Bitmap scaled into a display bitmap of w x h: resampled when it shrinks (or smooth enlarging is on),
// stretched pixel by pixel otherwise.
void MakeDisplayBitmap(TBitmap& source, TBitmap& display, Integer w, Integer h, bool smooth);

// The delete confirmation of a listed file with its thumbnail, centred on the monitor; true when the
// user confirmed with "削除".
bool ConfirmListedFileDelete(const std::string& path, Integer monitorNo);

// A GIF file animated in an image control at a given size, over the panel colour (so transparent parts
// show the panel). Its painter stops when another file plays, on Stop and with the player.
class TGifPlayer {
 public:
  TGifPlayer();
  ~TGifPlayer();
  TGifPlayer(const TGifPlayer&) = delete;
  TGifPlayer& operator=(const TGifPlayer&) = delete;
  // False (and nothing playing) when the file cannot be read as a GIF.
  bool Play(const std::string& path, TImage& image, Integer width, Integer height, Integer background);
  void Stop();
  bool Playing() const { return gif_ != nullptr; }

 private:
  std::unique_ptr<TGIFImage> gif_;
};

// Decodes previews on a worker thread, one after another in the order asked. A result reaches its
// callback on the GUI thread (through the context object) only when no Drop came after its request, so
// the caller that asks anew after a Drop has the latest request win.
class TPreviewWorker {
 public:
  // Runs on the worker: true when the picture was made. Touches nothing but its own data.
  using TDecode = std::function<bool(TBitmap&)>;
  // Runs on the GUI thread with the picture, or null when the decode failed.
  using TDone = std::function<void(std::shared_ptr<TBitmap>)>;
  explicit TPreviewWorker(QObject* context);
  ~TPreviewWorker();  // waits for a decode in flight; its result is dropped
  TPreviewWorker(const TPreviewWorker&) = delete;
  TPreviewWorker& operator=(const TPreviewWorker&) = delete;
  void Request(TDecode decode, TDone done);
  // No result of an earlier request arrives any more; the waiting ones are not decoded.
  void Drop();
  // Requests since the last Drop whose results have not arrived yet.
  bool Pending() const { return outstanding_ > 0; }

 private:
  struct TJob {
    TDecode Decode;
    TDone Done;
    std::uint64_t Ticket = 0;
  };
  void Run();
  QObject* context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TJob> queue_;
  bool stop_ = false;
  std::uint64_t issued_ = 0;     // GUI thread only
  std::uint64_t dropBelow_ = 0;  // GUI thread only: results of tickets below it are dropped
  int outstanding_ = 0;          // GUI thread only
  std::thread thread_;
};
