#include "platform/ui/Clipboard.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/ByteOrder.h"
#include "platform/core/PathText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FastPng.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/ClipboardWatch.h"

Q_LOGGING_CATEGORY(lcClipboard, "zelkor.ui.clipboard")

namespace {

const char* const kBmp = "image/bmp";
const char* const kPng = "image/png";
const char* const kQtImage = "application/x-qt-image";
const char* const kGnomeFiles = "x-special/gnome-copied-files";
const char* const kPrivatePrefix = "application/x-zelkor-";

// Where the pixels of a packed DIB start (header, masks and colour table), as far as the block tells.
UInt64 DibPixelOffset(const TClipboardData& dib) {
  if (dib.size() < 4) return dib.size();
  const DWORD size = ReadLe<DWORD>(dib.data());
  if (size == 12 && dib.size() >= 12) {
    const Word bits = ReadLe<Word>(dib.data() + 10);
    return 12 + (bits <= 8 ? 3ull << bits : 0);
  }
  if (size < 40 || dib.size() < 40) return size;
  const Word bits = ReadLe<Word>(dib.data() + 14);
  const DWORD compression = ReadLe<DWORD>(dib.data() + 16), used = ReadLe<DWORD>(dib.data() + 32);
  UInt64 offset = size;
  if (compression == 3 && size == 40) offset += 12;
  if (used)
    offset += 4ull * used;
  else if (bits <= 8)
    offset += 4ull << bits;
  return offset;
}

QByteArray DibToBmpFile(const TClipboardData& dib) {
  QByteArray file(static_cast<qsizetype>(14 + dib.size()), 0);
  Byte* p = reinterpret_cast<Byte*>(file.data());
  WriteLe<Word>(p, 0x4D42);
  WriteLe<DWORD>(p + 2, static_cast<DWORD>(std::min<UInt64>(file.size(), 0xFFFFFFFFu)));
  WriteLe<DWORD>(p + 10, static_cast<DWORD>(std::min<UInt64>(14 + DibPixelOffset(dib), 0xFFFFFFFFu)));
  if (!dib.empty()) std::memcpy(p + 14, dib.data(), dib.size());
  return file;
}

// A 24-bit bottom-up DIB of any image.
TClipboardData ImageToDib(const QImage& image) {
  const QImage img = image.convertToFormat(QImage::Format_RGB32);
  if (img.isNull()) return {};
  const Int64 w = img.width(), h = img.height(), stride = BytesPerScanline(w, 24);
  TClipboardData dib(static_cast<size_t>(40 + stride * h), 0);
  Byte* p = dib.data();
  WriteLe<DWORD>(p, 40);
  WriteLe<Integer>(p + 4, static_cast<Integer>(w));
  WriteLe<Integer>(p + 8, static_cast<Integer>(h));
  WriteLe<Word>(p + 12, 1);
  WriteLe<Word>(p + 14, 24);
  for (Int64 y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const DWORD*>(img.constScanLine(static_cast<int>(h - 1 - y)));
    Byte* d = p + 40 + y * stride;
    for (Int64 x = 0; x < w; ++x) {
      d[3 * x] = static_cast<Byte>(s[x]);
      d[3 * x + 1] = static_cast<Byte>(s[x] >> 8);
      d[3 * x + 2] = static_cast<Byte>(s[x] >> 16);
    }
  }
  return dib;
}

QImage BmpFileToImage(const QByteArray& file) {
  try {
    TReadOnlyMemoryStream s(file.constData(), file.size());
    TBitmap b;
    b.LoadFromStream(s);
    return b.ToQImage();
  } catch (const Exception&) {
    return {};
  }
}

// The PNG of a copied picture, encoded once on threads of their own from the moment it is copied, so that
// a request is answered from finished bytes. The bytes are kept as they are made, and a big request is
// sent from the first of them while the rest are still being made.
class TPngJob {
 public:
  std::atomic<bool> cancel{false};

  struct TState {
    UInt64 Size = 0;
    bool Done = false, Ok = false;
  };

