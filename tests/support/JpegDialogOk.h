#pragma once
// Presses OK in the tools library's JPEG dialog once it shows: the library runs the dialog inside the
// save, so a test or a benchmark that saves JPEG without a person arms this first. Header-only, so the
// benchmarks can use it without the test support library.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace zktest {

inline void PressOkInJpegDialog(int pollMs) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || !top->windowTitle().endsWith(QString::fromUtf8("に保存"))) continue;
      for (QPushButton* b : top->findChildren<QPushButton*>())
        if (b->text() == "OK" && b->isEnabled()) {
          poll->stop();
          poll->deleteLater();
          b->click();
          return;
        }
    }
  });
  poll->start(pollMs);
}

}  // namespace zktest
