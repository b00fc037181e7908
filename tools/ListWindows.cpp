/*
 * Carries out the work around a list window: it loads the call's settings into a TListCall and the
 * shared list state, hands results and placement back through the settings file, and starts
 * viewers. It also scales bitmaps for display, decodes previews in the background and animates
 * GIFs. BeginListCall comes first, since it creates the shared bitmaps and fills the record that
 * StartViewer takes. TPreviewWorker decodes on its own thread but delivers each result through the
 * event queue of its context object, so its ticket counters need no lock; only the queue and the
 * stop flag are shared between threads.
 */
#include "tools/ListWindows.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QWidget>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/nstretchf/StretchKernels.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Process.h"
#include "platform/core/SafeFileStream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Controls.h"
#include "platform/ui/KeyState.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListState.h"

Q_DECLARE_LOGGING_CATEGORY(lcTools)

TListCall BeginListCall(const std::string& programPath, bool chooser) {
  TListCall c;
  c.ProgramPath = programPath;
  InitAppDataPaths();
  c.ClipboardList = ReadSetting("ClipboardFileList") == 1;
  // Cleared once it has been read, so the flag holds for this call alone.
  WriteIniInteger(zk::kSection, "ClipboardFileList", 0);
  c.WheelLock = ReadSetting("WheelRotationLock");
  c.DllFileName = ReadSettingText("DllFileName");
  c.CallerHandle = ReadSetting("ZelkorNo");
  c.JpegQuality = ReadSetting("JpegQuality", TSettingReader::Library);
  c.SlideHistory = ReadSetting("DllSlideShowHistory") == 1;
  c.PlaceLeft = ReadSetting("CopyOpenLeft");
  c.PlaceTop = ReadSetting("CopyOpenTop");
  c.PlaceWidth = ReadSetting("CopyOpenOldWidth");
  c.PlaceHeight = ReadSetting("CopyOpenOldHeight");
  WriteIniInteger(zk::kSection, "CopyOpen", 0);
  c.MonitorNo = ReadSetting("MonitorNo");
  // Any value other than 1 is taken as 0, so the shared state holds just these two.
  c.CgExtendMode = ReadSetting("CgExtendMode", TSettingReader::Library) == 1 ? 1 : 0;
  Library().MonitorNo = c.MonitorNo;

  TListState& l = Library().Lists;
  l.Owner = chooser ? TListOwner::Chooser : TListOwner::FileList;
  l.SlideHistory = c.SlideHistory;
  l.CallerInstanceNumber = c.CallerHandle;
  l.CgExtendMode = c.CgExtendMode;
  // Only the chooser takes its page size from the placement keys; for the file list the shared
  // values stay as they were.
  if (chooser) {
    l.PageWidth = c.PlaceWidth;
    l.PageHeight = c.PlaceHeight;
  }
  // The bitmaps live in the shared library state and are created once; later calls find and reuse
  // them.
  for (auto* b : {&l.PreviewSource, &l.PageCell, &l.ChooserPage})
    if (!*b) *b = std::make_unique<TBitmap>();
  l.PreviewSource->SetPixelFormat(pf24bit);
  l.PageCell->SetPixelFormat(pf24bit);
  return c;
}

Integer HandOverListResult(Integer result, const std::vector<std::pair<std::string, std::string>>& keys) {
  // The keys are written even when the result is -1. A failed write then needs no message, because
  // -1 is returned either way.
  if (WriteIniValues(zk::kSection, keys) || result == -1) return result;
  ShowErrorMessage(msg::FileWriteError(Folders().SettingsFile));
  return -1;
}

