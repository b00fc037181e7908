#include "platform/shell/Runner.h"

#include <QProcess>
#include <QStringList>
#include <mutex>

namespace {
std::mutex mutex;
TCommandRunner runner;
std::function<bool(const std::vector<std::string>&)> starter;

// A desktop tool that hangs must not hang the viewer.
constexpr int kWaitMs = 5000;

QStringList Arguments(const std::vector<std::string>& argv) {
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  return args;
}

TRunResult RealRun(const std::vector<std::string>& argv) {
  TRunResult r;
  if (argv.empty()) return r;
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QString::fromStdString(argv[0]), Arguments(argv));
  if (!p.waitForStarted(kWaitMs)) return r;
  if (!p.waitForFinished(kWaitMs)) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  r.Started = p.exitStatus() == QProcess::NormalExit;
  r.ExitCode = p.exitCode();
  r.Output = p.readAllStandardOutput().toStdString();
  return r;
}
}  // namespace

TRunResult RunCommand(const std::vector<std::string>& argv) {
  TCommandRunner r;
  {
    std::lock_guard lock(mutex);
    r = runner;
  }
  return r ? r(argv) : RealRun(argv);
}

void SetCommandRunner(TCommandRunner r) {
  std::lock_guard lock(mutex);
  runner = std::move(r);
}

bool StartDetached(const std::vector<std::string>& argv) {
  std::function<bool(const std::vector<std::string>&)> s;
  {
    std::lock_guard lock(mutex);
    s = starter;
  }
  if (s) return s(argv);
  if (argv.empty()) return false;
  return QProcess::startDetached(QString::fromStdString(argv[0]), Arguments(argv));
}

void SetDetachedStarter(std::function<bool(const std::vector<std::string>&)> s) {
  std::lock_guard lock(mutex);
  starter = std::move(s);
}
