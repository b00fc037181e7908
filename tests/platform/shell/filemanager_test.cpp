// The file manager over D-Bus, against a fake one on a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>

#include "platform/shell/FileManager.h"
#include "platform/shell/Runner.h"

namespace {
class TFakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  std::mutex lock;
  QStringList shown, folders;

 public Q_SLOTS:
  void ShowItemProperties(const QStringList& uris, const QString&) {
    std::lock_guard g(lock);
    shown += uris;
  }
  void ShowFolders(const QStringList& uris, const QString&) {
    std::lock_guard g(lock);
    folders += uris;
  }
};

TEST(FileManager, PropertiesAndFoldersGoToTheFileManagerAsFileUris) {
  // A private bus: the test's own daemon.
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not installed";
  ASSERT_TRUE(daemon.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

  // Without a file manager on the bus the caller falls back; a folder goes to the desktop's opener.
  std::vector<std::vector<std::string>> started;
  SetDetachedStarter([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  EXPECT_FALSE(ShowItemProperties("/tmp/a b.png"));
  EXPECT_TRUE(ShowFolder("/tmp/f b/"));
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "/tmp/f b/"}}));

  // The fake answers on a thread of its own, as another program would.
  QThread thread;
  TFakeFileManager fake;
  fake.moveToThread(&thread);
  thread.start();
  QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-file-manager");
  ASSERT_TRUE(bus.isConnected());
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

  EXPECT_TRUE(ShowItemProperties("/tmp/a b.png"));
  EXPECT_TRUE(ShowFolder("/tmp/f b/"));
  {
    std::lock_guard g(fake.lock);
    EXPECT_EQ(fake.shown, QStringList{"file:///tmp/a%20b.png"});
    EXPECT_EQ(fake.folders, QStringList{"file:///tmp/f%20b/"});
  }
  EXPECT_EQ(started.size(), 1u);
  SetDetachedStarter(nullptr);
  bus.unregisterService("org.freedesktop.FileManager1");
  QDBusConnection::disconnectFromBus("fake-file-manager");
  thread.quit();
  thread.wait();
  daemon.kill();
  daemon.waitForFinished(5000);
}
}  // namespace

#include "filemanager_test.moc"
