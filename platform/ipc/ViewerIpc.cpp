/*
 * Passes copy-data messages between viewer processes of one user over Unix sockets, with a socket
 * file per viewer handle in a private folder. Send connects, writes one frame and waits for a
 * one-byte answer. On the other side ServeOne accepts and checks the peer, and Handle decodes the
 * frame, runs the handler and answers; a peer whose frame is late waits in peers_. While depth_
 * counts a running handler, deliveries from the event loop hold back. Send serves incoming
 * requests as it waits, so two viewers can send to each other without blocking.
 */
#include "platform/ipc/ViewerIpc.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Text.h"

namespace {
Q_LOGGING_CATEGORY(lcIpc, "zelkor.ipc")

constexpr char kMagic[4] = {'Z', 'K', 'C', 'D'};
constexpr size_t kHeader = 16;  // magic, code, sender, byte count
constexpr size_t kMaxFrame = kHeader + kMaxCopyDataText + 1;
// A peer that connects and then sends nothing is dropped after this; it never holds the window.
constexpr int kFrameWaitMs = 2000;

int PollRetry(pollfd* fds, nfds_t n, int timeoutMs) {
  for (;;) {
    int r = ::poll(fds, n, timeoutMs);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The folder must be a real folder of ours that nobody else can enter.
bool PrivateFolder(const std::string& dir) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    // EEXIST means another process made the folder in between; the second lstat then judges it
    // like one that was there before.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(dir.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}
}  // namespace

Integer ViewerHandleOf(pid_t pid) { return static_cast<Integer>(pid) | kViewerHandleBit; }

pid_t ProcessOfViewerHandle(Integer handle) {
  if (handle <= 0 || !(handle & kViewerHandleBit)) return -1;
  pid_t pid = static_cast<pid_t>(handle & ~kViewerHandleBit);
  return pid > 0 ? pid : -1;
}

// Sender and receiver each work out the folder on their own, so they meet only when both arrive at
// the same one. An unset, relative or unfit XDG_RUNTIME_DIR falls back to /tmp, where the user id
// keeps users apart; an empty result means neither folder is private.
std::string EndpointFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    std::string base = runtime;
    if (base.back() != '/') base += '/';
    const std::string dir = base + "zelkor";
    if (PrivateFolder(dir)) return dir + "/";
  }
  const std::string dir = "/tmp/zelkor-" + std::to_string(::getuid());
  if (PrivateFolder(dir)) return dir + "/";
  return {};
}

std::string EndpointPath(Integer handle) {
  const std::string dir = EndpointFolder();
  if (dir.empty()) return {};
  std::string path = dir + std::to_string(handle);
  sockaddr_un a;
  if (!FillAddress(path, a)) {
    qCWarning(lcIpc) << "endpoint path too long:" << path.c_str();
    return {};
  }
  return path;
}

std::string EncodeCopyData(const TCopyData& data) {
  std::string f(kHeader, '\0');
  std::memcpy(f.data(), kMagic, 4);
  auto* p = reinterpret_cast<Byte*>(f.data());
  WriteLe<Cardinal>(p + 4, data.Code);
  WriteLe<Cardinal>(p + 8, static_cast<Cardinal>(data.Sender));
  // The count includes the closing zero: the text abc gives 4 and a frame of 20 bytes.
  WriteLe<Cardinal>(p + 12, static_cast<Cardinal>(data.Text.size() + 1));
  f += data.Text;
  f += '\0';
  return f;
}

// Checks the whole frame before it touches out. The smallest valid frame is 17 bytes, an empty
// text with its zero.
bool DecodeCopyData(std::string_view frame, TCopyData& out) {
  if (frame.size() < kHeader + 1 || frame.size() > kMaxFrame) return false;
  if (std::memcmp(frame.data(), kMagic, 4) != 0) return false;
  const auto* p = reinterpret_cast<const Byte*>(frame.data());
  const Cardinal code = ReadLe<Cardinal>(p + 4);
  const auto sender = static_cast<Integer>(ReadLe<Cardinal>(p + 8));
  const Cardinal count = ReadLe<Cardinal>(p + 12);
  if (count != frame.size() - kHeader) return false;
  std::string_view text = frame.substr(kHeader, count - 1);
  if (frame.back() != '\0' || text.find('\0') != std::string_view::npos) return false;
  if (!IsValidUtf8(text) || ProcessOfViewerHandle(sender) < 0) return false;
  out.Code = code;
  out.Sender = sender;
  out.Text = std::string(text);
  return true;
}

TMessageEndpoint& TMessageEndpoint::Local() {
  static TMessageEndpoint endpoint;
  return endpoint;
}

// An accepted connection of an allowed peer whose frame has not come yet.
struct TPendingPeer {
  int fd = -1;
  pid_t pid = 0;
  std::chrono::steady_clock::time_point deadline;
  std::unique_ptr<QSocketNotifier> notifier;
  bool ready = false;  // readable while a handler ran; served once it returned
};

TMessageEndpoint::TMessageEndpoint() = default;
TMessageEndpoint::~TMessageEndpoint() { Close(); }