  void Append(const char* data, size_t n) {
    {
      std::lock_guard lock(mutex_);
      pieces_.emplace_back(data, n);
      size_ += n;
    }
    grown_.notify_all();
  }
  void Finish(bool ok) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ok_ = ok;
    }
    grown_.notify_all();
  }
  bool Done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // Waits at most wait until at least want bytes are there or the encoding has ended.
  TState WaitFor(UInt64 want, std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, wait, [&] { return done_ || size_ >= want; });
    return {size_, done_, ok_};
  }
  // Bytes at..at+n, which must be there already.
  QByteArray Bytes(UInt64 at, UInt64 n) const {
    std::lock_guard lock(mutex_);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(n));
    UInt64 start = 0;
    for (const std::string& piece : pieces_) {
      const UInt64 end = start + piece.size();
      if (end > at && start < at + n) {
        const UInt64 from = std::max(at, start), to = std::min(at + n, end);
        out.append(piece.data() + (from - start), static_cast<qsizetype>(to - from));
      }
      start = end;
      if (start >= at + n) break;
    }
    return out;
  }
  // The whole file once it is made; empty when it could not be.
  QByteArray Whole() const {
    TState s;
    while (!(s = WaitFor(~UInt64(0), std::chrono::seconds(1))).Done) {
    }
    return s.Ok ? Bytes(0, s.Size) : QByteArray();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::vector<std::string> pieces_;
  UInt64 size_ = 0;
  bool done_ = false, ok_ = false;
};

void EncodeDibAsPng(const TClipboardData& dib, TPngJob& job) {
  auto out = [&](const char* data, size_t n) { job.Append(data, n); };
  bool ok = false;
  try {
    if (dib.size() >= 40) {
      const Byte* p = dib.data();
      const DWORD header = ReadLe<DWORD>(p);
      const Integer w = ReadLe<Integer>(p + 4), h = ReadLe<Integer>(p + 8);
      const Word bits = ReadLe<Word>(p + 14);
      const DWORD compression = ReadLe<DWORD>(p + 16);
      const UInt64 offset = DibPixelOffset(dib);
      const UInt64 stride = w > 0 ? UInt64(BytesPerScanline(w, 24)) : 0;
      const UInt64 rows = h < 0 ? UInt64(-Int64(h)) : UInt64(h);
      if (header >= 40 && bits == 24 && compression == 0 && w > 0 && h != 0 &&
          offset + stride * rows <= dib.size()) {
        // The usual 24-bit DIB: its rows are read where they lie.
        ok = EncodeFastPngTo(
            w, Integer(rows),
            [&](Integer y) { return p + offset + stride * UInt64(h > 0 ? Int64(rows) - 1 - y : y); }, out,
            &job.cancel);
      } else {
        TBitmap b;
        b.LoadFromClipboardFormat(CF_DIB, dib, nullptr);
        b.SetPixelFormat(pf24bit);
        const TBitmap& rowsOf = b;
        ok = EncodeFastPngTo(
            b.Width(), b.Height(), [&](Integer y) { return rowsOf.ScanLine(y); }, out, &job.cancel);
      }
    }
  } catch (const std::exception& e) {
    qCWarning(lcClipboard) << "clipboard PNG not made:" << e.what();
    ok = false;
  }
  job.Finish(ok);
}

// The encoding threads of this process. Finished ones are joined as new ones start; the rest are told to
// stop and joined when the program ends, so none outlives what it uses.
class TPngThreads {
 public:
  void Start(const std::shared_ptr<TPngJob>& job, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->first->Done()) {
        it->second.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
    running_.emplace_back(job, std::thread(std::move(task)));
  }
  ~TPngThreads() {
    std::lock_guard lock(mutex_);
    for (auto& [job, thread] : running_) job->cancel = true;
    for (auto& [job, thread] : running_) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::shared_ptr<TPngJob>, std::thread>> running_;
};

using TDib = std::shared_ptr<const TClipboardData>;

// The bitmap block of a copied picture: there from the start, or made on a worker from a copy that shares
// the picture's pixels, so that the copy command does not write a big block in the event loop.
class TDibJob {
 public:
  TDibJob() = default;
  explicit TDibJob(TDib ready) : dib_(std::move(ready)), done_(true) {}

  void Finish(TDib dib) {
    {
      std::lock_guard lock(mutex_);
      dib_ = std::move(dib);
      done_ = true;
    }
    made_.notify_all();
  }
  bool Done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // Whether the block is made (or could not be), waiting at most wait.
  bool WaitFor(std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    return made_.wait_for(lock, wait, [&] { return done_; });
  }
  // The block once it is made; null when it could not be.
  TDib Wait() const {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return done_; });
    return dib_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable made_;
  TDib dib_;
  bool done_ = false;
};

constexpr int kEncodingNice = 5;

