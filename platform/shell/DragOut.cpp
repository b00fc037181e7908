/*
 * Offers one file to other programs as a copy-only drag and reports whether a target accepted it.
 * DragFileOut blocks until the drag ends, with a temporary application-wide filter watching for
 * the right button.
 */
#include "platform/shell/DragOut.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include "platform/core/PathText.h"

namespace {
// A right press during the drag ends it without a drop.
class TRightCancels : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
      QDrag::cancel();
      return true;
    }
    return false;
  }
};
}  // namespace

QMimeData* FileDragData(const std::string& path) {
  auto* data = new QMimeData;
  data->setUrls({FileUrlOfPath(path)});
  return data;
}

bool DragFileOut(QWidget* source, const std::string& path) {
  if (!source) return false;
  auto* drag = new QDrag(source);
  // The drag takes ownership of the data, and Qt deletes the drag itself afterwards.
  drag->setMimeData(FileDragData(path));
  TRightCancels filter;
  qApp->installEventFilter(&filter);
  const Qt::DropAction done = drag->exec(Qt::CopyAction, Qt::CopyAction);
  // The filter lives on this stack frame, so it comes off before returning.
  qApp->removeEventFilter(&filter);
  return done == Qt::CopyAction;
}