bool TMessageEndpoint::Listen(Integer handle) {
  // Close leaves handle_ as it was, so an equal handle alone does not prove the socket is open.
  if (fd_ >= 0 && handle == handle_) return true;
  Close();
  const std::string path = EndpointPath(handle);
  sockaddr_un a;
  if (!FillAddress(path, a)) return false;
  ownImage_ = ProcessImagePath(::getpid());
  // SOCK_SEQPACKET keeps message borders, so one recv yields one whole frame; non-blocking lets
  // the accept loop end when the backlog is empty.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  // bind fails when the path exists, hence the unlink: a viewer that died without Close leaves its
  // file behind, and its pid may come round again.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    qCWarning(lcIpc) << "cannot listen on" << path.c_str() << std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  handle_ = handle;
  path_ = path;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ServePending(); });
  return true;
}

// Notifiers go before the descriptors they watch. Waiting senders see their connection end without
// an answer, and their Send returns false.
void TMessageEndpoint::Close() {
  notifier_.reset();
  while (!peers_.empty()) DropPeer(0);
  expiry_.reset();
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  path_.clear();
}

void TMessageEndpoint::ServePending() {
  // A handler that pumps messages does not take the next request inside itself; it waits its turn.
  if (depth_ > 0) return;
  for (size_t i = 0; i < peers_.size();) {
    if (peers_[i]->ready)
      ServePeer(i);
    else
      ++i;
  }
  while (ServeOne()) {
  }
}

// True means go on accepting, even when this peer was refused or has to wait; false means the
// backlog is empty, accept failed or the endpoint is closed.
bool TMessageEndpoint::ServeOne() {
  if (fd_ < 0) return false;
  int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (conn < 0) return errno == EINTR || errno == ECONNABORTED;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so they do not rest on anything in the frame. While
  // ownImage_ is empty, no peer is accepted.
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
      ownImage_.empty() || ProcessImagePath(cred.pid) != ownImage_) {
    qCWarning(lcIpc) << "refused a peer that is no viewer of this program, pid" << cred.pid;
    ::close(conn);
    return true;
  }
  // Senders write their frame right after connecting, so it is nearly always there; a peer that is slow
  // to send waits on its own without holding the window.
  pollfd p{conn, POLLIN, 0};
  if (PollRetry(&p, 1, 0) > 0) {
    Handle(conn, cred.pid);
    ::close(conn);
    return true;
  }
  auto peer = std::make_unique<TPendingPeer>();
  peer->fd = conn;
  peer->pid = cred.pid;
  peer->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
  // Without an application object there is no loop to drive notifiers or the timer; such peers are
  // served while Send polls.
  if (QCoreApplication::instance()) {
    peer->notifier = std::make_unique<QSocketNotifier>(conn, QSocketNotifier::Read);
    QObject::connect(peer->notifier.get(), &QSocketNotifier::activated, [this, conn] { PeerReadable(conn); });
    if (!expiry_) {
      expiry_ = std::make_unique<QTimer>();
      QObject::connect(expiry_.get(), &QTimer::timeout, [this] { DropExpiredPeers(); });
    }
    // The timer fires at 500 ms intervals, so a silent peer goes roughly 2 to 2.5 seconds after it
    // connected.
    if (!expiry_->isActive()) expiry_->start(kFrameWaitMs / 4);
  }
  peers_.push_back(std::move(peer));
  return true;
}

void TMessageEndpoint::PeerReadable(int conn) {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i]->fd != conn) continue;
    if (depth_ > 0) {
      // Level-triggered: left enabled it would fire again in every loop the handler pumps.
      peers_[i]->notifier->setEnabled(false);
      // Handle sees the mark when the outermost handler is done and schedules ServePending.
      peers_[i]->ready = true;
      return;
    }
    // The notifier is inside its own signal: it goes once control is back in the loop.
    peers_[i]->notifier->setEnabled(false);
    peers_[i]->notifier.release()->deleteLater();
    ServePeer(i);
    return;
  }
}

void TMessageEndpoint::ServePeer(size_t index) {
  // The entry leaves peers_ before Handle runs, because a handler can call Send, which serves and
  // erases other peers and would shift the index.
  std::unique_ptr<TPendingPeer> peer = std::move(peers_[index]);
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(index));
  if (peer->notifier) peer->notifier->setEnabled(false);
  peer->notifier.reset();
  Handle(peer->fd, peer->pid);
  ::close(peer->fd);
}

void TMessageEndpoint::DropPeer(size_t index) {
  std::unique_ptr<TPendingPeer> peer = std::move(peers_[index]);
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(index));
  if (peer->notifier) peer->notifier->setEnabled(false);
  peer->notifier.reset();
  ::close(peer->fd);
}

void TMessageEndpoint::DropExpiredPeers() {
  const auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < peers_.size();) {
    // A ready peer became readable in time and only waits for a handler to end, so its deadline no
    // longer counts.
    if (!peers_[i]->ready && peers_[i]->deadline <= now) {
      qCWarning(lcIpc) << "dropped a peer that sent nothing, pid" << peers_[i]->pid;
      DropPeer(i);
    } else {
      ++i;
    }
  }
  if (peers_.empty() && expiry_) expiry_->stop();
}

