/*
 * Checks where dialogs are placed: first the centring arithmetic alone, then real Qt dialogs shown
 * while the centring hook is installed. The second test needs exactly two monitors and swaps in
 * its own source for the mouse button state. Hook and source are global, so both are reset at the
 * end.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include "platform/shell/DialogCentring.h"
#include "platform/ui/Monitors.h"

namespace {
TEST(DialogCentring, CentredTopLeft) {
  // 1920 + (1280 - 400) / 2 = 2360 and (1024 - 300) / 2 = 362; in the next case the odd remainders
  // round down.
  EXPECT_EQ(CentredTopLeft({1920, 0, 3200, 1024}, 400, 300), (TPoint{2360, 362}));
  EXPECT_EQ(CentredTopLeft({0, 0, 1920, 1080}, 401, 301), (TPoint{759, 389}));
}

TEST(DialogCentring, OnTheCursorsScreenWhileAButtonIsHeldElseTheWindows) {
  const std::vector<TMonitor> monitors = Monitors();
  ASSERT_EQ(monitors.size(), 2u);
  InstallDialogCentring([] { return 0; });
  for (bool held : {true, false}) {
    SetMouseButtonsHeldSource([held] { return held; });
    const TRect right = monitors[1].BoundsRect;
    // The cursor is on the second monitor in both passes, so only the button state changes the
    // expected screen.
    QCursor::setPos(right.Left + 10, right.Top + 10);
    QDialog d;
    d.setProperty("zkStandardDialog", true);
    d.resize(400, 300);
    d.show();
    QCoreApplication::processEvents();
    const TRect& m = held ? monitors[1].BoundsRect : monitors[0].BoundsRect;
    const TPoint want = CentredTopLeft(m, d.frameGeometry().width(), d.frameGeometry().height());
    EXPECT_EQ(d.frameGeometry().topLeft(), QPoint(want.X, want.Y)) << held;
    d.hide();
  }
  // A form that places itself is left alone.
  QDialog own;
  own.move(5, 6);
  own.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(own.frameGeometry().topLeft(), QPoint(5, 6));
  SetMouseButtonsHeldSource(nullptr);
  RemoveDialogCentring();
}
}  // namespace
