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

class TMessageEndpoint {
 public:
  using THandler = std::function<void(const TCopyData&)>;
  // The endpoint of this process.
  static TMessageEndpoint& Local();

  ~TMessageEndpoint();
  // Listens as handle (idempotent); false when the socket cannot be made.
  bool Listen(Integer handle);
  bool Listening() const { return fd_ >= 0; }
  // Stops listening and removes the socket file.
  void Close();
  void SetHandler(THandler handler) { handler_ = std::move(handler); }
  // Sends and waits for the acknowledgement, serving incoming requests meanwhile. False when the
  // receiver is missing, refused or died before acknowledging.
  bool Send(Integer target, const TCopyData& data);
  // Serves the requests waiting now (the GUI thread's notifier calls it).
  void ServePending();
  // A handler is running now.
  bool Serving() const { return depth_ > 0; }

 private:
  bool ServeOne();
  void Handle(int conn);
  int fd_ = -1;
  Integer handle_ = 0;
  std::string path_, ownImage_;
  THandler handler_;
  int depth_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};
