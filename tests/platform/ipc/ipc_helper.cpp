// A stand-in viewer for the message tests.
//   recv <log>                 listen as this process's handle; log "code|sender|text" per message
//   send <target> <code> <text> [wait-ms]  one send; prints "ok" or "fail"
//   silent <target>            connects and sends nothing, then sends a message on a second connection
//                              and prints "ok"/"fail" and whether the silent one is still "open"; then
//                              waits until the receiver drops the silent one and prints "dropped"
//   raw <target> <hex>         sends the bytes as one frame; prints "ok" when acknowledged
//   cross <log> <peer-file> <go-file> <n>  listens, waits for go-file, sends n messages to the viewer
//                              whose pid peer-file holds (which sends to us at the same moment), logs
//                              "done <acknowledged>"
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/ipc/ViewerIpc.h"

namespace {
void Log(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}
void LogMessages(const std::string& path) {
  TMessageEndpoint::Local().SetHandler([path](const TCopyData& d) {
    Log(path, std::to_string(d.Code) + "|" + std::to_string(d.Sender) + "|" + d.Text);
  });
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const Integer self = ViewerHandleOf(::getpid());
  if (mode == "recv" && argc == 3) {
    LogMessages(argv[2]);
    if (!TMessageEndpoint::Local().Listen(self)) return 3;
    Log(argv[2], "listening");
    return app.exec();
  }
  if (mode == "send" && (argc == 5 || argc == 6)) {
    bool ok = TMessageEndpoint::Local().Send(ViewerHandleOf(std::stoi(argv[2])),
                                             {static_cast<Cardinal>(std::stoul(argv[3])), self, argv[4]},
                                             argc == 6 ? std::stoi(argv[5]) : kSendAckWaitMs);
    std::puts(ok ? "ok" : "fail");
    return ok ? 0 : 1;
  }
  if (mode == "raw" && argc == 4) {
    std::string bytes;
    for (const char* p = argv[3]; p[0] && p[1]; p += 2)
      bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = EndpointPath(ViewerHandleOf(std::stoi(argv[2])));
    std::memcpy(a.sun_path, path.c_str(), path.size());
    int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char ack = 0;
    bool ok = ::recv(s, &ack, 1, 0) == 1;
    std::puts(ok ? "ok" : "fail");
    return ok ? 0 : 1;
  }
  if (mode == "silent" && argc == 3) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const Integer target = ViewerHandleOf(std::stoi(argv[2]));
    const std::string path = EndpointPath(target);
    std::memcpy(a.sun_path, path.c_str(), path.size());
    int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    const bool ok = TMessageEndpoint::Local().Send(target, {9, self, "after a silent peer"});
    pollfd p{s, POLLIN, 0};
    std::printf("%s %s\n", ok ? "ok" : "fail", ::poll(&p, 1, 0) == 0 ? "open" : "closed");
    std::fflush(stdout);
    p.revents = 0;
    char c = 0;
    if (::poll(&p, 1, 60000) == 1 && ::recv(s, &c, 1, 0) <= 0) std::puts("dropped");
    return 0;
  }
  if (mode == "cross" && argc == 6) {
    const std::string log = argv[2], peerFile = argv[3], go = argv[4];
    const int n = std::stoi(argv[5]);
    LogMessages(log);
    if (!TMessageEndpoint::Local().Listen(self)) return 3;
    Log(log, "listening");
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (::access(go.c_str(), F_OK) != 0) return;
      timer.stop();
      std::ifstream f(peerFile);
      int peerPid = 0;
      f >> peerPid;
      const Integer peer = ViewerHandleOf(peerPid);
      int sent = 0;
      for (int i = 0; i < n; ++i)
        sent += TMessageEndpoint::Local().Send(peer, {7, self, "x" + std::to_string(i)});
      Log(log, "done " + std::to_string(sent));
    });
    timer.start(1);
    return app.exec();
  }
  return 2;
}
