// The program: the application object, the main form (its start-up runs in FormCreate), the message
// loop, and the end of the session.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/StopRequest.h"
#include "platform/ui/Application.h"
#include "viewer/Units.h"
#include "viewer/form/Unit1.h"

namespace {
int gSignalPipe[2] = {-1, -1};

// The flag stops long work at its next check; the pipe wakes the event loop, which closes the window. A
// second request while the first is still being served ends the process at once.
void OnTerminateSignal(int sig) {
  if (StopRequestRaised()) ::_exit(128 + sig);
  RaiseStopRequest();
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// The session ends by SIGTERM, SIGHUP or SIGINT (or the session manager's request): the window closes as when
// the user closes it, so the last viewer still empties the work folder. An open box closes as cancelled, and
// a start-up still running ends without entering the message loop.
void StopViewer(TForm1& form) {
  Application()->RequestStop();
  try {
    if (form.WMQueryEndSession() == 1) form.Close();
  } catch (...) {
  }
}

void WatchSessionEnd(TForm1& form) {
  QObject::connect(qApp, &QGuiApplication::commitDataRequest,
                   [&form](QSessionManager&) { StopViewer(form); });
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [&form] {
    char buf[16];
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    StopViewer(form);
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  // Ctrl+C in the terminal ends the viewer the same way, its work copies removed.
  ::sigaction(SIGINT, &sa, nullptr);
}

// End-to-end tests drive a viewer's menu commands: with ZK_TEST_CLICK_FILE set, each SIGUSR1 clicks the
// menu item whose id that file holds, as the user would (a disabled item does nothing), and removes the file.
int gClickPipe[2] = {-1, -1};

void OnClickSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gClickPipe[1], &c, 1);
}

void WatchTestClicks(TForm1& form) {
  const char* file = std::getenv("ZK_TEST_CLICK_FILE");
  if (!file || !*file || ::pipe2(gClickPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gClickPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [&form, path = std::string(file)] {
    char buf[16];
    while (::read(gClickPipe[0], buf, sizeof buf) > 0) {
    }
    std::string id;
    if (!ReadWholeFile(path, id, 256)) return;
    // Taken: the test may go on, and the input it sends from now on comes after the click.
    ::unlink(path.c_str());
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    try {
      if (TMenuItem* item = form.FindItemNamed(id)) item->Click();
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  });
  struct sigaction sa {};
  sa.sa_handler = OnClickSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &sa, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  InitializeViewerUnits();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Qt sees only the program name: a file argument such as "-style" must stay a file.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  Application()->Initialize(qtArgc, qtArgv);
  Application()->SetWindowClass(zk::kWindowClass);
  Application()->SetTitle(zk::kTitle);
  Application()->HelpFile.clear();
  auto form = std::make_unique<TForm1>(std::move(args));
  Form1 = form.get();
  Application()->MainForm = form.get();
  WatchSessionEnd(*form);
  WatchTestClicks(*form);
  form->FormCreate();
  if (!form->ClosedDuringCreate()) Application()->Run();
  form->FormDestroy();
  Application()->MainForm = nullptr;
  Form1 = nullptr;
  form.reset();
  return 0;
}