// Starts the PNG of a copy on a thread of its own; with make, that thread first makes the bitmap block
// the PNG is encoded from.
std::shared_ptr<TPngJob> StartPngJob(const std::shared_ptr<TDibJob>& dibJob,
                                     std::function<TClipboardData()> make) {
  static TPngThreads threads;
  auto job = std::make_shared<TPngJob>();
  TPngJob* raw = job.get();
  threads.Start(job, [dibJob, raw, make = std::move(make)]() mutable {
    if (make) {
      TDib dib;
      try {
        if (!raw->cancel) dib = std::make_shared<const TClipboardData>(make());
      } catch (const std::exception& e) {
        qCWarning(lcClipboard) << "clipboard bitmap not made:" << e.what();
      } catch (...) {
        qCWarning(lcClipboard) << "clipboard bitmap not made";
      }
      if (dib && dib->empty()) dib.reset();
      make = nullptr;  // the copy of the picture is let go as soon as its block exists
      dibJob->Finish(dib);
    }
    // Below the window's thread and the X server, which must answer while the PNG is made and sent; the
    // encoding threads take this from the thread that starts them.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kEncodingNice);
    if (const TDib dib = dibJob->Wait())
      EncodeDibAsPng(*dib, *raw);
    else
      raw->Finish(false);
  });
  return job;
}

// The jobs of what this process offers on the clipboard now; requests for its PNG that come before it is
// finished wait here, unanswered, and go to the toolkit again once it is.
std::weak_ptr<TPngJob> offeredPng;
std::weak_ptr<TDibJob> offeredDib;

// Answers X selection requests for the copied picture's big formats on a thread and an X connection of
// its own: the value goes to the requestor in one piece when it fits in one request, else in pieces as the
// requestor takes them (INCR), and none of it passes through the window's event loop.
class TSelectionServer {
 public:
  // The PNG job (its PNG is asked for) or the bitmap block whose BMP file is asked for, kept while it
  // is served. Copy is the copy's PNG job either way: once it is cancelled, the copy was replaced or
  // withdrawn and nothing more of it is sent.
  struct TRequest {
    xcb_selection_request_event_t Event{};
    std::shared_ptr<TPngJob> Job;
    std::shared_ptr<TDibJob> Dib;
    std::shared_ptr<TPngJob> Copy;
    bool Withdrawn() const { return Copy && Copy->cancel.load(); }
  };

  // False when no connection of its own could be opened: the toolkit then answers.
  bool Serve(TRequest q) {
    std::lock_guard lock(mutex_);
    if (!c_) {
      if (failed_) return false;
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        failed_ = true;
        return false;
      }
      c_ = c;
      incr_ = Intern(c_, "INCR");
      const UInt64 most = UInt64(xcb_get_maximum_request_length(c_)) * 4;
      whole_ = most > 1024 ? most - 1024 : 0;
      thread_ = std::thread([this] { Run(); });
    }
    queue_.push_back(std::move(q));
    wake_.notify_one();
    return true;
  }

  ~TSelectionServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }

 private:
  // Small pieces: the X server handles each in one go, and a big one holds every other client meanwhile.
  static constexpr UInt64 kPiece = 1u << 20;
  static constexpr auto kPatience = std::chrono::seconds(5);  // a requestor silent this long is given up

  static xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }

  void Run() {
    for (;;) {
      TRequest next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      Answer(next);
    }
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  void Notify(const xcb_selection_request_event_t& r, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
  }

  // Waits until the requestor deleted the property (it took the piece); false when it went away, stayed
  // silent too long or the program ends.
  bool WaitForDelete(xcb_window_t w, xcb_atom_t property) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const uint8_t type = e->response_type & 0x7F;
        bool deleted = false, gone = type == 0;  // an error: the window is no more
        if (type == XCB_PROPERTY_NOTIFY) {
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
          deleted = p->window == w && p->atom == property && p->state == XCB_PROPERTY_DELETE;
        }
        if (type == XCB_DESTROY_NOTIFY) gone = reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == w;
        free(e);
        if (gone) return false;
        if (deleted) return true;
      }
      if (xcb_connection_has_error(c_) || Stopping() || std::chrono::steady_clock::now() > deadline)
        return false;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
  }

  void Answer(TRequest& q) {
    const xcb_selection_request_event_t& r = q.Event;
    const xcb_atom_t property = r.property ? r.property : r.target;  // obsolete requestors name none
    // A bitmap block still being made is waited for here, not in the event loop.
    TDib dib;
    if (!q.Job) {
      while (!q.Dib->WaitFor(std::chrono::milliseconds(50)))
        if (Stopping() || q.Withdrawn()) break;
      if (q.Dib->Done()) dib = q.Dib->Wait();
      if (!dib || q.Withdrawn()) {
        Notify(r, XCB_NONE);
        return;
      }
    }
    // The BMP file is made for this request only; the PNG is read as it is made.
    const QByteArray bmp = q.Job ? QByteArray() : DibToBmpFile(*dib);
    dib.reset();
    // A PNG still being made goes out in pieces from its first bytes on, whatever its size will be.
    std::optional<TPngJob::TState> known = q.Job ? q.Job->WaitFor(0, std::chrono::milliseconds(0))
                                                 : TPngJob::TState{UInt64(bmp.size()), true, !bmp.isEmpty()};
    if (known->Done && !known->Ok) {
      Notify(r, XCB_NONE);
      return;
    }
    auto bytes = [&](UInt64 at, UInt64 n) {
      return q.Job ? q.Job->Bytes(at, n) : bmp.mid(qsizetype(at), qsizetype(n));
    };
    if (known->Done && known->Size == 0) {
      Notify(r, XCB_NONE);
      return;
    }
    if (known->Done && known->Size <= whole_) {
      const QByteArray all = bytes(0, known->Size);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, r.target, 8, uint32_t(all.size()),
                          all.constData());
      Notify(r, property);
      return;
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, r.requestor, XCB_CW_EVENT_MASK, &mask);
    // The size so far: a lower bound, as the protocol allows.
    const uint32_t announced = uint32_t(std::min<UInt64>(known->Size, 0xFFFFFFFFu));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, incr_, 32, 1, &announced);
    Notify(r, property);
    for (UInt64 at = 0;;) {
      if (!WaitForDelete(r.requestor, property) || q.Withdrawn()) break;
      // The next piece once it is made; a PNG that cannot be finished ends the transfer unfinished, never
      // with the end a whole file would have.
      while (q.Job && !(known->Done || known->Size >= at + kPiece)) {
        if (Stopping()) break;
        known = q.Job->WaitFor(at + kPiece, std::chrono::milliseconds(50));
      }
      if (!(known->Done || known->Size >= at + kPiece)) break;
      if (known->Done && !known->Ok) {
        qCWarning(lcClipboard) << "clipboard PNG ended unfinished for its requestor";
        break;
      }
      const UInt64 n = std::min(kPiece, known->Size - at);
      const QByteArray piece = bytes(at, n);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, r.target, 8, uint32_t(n),
                          piece.constData());
      xcb_flush(c_);
      if (n == 0) break;  // the empty piece ends the transfer
      at += n;
    }
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, r.requestor, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c_);
    // What the requestor's window said after the end belongs to no transfer.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TRequest> queue_;
  std::thread thread_;
  bool stop_ = false, failed_ = false;
  xcb_connection_t* c_ = nullptr;
  xcb_atom_t incr_ = 0;
  UInt64 whole_ = 0;
};