bool StartViewer(const TListCall& call, const std::string& file) {
  // Written before the process starts, so the placement is already in the settings file when the
  // new viewer runs.
  WriteIniValues(zk::kSection, {{"CopyOpen", "1"},
                                {"CopyOpenLeft", std::to_string(call.PlaceLeft)},
                                {"CopyOpenTop", std::to_string(call.PlaceTop)},
                                {"CopyOpenOldWidth", std::to_string(call.PlaceWidth)},
                                {"CopyOpenOldHeight", std::to_string(call.PlaceHeight)},
                                {"CopyOpenOldZoomMode", "0"}});
  // An argument vector: a file name is never read by a shell.
  const pid_t pid = SpawnProcess({call.ProgramPath, file});
  if (pid < 0)
    qCWarning(lcTools) << "viewer could not be started:" << QString::fromStdString(call.ProgramPath);
  return pid >= 0;
}

std::string ClipTempFile() { return Library().Paths.WorkFolder + zk::kDuplicateImageFile; }

bool SaveClipTemp(TBitmap& bitmap) {
  try {
    // A viewer may be reading the previous one: the new file replaces it whole.
    TSafeFileStream s(ClipTempFile());
    bitmap.SaveToStream(s);
    // Reached only when the whole bitmap was written; an exception before it skips the commit and
    // ends in false.
    s.Commit();
    return true;
  } catch (...) {
    qCWarning(lcTools) << "duplicate image file not written";
    return false;
  }
}

void CopyToClipboardViaClipTemp(TBitmap& bitmap) {
  // A failed save is only logged. The clipboard copy is tried all the same, and the error box
  // speaks for the clipboard alone.
  SaveClipTemp(bitmap);
  try {
    Clipboard().Assign(&bitmap);
    return;
  } catch (...) {
  }
  ShowErrorMessage("クリップボードに画像が入りません。");
}

namespace {
class TWheelLockFilter : public QObject {
 public:
  // Installed on the application object, so it sees an event before the widget it is meant for.
  // The lock is kept as a reference and must outlive the filter.
  explicit TWheelLockFilter(const Integer& lock) : lock_(lock) { qApp->installEventFilter(this); }
  ~TWheelLockFilter() override {
    // qApp is null once the application object is gone; there is nothing to unregister from then.
    if (qApp) qApp->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Returning true ends the event here, so no widget receives the wheel turn.
    if (e->type() == QEvent::Wheel && lock_ == 1) return true;
    return QObject::eventFilter(watched, e);
  }

 private:
  const Integer& lock_;
};
}  // namespace

std::unique_ptr<QObject> InstallWheelLockFilter(const Integer& lock) {
  return std::make_unique<TWheelLockFilter>(lock);
}

void ClearMiddleButtonPress() { ForgetKeyPress(VK_MBUTTON); }

void MakeDisplayBitmap(TBitmap& source, TBitmap& display, Integer w, Integer h, bool smooth) {
  display.SetPixelFormat(pf24bit);
  if (w <= 0 || h <= 0 || source.Width() <= 0 || source.Height() <= 0) {
    display.SetSize(0, 0);
    return;
  }
  // The resampler takes pictures up to 10000 pixels a side; beyond, a plain stretch.
  const bool fits = source.Width() <= 10000 && source.Height() <= 10000;
  // Only the width is compared. A picture 800 wide shown at 400 is resampled; one 200 wide shown
  // at 400 is resampled only with smooth on.
  if ((source.Width() >= w || smooth) && fits) {
    // The direct path further down takes a 24-bit source whose size differs. Anything else is
    // copied into the display bitmap, converted there and brought to size in place.
    if (source.PixelFormat() != pf24bit || (source.Width() == w && source.Height() == h)) {
      display.Assign(&source);
      display.SetPixelFormat(pf24bit);
      StretchBitmap(&display, w, h);
      return;
    }
    // Straight from the source into the display size: a copy of a big picture first would cost more
    // than the resampling itself.
    display.SetSize(w, h);
    nstretchf::StretchPlane(nstretchf::PlaneOf(static_cast<const TBitmap&>(source)),
                            nstretchf::PlaneOf(display), nullptr);
    return;
  }
  display.SetSize(w, h);
  // This mode drops or repeats pixels without blending them, so an enlarged picture shows hard
  // pixel edges.
  display.Canvas().SetStretchBltMode(COLORONCOLOR);
  display.Canvas().StretchDraw(Rect(0, 0, w, h), &source);
}

