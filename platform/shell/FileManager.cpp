/*
 * Asks the desktop's file manager over the session bus to show files, folders or their properties.
 * Both ways of calling build their message with FileManagerCall: CallFileManager blocks for the
 * reply, while ShowItemPropertiesAsync returns at once and reports only a failure. ShowFolder
 * alone falls back to the default opener by itself.
 */
#include "platform/shell/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "platform/core/Files.h"
#include "platform/core/PathText.h"
#include "platform/shell/DesktopEntries.h"
#include "platform/shell/Runner.h"

namespace {
QDBusMessage FileManagerCall(const char* method, const std::string& path) {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", method);
  const QString uri = QString::fromStdString(FileUriOfPath(path));
  // The interface's methods take a list of URIs and a startup id, hence a list even for one path.
  call << QStringList{uri} << QString();
  return call;
}

bool CallFileManager(const char* method, const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Blocks the calling thread for up to 3 seconds; an error reply or a timeout counts as no
  // answer.
  const QDBusMessage reply = bus.call(FileManagerCall(method, path), QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}
}  // namespace

bool ShowItemProperties(const std::string& path) { return CallFileManager("ShowItemProperties", path); }

void ShowItemPropertiesAsync(const std::string& path, QObject* context, std::function<void()> onNoAnswer) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // Answered from the loop, as a reply would be.
    QTimer::singleShot(0, context, [onNoAnswer = std::move(onNoAnswer)] {
      if (onNoAnswer) onNoAnswer();
    });
    return;
  }
  // The watcher is a child of context and goes away with it, so the callback cannot run after
  // that.
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(FileManagerCall("ShowItemProperties", path), 3000), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [onNoAnswer = std::move(onNoAnswer)](QDBusPendingCallWatcher* w) {
                     const bool answered = !w->isError();
                     // Deleted later because its own signal is still being delivered.
                     w->deleteLater();
                     if (!answered && onNoAnswer) onNoAnswer();
                   });
}

std::string FilePropertiesText(const std::string& path) {
  std::string text = "名前: " + ExtractFileName(path) + "\rフォルダ: " + ExtractFileDir(path);
  // The size line is left out when the size cannot be read.
  if (auto size = FileSize(path)) text += "\rサイズ: " + std::to_string(*size) + " バイト";
  text += "\r種類: " + MimeTypeOfFile(path);
  return text;
}
bool ShowItemInFolder(const std::string& path) { return CallFileManager("ShowItems", path); }
bool ShowFolder(const std::string& folder) {
  // The opener runs only if the call failed, and its success means that it started, not that the
  // folder was shown.
  return CallFileManager("ShowFolders", folder) || OpenWithDefaultApplication(folder);
}

bool OpenWithDefaultApplication(const std::string& pathOrUrl) {
  return StartDetached({"xdg-open", pathOrUrl});
}
