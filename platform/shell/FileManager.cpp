#include "platform/shell/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "platform/shell/Runner.h"

namespace {
bool CallFileManager(const char* method, const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", method);
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}
}  // namespace

bool ShowItemProperties(const std::string& path) { return CallFileManager("ShowItemProperties", path); }
bool ShowItemInFolder(const std::string& path) { return CallFileManager("ShowItems", path); }
bool ShowFolder(const std::string& folder) {
  return CallFileManager("ShowFolders", folder) || OpenWithDefaultApplication(folder);
}

bool OpenWithDefaultApplication(const std::string& pathOrUrl) { return StartDetached({"xdg-open", pathOrUrl}); }