// Joined when the program ends.
TSelectionServer& SelectionServer() {
  static TSelectionServer server;
  return server;
}

// Hands the X selection requests for the copied picture's PNG and BMP to the selection server. Without a
// server, a PNG request is held back while the PNG is encoded, so the window goes on meanwhile, and then
// sent to our own window again, where the toolkit answers it from the finished bytes.
class TPngRequestDelay : public QAbstractNativeEventFilter {
 public:
  explicit TPngRequestDelay(xcb_connection_t* c) : c_(c) {
    png_ = Intern("image/png");
    bmp_ = Intern("image/bmp");
    clipboard_ = Intern("CLIPBOARD");
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { ResendWhenDone(); });
  }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) != XCB_SELECTION_REQUEST) return false;
    auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
    if (r->selection != clipboard_ || (r->target != png_ && r->target != bmp_)) return false;
    const auto job = offeredPng.lock();
    const auto dib = offeredDib.lock();
    if (!job || !dib) return false;
    const bool png = r->target == png_;
    if (SelectionServer().Serve({*r, png ? job : nullptr, png ? nullptr : dib, job})) return true;
    // The PNG is made last: once it is done, the toolkit answers either from finished bytes.
    if (job->Done()) return false;
    held_.push_back(*r);
    timer_.start();
    return true;
  }

 private:
  xcb_atom_t Intern(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  void ResendWhenDone() {
    const auto job = offeredPng.lock();
    if (job && !job->Done()) return;
    timer_.stop();
    for (xcb_selection_request_event_t r : held_) {
      char event[32] = {};
      r.response_type = XCB_SELECTION_REQUEST;
      std::memcpy(event, &r, sizeof r);
      xcb_send_event(c_, 0, r.owner, XCB_EVENT_MASK_NO_EVENT, event);
    }
    held_.clear();
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_atom_t png_ = 0, bmp_ = 0, clipboard_ = 0;
  QTimer timer_;
  std::vector<xcb_selection_request_event_t> held_;
};

void DelayPngRequestsWhileEncoding() {
  static TPngRequestDelay* filter = nullptr;
  if (filter || !qGuiApp) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  filter = new TPngRequestDelay(x11->connection());
  qGuiApp->installNativeEventFilter(filter);
}

// Holds the BMP file and offers PNG and Qt's image of it only when another program asks for them; the PNG
// is encoded from the moment the picture is copied.
class ImageMimeData : public QMimeData {
 public:
  ~ImageMimeData() override {
    if (png_) png_->cancel = true;
  }
  void SetDib(TDib dib) {
    dib_ = std::make_shared<TDibJob>(std::move(dib));
    png_ = StartPngJob(dib_, nullptr);
  }
  // The bitmap block is made by make on the PNG's thread; one that cannot be made empties the clipboard,
  // then failed runs.
  void MakeDibLater(std::function<TClipboardData()> make, std::function<void()> failed) {
    dib_ = std::make_shared<TDibJob>();
    png_ = StartPngJob(dib_, std::move(make));
    auto* watch = new QTimer(this);
    watch->setInterval(50);
    QObject::connect(watch, &QTimer::timeout, [this, watch, failed = std::move(failed)] {
      if (!dib_->Done()) return;
      watch->stop();
      if (dib_->Wait()) return;
      // Emptied outside this call: emptying deletes this object.
      QTimer::singleShot(0, qApp, [self = QPointer<QMimeData>(this), failed] {
        QClipboard* c = QGuiApplication::clipboard();
        if (self && c->mimeData() == self) c->clear();
        if (failed) failed();
      });
    });
    watch->start();
  }
  bool HasBmp() const { return dib_ != nullptr; }
  // The bitmap block, waiting while it is made; null when it could not be.
  TDib Dib() const { return dib_ ? dib_->Wait() : nullptr; }
  const std::shared_ptr<TDibJob>& DibJob() const { return dib_; }
  const std::shared_ptr<TPngJob>& Png() const { return png_; }
  QStringList formats() const override {
    QStringList f = QMimeData::formats();
    if (HasBmp()) f << kBmp << kPng << kQtImage;
    return f;
  }
  bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (HasBmp()) {
      const TDib dib = mime == kBmp || mime == kQtImage ? Dib() : nullptr;
      if (mime == kBmp) return dib ? DibToBmpFile(*dib) : QByteArray();
      if (mime == kQtImage) return dib ? BmpFileToImage(DibToBmpFile(*dib)) : QImage();
      if (mime == kPng) return png_->Whole();
    }
    return QMimeData::retrieveData(mime, type);
  }

 private:
  std::shared_ptr<TDibJob> dib_;
  std::shared_ptr<TPngJob> png_;
};

