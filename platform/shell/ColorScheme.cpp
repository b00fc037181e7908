#include "platform/shell/ColorScheme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QVariant>

#include "platform/shell/ColorSchemePortal.h"

namespace {
const char* const kPortal = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kSettings = "org.freedesktop.portal.Settings";

struct TSchemeState {
  std::function<bool()> source;
  bool dark = false;
  bool asked = false;       // a read was started (its answer may still be on its way)
  unsigned generation = 0;  // answers of reads started before the last reset are dropped
  TColorSchemePortal* portal = nullptr;
};

TSchemeState& State() {
  static TSchemeState s;
  return s;
}

// 1 dark, 0 or 2 not, -1 when the reply holds no scheme.
int SchemeOf(const QVariant& reply) {
  QVariant v = reply;
  // The value arrives wrapped in a variant, by older portals once more.
  while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = v.toUInt(&ok);
  return ok ? static_cast<int>(scheme) : -1;
}

// GNOME's setting, when the portal gave no answer; the program runs on its own and reports when done.
void ReadGsettings(unsigned generation) {
  auto* p = new QProcess(qApp);
  p->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(p, &QProcess::finished, p, [p, generation](int code, QProcess::ExitStatus status) {
    if (generation == State().generation && status == QProcess::NormalExit && code == 0)
      State().dark = p->readAllStandardOutput().contains("prefer-dark");
    p->deleteLater();
  });
  QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) p->deleteLater();
  });
  p->start("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"});
}

// Asks the portal; the answer (or gsettings', when the portal has none) arrives later.
void ReadDesktop() {
  TSchemeState& s = State();
  const unsigned generation = s.generation;
  if (!qApp) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    ReadGsettings(generation);
    return;
  }
  if (!s.portal) {
    s.portal = new TColorSchemePortal(qApp);
    // No sender name: naming the portal's service would make Qt look its owner up and wait for it.
    bus.connect(QString(), kPath, kSettings, "SettingChanged", s.portal,
                SLOT(SettingChanged(QString, QString, QDBusVariant)));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, "Read");
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), s.portal);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, generation] {
    watcher->deleteLater();
    if (generation != State().generation) return;
    const QDBusMessage reply = watcher->reply();
    const int scheme = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                           ? SchemeOf(reply.arguments().first())
                           : -1;
    if (scheme >= 0)
      State().dark = scheme == 1;
    else
      ReadGsettings(generation);
  });
}

void Read() {
  TSchemeState& s = State();
  s.asked = true;
  if (s.source)
    s.dark = s.source();
  else
    ReadDesktop();
}
}  // namespace

void TColorSchemePortal::SettingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
  if (space != "org.freedesktop.appearance" || key != "color-scheme") return;
  const int scheme = SchemeOf(QVariant::fromValue(value));
  if (scheme >= 0) {
    ++State().generation;  // an older read still on its way must not undo this
    State().dark = scheme == 1;
  } else {
    ColorSchemeChanged();
  }
}

bool IsDarkThemeSelected() {
  if (!State().asked) Read();
  return State().dark;
}

void ColorSchemeChanged() {
  ++State().generation;
  Read();
}

void SetDarkThemeSource(std::function<bool()> source) {
  TSchemeState& s = State();
  s.source = std::move(source);
  ++s.generation;
  s.asked = false;
  s.dark = false;
}
