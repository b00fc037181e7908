#pragma once
// Receives the settings portal's change signal (a D-Bus signal needs a slot, hence a QObject of its own).

#include <QDBusVariant>
#include <QObject>
#include <QString>

class TColorSchemePortal : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);
};