// The copy goes out: requests for its big formats are taken from here on.
void Offer(QClipboard& c, ImageMimeData* m) {
  offeredPng = m->Png();
  offeredDib = m->DibJob();
  if (m->Png()) DelayPngRequestsWhileEncoding();
  c.setMimeData(m);
}

// A PNG offered by another program; our own image's PNG is made from its opaque BMP and adds nothing.
bool OffersForeignPng(const QMimeData* m) {
  return !dynamic_cast<const ImageMimeData*>(m) && m->hasFormat(kPng);
}

QClipboard* SystemClipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

const QMimeData* Current() {
  QClipboard* c = SystemClipboard();
  return c ? c->mimeData() : nullptr;
}

std::string TrimNul(const TClipboardData& data) {
  size_t n = 0;
  while (n < data.size() && data[n]) ++n;
  return std::string(reinterpret_cast<const char*>(data.data()), n);
}

TClipboardData TextBlock(const std::string& text) {
  TClipboardData d(text.begin(), text.end());
  d.push_back(0);
  return d;
}

bool IsImageFormat(TClipboardFormat f) { return f == CF_DIB || f == CF_BITMAP; }
bool IsTextFormat(TClipboardFormat f) { return f == CF_TEXT || f == CF_UNICODETEXT; }

// Another program's clipboard is known through the watch, which never waits on its owner; nothing while
// this process owns the clipboard (Qt then has the data at hand) or there is no X server to watch.
const TClipboardWatch* ForeignWatch() {
  QClipboard* c = SystemClipboard();
  if (!c || c->ownsClipboard()) return nullptr;
  return ClipboardWatch();
}

bool Offers(const TClipboardWatch& w, const std::string& mime) {
  for (const auto& t : w.Targets())
    if (t == mime) return true;
  return false;
}

bool OffersImage(const TClipboardWatch& w) {
  for (const auto& t : w.Targets())
    if (t.rfind("image/", 0) == 0) return true;
  return false;
}