TPreviewWorker::TPreviewWorker(QObject* context) : context_(context) {}

TPreviewWorker::~TPreviewWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the worker cannot miss it between testing its condition and going to
    // sleep. The join then keeps the members alive until Run has returned.
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TPreviewWorker::Request(TDecode decode, TDone done) {
  // Tickets count up from 1 in the order of the requests; Drop uses them to tell old results from
  // new ones.
  const std::uint64_t ticket = ++issued_;
  ++outstanding_;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(decode), std::move(done), ticket});
  }
  // The thread starts with the first request. The job is already queued by then, so Run finds it
  // even if the notification comes before its wait.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_all();
}

void TPreviewWorker::Drop() {
  // After 3 requests this becomes 4: results 1 to 3 are discarded and the next request, ticket 4,
  // gets through. A decode already running is not interrupted.
  dropBelow_ = issued_ + 1;
  outstanding_ = 0;
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void TPreviewWorker::Run() {
  for (;;) {
    TJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      // The job is moved out under the lock and decoded after it is released, so Request and Drop
      // do not wait for a slow picture.
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    auto picture = std::make_shared<TBitmap>();
    bool ok = false;
    try {
      ok = job.Decode(*picture);
    } catch (const std::exception& e) {
      qCInfo(lcTools) << "preview not decoded:" << e.what();
    }
    // A decode that returned false or threw may leave a half-made picture; the callback gets null
    // instead.
    if (!ok) picture.reset();
    QMetaObject::invokeMethod(
        context_,
        [this, ticket = job.Ticket, done = std::move(job.Done), picture = std::move(picture)] {
          // Drop has already set the count to 0, so a dropped result must leave before the
          // decrement or Pending would go wrong.
          if (ticket < dropBelow_) return;
          --outstanding_;
          done(picture);
        },
        Qt::QueuedConnection);
  }
}

TGifPlayer::TGifPlayer() = default;
// Defined here, where TGIFImage is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TGifPlayer::~TGifPlayer() { Stop(); }

void TGifPlayer::Stop() {
  if (!gif_) return;
  // The painters work from the image, so they are stopped before it is freed.
  gif_->StopPainters();
  gif_.reset();
}

bool TGifPlayer::Play(const std::string& path, TImage& image, Integer width, Integer height,
                      Integer background) {
  // The old animation ends first, even when the new size or file is then refused.
  Stop();
  if (width <= 0 || height <= 0) return false;
  // Loaded into a local pointer, so gif_ stays null and Playing() false if loading fails or the
  // GIF is empty.
  auto gif = std::make_unique<TGIFImage>();
  try {
    gif->LoadFromFile(path);
    if (gif->GetEmpty()) return false;
  } catch (const std::exception& e) {
    qCInfo(lcTools) << "GIF not animated:" << e.what();
    return false;
  }
  gif_ = std::move(gif);
  TBitmap& picture = image.Picture();
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(width, height);
  // The background is filled in before the painter starts, so that it shows through the
  // transparent parts.
  picture.Canvas().Brush().Color = ColorToRGB(static_cast<TColor>(background));
  picture.Canvas().FillRect(Rect(0, 0, width, height));
  // The callback holds the image control by reference: the control must exist until Stop or the
  // next Play.
  gif_->OnFrameShown = [&image](TObject*) { image.PictureChanged(); };
  if (TGIFPainter* painter = gif_->StartPainter(nullptr, picture.Canvas(), gif_->DrawOptions | gpoDirectDraw,
                                                Rect(0, 0, width, height)))
    painter->Launch();
  image.PictureChanged();
  return true;
}
