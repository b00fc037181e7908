#include "platform/ui/Cursors.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
TCursor gCursor = crDefault;
}

TCursor ScreenCursor() { return gCursor; }

void SetScreenCursor(TCursor cursor) {
  if (cursor == gCursor) return;
  // One override at most, so that setting the default always gives the normal cursor back.
  if (gCursor != crDefault) QGuiApplication::restoreOverrideCursor();
  gCursor = cursor;
  if (cursor == crHourGlass) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