bool WatchHas(const TClipboardWatch& w, TClipboardFormat format) {
  if (IsImageFormat(format)) return OffersImage(w);
  if (IsTextFormat(format)) return w.Text().has_value();
  if (format == CF_HDROP) return w.UriList() && !LocalFilesOfUriList(*w.UriList()).empty();
  const std::string mime = ClipboardFormatMimeType(format);
  return !mime.empty() && Offers(w, mime);
}

}  // namespace

std::vector<std::string> LocalFilesOf(const QMimeData* m) {
  std::vector<std::string> files;
  if (!m) return files;
  QList<QUrl> urls = m->urls();
  if (urls.isEmpty() && m->hasFormat(kGnomeFiles)) {
    const QList<QByteArray> lines = m->data(kGnomeFiles).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
      if (!lines[i].isEmpty()) urls << QUrl::fromEncoded(lines[i]);
  }
  for (const QUrl& u : urls)
    if (auto path = PathOfFileUrl(u)) files.push_back(std::move(*path));
  return files;
}

std::vector<std::string> LocalFilesOfUriList(const std::string& uriList) {
  std::vector<std::string> files;
  for (const QByteArray& line : QByteArray::fromStdString(uriList).split('\n')) {
    const QByteArray uri = line.trimmed();
    if (uri.isEmpty() || uri.startsWith('#')) continue;
    if (auto path = PathOfFileUri(uri.toStdString())) files.push_back(std::move(*path));
  }
  return files;
}

void SetFileListData(QMimeData& data, const std::vector<std::string>& files, bool withText) {
  QList<QUrl> urls;
  QByteArray gnome = "copy";
  QStringList names;
  for (const auto& f : files) {
    urls << FileUrlOfPath(f);
    gnome += "\n" + QByteArray::fromStdString(FileUriOfPath(f));
    names << ShownText(f);
  }
  data.setUrls(urls);
  data.setData(kGnomeFiles, gnome);
  if (withText) data.setText(names.join('\n'));
}

std::string ClipboardFormatMimeType(TClipboardFormat format) {
  if (IsImageFormat(format)) return kBmp;
  if (IsTextFormat(format)) return "text/plain";
  if (format == CF_HDROP) return "text/uri-list";
  const std::string name = GetClipboardFormatName(format);
  if (name.empty()) return {};
  if (name == "GIF Image") return "image/gif";
  if (name == "PNG") return kPng;
  std::string mime = kPrivatePrefix;
  for (char c : name)
    mime += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  return mime;
}

