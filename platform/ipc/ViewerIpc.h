#pragma once
// Viewer windows as other viewers know them, and the copy-data messages between them.
//
// A viewer's window handle is its process id with bit 30 set. Each viewer listens on a local
// sequenced-packet socket named by its handle in a private folder of the user. A copy-data send connects,
// sends one frame and waits for the receiver's acknowledgement; while it waits it serves the requests that
// reach its own endpoint, so two viewers sending to each other both finish. The receiver accepts only
// peers of the same user running the same executable, checks the frame, runs its handler and always
// acknowledges.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Process.h"  // ProcessImagePath

constexpr Integer kViewerHandleBit = 0x40000000;
Integer ViewerHandleOf(pid_t pid);
// The process of a viewer handle; -1 for a number that is no viewer handle.
pid_t ProcessOfViewerHandle(Integer handle);

// $XDG_RUNTIME_DIR/zelkor/ (else /tmp/zelkor-<uid>/), created with mode 0700; empty when it cannot be
// made or is not the user's own private folder.
std::string EndpointFolder();
// The endpoint of a handle; empty when the folder is unusable or the path too long for a socket.
std::string EndpointPath(Integer handle);

// One WM_COPYDATA: the code (dwData), the sender's handle (wParam) and the text, sent with its NUL.
struct TCopyData {
  Cardinal Code = 0;
  Integer Sender = 0;
  std::string Text;
};
// The longest text a frame carries.
constexpr size_t kMaxCopyDataText = 64 * 1024;
std::string EncodeCopyData(const TCopyData& data);
// False for anything but a whole frame: magic, sizes that agree, a NUL at the end and none before it,
// UTF-8 text, a sender that is a viewer handle.
bool DecodeCopyData(std::string_view frame, TCopyData& out);

class QSocketNotifier;
class QTimer;
struct TPendingPeer;
struct pollfd;

// How long a send waits for the receiver's acknowledgement (the receiver's handler runs first, which
// may save a large picture); a receiver that takes longer counts as not having answered.
constexpr int kSendAckWaitMs = 30000;

class TMessageEndpoint {
 public:
  using THandler = std::function<void(const TCopyData&)>;
  // The endpoint of this process.
  static TMessageEndpoint& Local();

  TMessageEndpoint();
  ~TMessageEndpoint();
  // Listens as handle (idempotent); false when the socket cannot be made.
  bool Listen(Integer handle);
  bool Listening() const { return fd_ >= 0; }
  // Stops listening and removes the socket file.
  void Close();
  void SetHandler(THandler handler) { handler_ = std::move(handler); }
  // Sends and waits for the acknowledgement at most ackWaitMs, serving incoming requests meanwhile.
  // False when the receiver is missing, refused, died or did not answer in time.
  bool Send(Integer target, const TCopyData& data, int ackWaitMs = kSendAckWaitMs);
  // Serves the requests waiting now (the GUI thread's notifier calls it). A connection whose frame has
  // not arrived is served when it does, from the event loop, and dropped when it stays silent.
  void ServePending();
  // A handler is running now.
  bool Serving() const { return depth_ > 0; }

 private:
  bool ServeOne();
  void Handle(int conn, pid_t pid);
  void PeerReadable(int conn);
  void ServePeer(size_t index);
  void DropPeer(size_t index);
  void DropExpiredPeers();
  void ServeReady(const std::vector<pollfd>& fds);
  int fd_ = -1;
  Integer handle_ = 0;
  std::string path_, ownImage_;
  THandler handler_;
  int depth_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<TPendingPeer>> peers_;
  std::unique_ptr<QTimer> expiry_;
};