void TMessageEndpoint::Handle(int conn, pid_t pid) {
  std::string buf(kMaxFrame + 1, '\0');
  // MSG_TRUNC returns the packet's real length even when it exceeds the buffer, so the size test
  // must come before the string_view is built from n.
  ssize_t n = ::recv(conn, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT);
  TCopyData data;
  bool ok = n > 0 && static_cast<size_t>(n) <= kMaxFrame &&
            DecodeCopyData(std::string_view(buf.data(), static_cast<size_t>(n)), data) &&
            data.Sender == ViewerHandleOf(pid);
  if (!ok) {
    qCWarning(lcIpc) << "dropped a malformed message from pid" << pid;
  } else if (handler_) {
    ++depth_;
    // New connections stay in the backlog while the handler pumps messages; a Send inside it still
    // accepts them.
    if (notifier_) notifier_->setEnabled(false);
    // An exception must not skip the depth_ decrement or escape into the event loop.
    try {
      handler_(data);
    } catch (const std::exception& e) {
      qCWarning(lcIpc) << "message handler failed:" << e.what();
    } catch (...) {
      qCWarning(lcIpc) << "message handler failed";
    }
    // Nested handlers leave the notifier off until the outermost one returns; it is null if a
    // handler closed the endpoint.
    if (--depth_ == 0 && notifier_) notifier_->setEnabled(true);
  }
  // Sent after a malformed frame or a failed handler too, so it tells the sender that the message
  // is dealt with, not that it was acted on.
  const char ack = 'K';
  [[maybe_unused]] ssize_t sent = ::send(conn, &ack, 1, MSG_NOSIGNAL);
  // Requests that became readable meanwhile are served from the loop, not inside this call's frame.
  if (depth_ == 0 && notifier_ &&
      std::any_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->ready; }))
    QTimer::singleShot(0, notifier_.get(), [this] { ServePending(); });
}

// One deadline covers connecting, sending and waiting. True comes back only when the answer byte
// arrived.
bool TMessageEndpoint::Send(Integer target, const TCopyData& data, int ackWaitMs) {
  const std::string path = EndpointPath(target);
  sockaddr_un a;
  if (!FillAddress(path, a)) return false;
  const std::string frame = EncodeCopyData(data);
  if (frame.size() > kMaxFrame) return false;
  int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{s};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackWaitMs);
  auto msLeft = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  // Our own requests are served while we wait, as a synchronous send does: new ones and those whose
  // frame arrives now.
  auto serveOwn = [&](int timeoutMs) {
    std::vector<pollfd> fds;
    if (fd_ >= 0) fds.push_back({fd_, POLLIN, 0});
    for (const auto& p : peers_) fds.push_back({p->fd, POLLIN, 0});
    if (PollRetry(fds.data(), fds.size(), timeoutMs) <= 0) return;
    ServeReady(fds);
  };
  // A full backlog means the receiver is busy or stopped: wait for it as a synchronous send would,
  // serving our own requests meanwhile. A receiver that is gone refuses the connection at once.
  while (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN || msLeft() == 0) return false;
    serveOwn(20);
  }
  for (;;) {
    ssize_t n = ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
    // A packet socket takes the frame whole or not at all, so there is no rest to send.
    if (n == static_cast<ssize_t>(frame.size())) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && msLeft() > 0) {
      pollfd p{s, POLLOUT, 0};
      PollRetry(&p, 1, 20);
      continue;
    }
    return false;
  }
  for (;;) {
    const int left = msLeft();
    if (left == 0) {
      qCWarning(lcIpc) << "no acknowledgement from viewer" << target << "within" << ackWaitMs << "ms";
      return false;
    }
    std::vector<pollfd> fds{{s, POLLIN, 0}};
    if (fd_ >= 0) fds.push_back({fd_, POLLIN, 0});
    for (const auto& p : peers_) fds.push_back({p->fd, POLLIN, 0});
    // Waits at most 250 ms at a time, so the list is rebuilt and ServeReady gets its turn even
    // when nothing arrives.
    if (PollRetry(fds.data(), fds.size(), std::min(left, 250)) < 0) return false;
    if (fds[0].revents) {
      char ack = 0;
      ssize_t n = ::recv(s, &ack, 1, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n == 1;
    }
    fds.erase(fds.begin());
    ServeReady(fds);
  }
}

// fds is a snapshot, and a handler run for one entry may serve or drop others. So each peer is
// looked up again by descriptor, and one already gone is skipped.
void TMessageEndpoint::ServeReady(const std::vector<pollfd>& fds) {
  for (const pollfd& p : fds) {
    if (!p.revents) continue;
    if (p.fd == fd_) {
      ServeOne();
      continue;
    }
    for (size_t i = 0; i < peers_.size(); ++i)
      if (peers_[i]->fd == p.fd) {
        ServePeer(i);
        break;
      }
  }
  if (!expiry_) DropExpiredPeers();  // without an event loop nobody else does
}
