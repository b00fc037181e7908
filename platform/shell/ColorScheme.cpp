#include "platform/shell/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

#include "platform/shell/Runner.h"

namespace {
std::function<bool()> source;

// 1 dark, 0 or 2 not, -1 when the portal does not answer.
int PortalColorScheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return -1;
  QDBusInterface portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.freedesktop.portal.Settings", bus);
  if (!portal.isValid()) return -1;
  portal.setTimeout(1000);
  QDBusReply<QDBusVariant> reply = portal.call("Read", "org.freedesktop.appearance", "color-scheme");
  if (!reply.isValid()) return -1;
  QVariant v = reply.value().variant();
  // The value arrives wrapped once more in a variant.
  if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = v.toUInt(&ok);
  return ok ? static_cast<int>(scheme) : -1;
}
}  // namespace

bool IsDarkThemeSelected() {
  if (source) return source();
  const int portal = PortalColorScheme();
  if (portal >= 0) return portal == 1;
  const TRunResult r = RunCommand({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"});
  return r.Ok() && r.Output.find("prefer-dark") != std::string::npos;
}

void SetDarkThemeSource(std::function<bool()> s) { source = std::move(s); }