TClipboardData MakeDropFiles(const std::vector<std::string>& files) {
  TClipboardData block(20, 0);
  WriteLe<DWORD>(block.data(), 20);
  for (const auto& f : files) {
    block.insert(block.end(), f.begin(), f.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

std::vector<std::string> DropFileNames(const TClipboardData& block) {
  std::vector<std::string> names;
  if (block.size() < 20) return names;
  const DWORD at = ReadLe<DWORD>(block.data());
  const bool wide = ReadLe<DWORD>(block.data() + 16) != 0;
  if (at < 20 || at >= block.size()) return names;
  size_t i = at;
  if (!wide) {
    while (i < block.size() && block[i]) {
      size_t j = i;
      while (j < block.size() && block[j]) ++j;
      names.emplace_back(reinterpret_cast<const char*>(block.data() + i), j - i);
      i = j + 1;
    }
    return names;
  }
  while (i + 1 < block.size() && (block[i] || block[i + 1])) {
    std::u16string name;
    while (i + 1 < block.size() && (block[i] || block[i + 1])) {
      name.push_back(static_cast<char16_t>(block[i] | (block[i + 1] << 8)));
      i += 2;
    }
    names.push_back(QString::fromStdU16String(name).toStdString());
    i += 2;
  }
  return names;
}

void TClipboard::Open() { ++openCount_; }

void TClipboard::Close() {
  if (openCount_ == 0) return;
  if (--openCount_ == 0 && dirty_) Publish();
}

void TClipboard::Clear() {
  Open();
  pending_.clear();
  dirty_ = true;
  Close();
}

bool TClipboard::PendingHas(TClipboardFormat format) const {
  for (const auto& p : pending_)
    if (p.first == format || (IsImageFormat(p.first) && IsImageFormat(format)) ||
        (IsTextFormat(p.first) && IsTextFormat(format)))
      return true;
  return false;
}

void TClipboard::SetAsHandle(TClipboardFormat format, const TClipboardData& data) {
  SetAsHandle(format, TClipboardData(data));
}

void TClipboard::SetAsHandle(TClipboardFormat format, TClipboardData&& data) {
  Open();
  for (auto it = pending_.begin(); it != pending_.end();)
    it = it->first == format ? pending_.erase(it) : it + 1;
  pending_.emplace_back(format, std::move(data));
  dirty_ = true;
  Close();
}

void TClipboard::Publish() {
  dirty_ = false;
  QClipboard* c = SystemClipboard();
  std::vector<std::pair<TClipboardFormat, TClipboardData>> items;
  items.swap(pending_);
  if (!c) return;
  if (items.empty()) {
    c->clear();
    return;
  }
  auto* m = new ImageMimeData;
  bool text = false;
  for (auto& [format, data] : items) {
    if (IsImageFormat(format)) {
      // The block itself is kept: a big picture is not copied again in the event loop.
      if (!m->HasBmp()) m->SetDib(std::make_shared<const TClipboardData>(std::move(data)));
    } else if (IsTextFormat(format)) {
      m->setText(QString::fromStdString(TrimNul(data)));
      text = true;
    } else if (format == CF_HDROP) {
      SetFileListData(*m, DropFileNames(data), !text);
    } else {
      const std::string mime = ClipboardFormatMimeType(format);
      if (!mime.empty())
        m->setData(QString::fromStdString(mime), QByteArray(reinterpret_cast<const char*>(data.data()),
                                                            static_cast<qsizetype>(data.size())));
    }
  }
  Offer(*c, m);
}

bool TClipboard::HasFormat(TClipboardFormat format) const {
  if (dirty_) return PendingHas(format);
  if (const TClipboardWatch* w = ForeignWatch()) return WatchHas(*w, format);
  const QMimeData* m = Current();
  if (!m) return false;
  if (IsImageFormat(format)) return m->hasFormat(kBmp) || m->hasImage();
  if (IsTextFormat(format)) return m->hasText();
  if (format == CF_HDROP) return !LocalFilesOf(m).empty();
  const std::string mime = ClipboardFormatMimeType(format);
  if (mime == kPng) return OffersForeignPng(m);
  return !mime.empty() && m->hasFormat(QString::fromStdString(mime));
}

TClipboardData TClipboard::GetAsHandle(TClipboardFormat format) const {
  if (dirty_) {
    for (const auto& p : pending_)
      if (p.first == format || (IsImageFormat(p.first) && IsImageFormat(format)) ||
          (IsTextFormat(p.first) && IsTextFormat(format)))
        return p.second;
    return {};
  }
  // Only what the owner named is asked for, so an owner that never answers is never waited on.
  if (const TClipboardWatch* w = ForeignWatch()) {
    if (!WatchHas(*w, format)) return {};
    if (IsTextFormat(format)) return TextBlock(*w->Text());
    if (format == CF_HDROP) return MakeDropFiles(LocalFilesOfUriList(*w->UriList()));
  }
  const QMimeData* m = Current();
  if (!m) return {};
  if (IsImageFormat(format)) {
    if (const auto* own = dynamic_cast<const ImageMimeData*>(m); own && own->HasBmp()) {
      const TDib dib = own->Dib();
      return dib ? *dib : TClipboardData();
    }
    if (m->hasFormat(kBmp)) {
      const QByteArray file = m->data(kBmp);
      if (file.size() > 14 && file.startsWith("BM")) return TClipboardData(file.begin() + 14, file.end());
    }
    if (m->hasImage()) return ImageToDib(qvariant_cast<QImage>(m->imageData()));
    return {};
  }
  if (IsTextFormat(format)) return m->hasText() ? TextBlock(m->text().toStdString()) : TClipboardData{};
  if (format == CF_HDROP) {
    const auto files = LocalFilesOf(m);
    return files.empty() ? TClipboardData{} : MakeDropFiles(files);
  }
  const std::string mime = ClipboardFormatMimeType(format);
  if (mime.empty() || !m->hasFormat(QString::fromStdString(mime))) return {};
  const QByteArray bytes = m->data(QString::fromStdString(mime));
  return TClipboardData(bytes.begin(), bytes.end());
}

std::optional<std::uint64_t> TClipboard::ChangeCount() const {
  if (const TClipboardWatch* w = ClipboardWatch()) return w->Changes();
  return std::nullopt;
}

std::string TClipboard::AsText() const { return TrimNul(GetAsHandle(CF_TEXT)); }

void TClipboard::SetAsText(const std::string& text) {
  Open();
  pending_.clear();
  SetAsHandle(CF_TEXT, TextBlock(text));
  Close();
}

std::vector<TClipboardFormat> TClipboard::Formats() const {
  std::vector<TClipboardFormat> out;
  const QMimeData* m = dirty_ ? nullptr : Current();
  if (dirty_) {
    for (const auto& p : pending_) out.push_back(p.first);
    return out;
  }
  if (const TClipboardWatch* w = ForeignWatch()) {
    for (TClipboardFormat f : {CF_BITMAP, CF_DIB, CF_TEXT, CF_UNICODETEXT, CF_HDROP})
      if (WatchHas(*w, f)) out.push_back(f);
    for (const std::string& t : w->Targets()) {
      if (t == "image/gif") {
        out.push_back(RegisterClipboardFormat("GIF Image"));
      } else if (t.rfind(kPrivatePrefix, 0) == 0) {
        for (TClipboardFormat n = 0xC000; !GetClipboardFormatName(n).empty(); ++n)
          if (ClipboardFormatMimeType(n) == t) out.push_back(n);
      }
    }
    return out;
  }
  if (!m) return out;
  if (m->hasFormat(kBmp) || m->hasImage()) out.insert(out.end(), {CF_BITMAP, CF_DIB});
  if (m->hasText()) out.insert(out.end(), {CF_TEXT, CF_UNICODETEXT});
  if (!LocalFilesOf(m).empty()) out.push_back(CF_HDROP);
  for (const QString& f : m->formats()) {
    if (f == "image/gif") {
      out.push_back(RegisterClipboardFormat("GIF Image"));
    } else if (f == kPng && OffersForeignPng(m)) {
      out.push_back(RegisterClipboardFormat("PNG"));
    } else if (f.startsWith(kPrivatePrefix)) {
      // Our own named formats come back under the numbers this module registered them with.
      for (TClipboardFormat n = 0xC000; !GetClipboardFormatName(n).empty(); ++n)
        if (ClipboardFormatMimeType(n) == f.toStdString()) out.push_back(n);
    }
  }
  return out;
}

void TClipboard::Assign(TPersistent* source) {
  auto* graphic = dynamic_cast<TGraphic*>(source);
  auto* picture = dynamic_cast<TPicture*>(source);
  if (picture) graphic = picture->Graphic();
  if (!graphic) {
    TPersistent::Assign(source);
    return;
  }
  Open();
  try {
    pending_.clear();
    dirty_ = true;
    TClipboardFormat format = 0;
    TClipboardData data;
    HPALETTE palette = nullptr;
    graphic->SaveToClipboardFormat(format, data, palette);
    if (format && !data.empty()) SetAsHandle(format, std::move(data));
    DeleteObject(palette);  // palettes do not travel; the DIB carries its colours
  } catch (...) {
    pending_.clear();
    dirty_ = false;
    --openCount_;
    throw;
  }
  Close();
}

void TClipboard::AssignLater(std::function<TClipboardData()> make, std::function<void()> failed) {
  pending_.clear();
  dirty_ = false;
  QClipboard* c = SystemClipboard();
  if (!c) return;
  auto* m = new ImageMimeData;
  m->MakeDibLater(std::move(make), std::move(failed));
  Offer(*c, m);
}

void TClipboard::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    const TClipboardData dib = GetAsHandle(CF_BITMAP);
    if (dib.empty()) throw EInvalidGraphic("Unsupported clipboard format");
    bitmap->LoadFromClipboardFormat(CF_BITMAP, dib, nullptr);
    return;
  }
  if (auto* picture = dynamic_cast<TPicture*>(dest)) {
    for (TClipboardFormat f : Formats())
      if (TPicture::SupportsClipboardFormat(f)) {
        picture->LoadFromClipboardFormat(f, GetAsHandle(f), nullptr);
        return;
      }
    throw EInvalidGraphic("Unsupported clipboard format");
  }
  TPersistent::AssignTo(dest);
}

TClipboard& Clipboard() {
  static TClipboard c;
  return c;
}

namespace {
// Plugged in when this module is linked, before any image class can ask.
[[maybe_unused]] const bool kClipboardPlugged = (SetClipboardPort(&Clipboard()), true);
}  // namespace

bool TClipboard::SetOnOpen(TClipboardFormat format, const TClipboardData& data) {
  if (!IsOpen()) return false;
  SetAsHandle(format, data);
  return true;
}

bool OpenClipboard() {
  Clipboard().Open();
  return true;
}

bool CloseClipboard() {
  if (!Clipboard().IsOpen()) return false;
  Clipboard().Close();
  return true;
}

bool EmptyClipboard() {
  if (!Clipboard().IsOpen()) return false;
  Clipboard().Clear();
  return true;
}

bool IsClipboardFormatAvailable(TClipboardFormat format) { return Clipboard().HasFormat(format); }

TClipboardData GetClipboardData(TClipboardFormat format) { return Clipboard().GetAsHandle(format); }

bool SetClipboardData(TClipboardFormat format, const TClipboardData& data) {
  return Clipboard().SetOnOpen(format, data);
}
