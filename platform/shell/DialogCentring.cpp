/*
 * Moves a standard dialog to the centre of a monitor when it is first shown, by means of an event
 * filter on the application object. InstallDialogCentring replaces an earlier filter, and from
 * then on TCentring picks the monitor at each first show and CentredTopLeft works out the
 * position. The application must exist before the filter is installed, otherwise the call does
 * nothing.
 */
#include "platform/shell/DialogCentring.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include "platform/ui/Monitors.h"

namespace {
std::function<bool()> buttonsHeld;

bool ButtonsHeld() {
  if (buttonsHeld) return buttonsHeld();
  return QGuiApplication::mouseButtons() != Qt::NoButton;
}

// The system's own dialogs (message boxes, file, colour and input dialogs) and those that ask for it;
// the forms of the tools library place themselves.
bool IsStandardDialog(QWidget* w) {
  return qobject_cast<QMessageBox*>(w) || qobject_cast<QFileDialog*>(w) || qobject_cast<QColorDialog*>(w) ||
         qobject_cast<QInputDialog*>(w) || qobject_cast<QProgressDialog*>(w) ||
         w->property("zkStandardDialog").toBool();
}

class TCentring : public QObject {
 public:
  explicit TCentring(std::function<Integer()> monitor) : monitor_(std::move(monitor)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || !IsStandardDialog(w)) return false;
    // Only the first show: a dialog the user moved stays where it was put.
    if (w->property("zkCentred").toBool()) return false;
    w->setProperty("zkCentred", true);
    const std::vector<TMonitor> monitors = Monitors();
    if (monitors.empty()) return false;
    Integer index = ButtonsHeld() ? MonitorIndexAtCursor() : (monitor_ ? monitor_() : 0);
    // A missing callback already gave 0; an index outside the list also falls back to the first
    // monitor.
    if (index < 0 || index >= static_cast<Integer>(monitors.size())) index = 0;
    const QRect frame = w->frameGeometry();
    const TPoint p =
        CentredTopLeft(monitors[static_cast<size_t>(index)].BoundsRect, frame.width(), frame.height());
    w->move(p.X, p.Y);
    // The event is passed on, since the dialog still has to handle its own show.
    return false;
  }

 private:
  std::function<Integer()> monitor_;
};

// The application owns the filter as its parent and may delete it first; this pointer then turns
// null and removal has nothing to do.
QPointer<TCentring> installed;
}  // namespace

TPoint CentredTopLeft(const TRect& m, Integer width, Integer height) {
  // A monitor at Left 1920 with width 1920 puts a dialog 400 wide at 1920 + 760 = 2680.
  return {m.Left + (m.Width() - width) / 2, m.Top + (m.Height() - height) / 2};
}

void InstallDialogCentring(std::function<Integer()> windowMonitor) {
  RemoveDialogCentring();
  if (!qApp) return;
  installed = new TCentring(std::move(windowMonitor));
  installed->setParent(qApp);
  qApp->installEventFilter(installed);
}

void RemoveDialogCentring() {
  if (!installed) return;
  if (qApp) qApp->removeEventFilter(installed);
  delete installed.data();
}

void SetMouseButtonsHeldSource(std::function<bool()> source) { buttonsHeld = std::move(source); }
