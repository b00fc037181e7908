#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/core/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Timers.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs act on the save dialog once it is open.
void WhenDialogOpens(std::function<void(QFileDialog&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
        poll->stop();
        poll->deleteLater();
        act(*d);
        return;
      }
  });
  poll->start(20);
}

TEST(SaveDialog, OwnDialogWithoutOverwritePromptFiltersAndTypeChange) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("exists.bmp"), "x");
  TSaveDialog d;
  d.Filter = "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg (*.jpg)|*.jpg|Portable Network Graphics (*.png)|*.png";
  d.FileName = dir.file("exists.bmp");
  d.FilterIndex = 1;
  std::vector<std::string> seen;
  d.OnTypeChange = [&](TSaveDialog& s) {
    seen.push_back(s.CurrentFileName());
    s.SetFileNameText("renamed.png");
  };
  bool nativeOff = false, confirmOff = false;
  QStringList filters;
  WhenDialogOpens([&](QFileDialog& q) {
    nativeOff = q.testOption(QFileDialog::DontUseNativeDialog);
    confirmOff = q.testOption(QFileDialog::DontConfirmOverwrite);
    filters = q.nameFilters();
    q.selectNameFilter(filters[2]);
    emit q.filterSelected(filters[2]);
    static_cast<QDialog&>(q).accept();
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_TRUE(nativeOff);
  EXPECT_TRUE(confirmOff);
  ASSERT_EQ(filters.size(), 3);
  EXPECT_EQ(filters[0].toStdString(), "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)");
  ASSERT_EQ(seen.size(), 1u);  // the handler ran while the dialog was open, and its text was taken
  EXPECT_EQ(d.FilterIndex, 3);
  EXPECT_EQ(d.FileName, dir.file("renamed.png"));

  WhenDialogOpens([](QFileDialog& q) { static_cast<QDialog&>(q).reject(); });
  EXPECT_FALSE(d.Execute());
}

// Qt's own dialogs speak the interface's language: the save dialog's accept and cancel buttons.
TEST(SaveDialog, QtTextsAreJapanese) {
  LoadQtTranslations();
  LoadQtTranslations();  // once is enough: a second call adds nothing
  zktest::TempDir dir;
  TSaveDialog d;
  d.Filter = "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp";
  d.FileName = dir.file("a.bmp");
  QStringList texts;
  WhenDialogOpens([&](QFileDialog& q) {
    for (QAbstractButton* b : q.findChild<QDialogButtonBox*>()->buttons()) texts << b->text();
    static_cast<QDialog&>(q).reject();
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts.contains("保存(&S)")) << texts.join(", ").toStdString();
  EXPECT_TRUE(texts.contains("キャンセル")) << texts.join(", ").toStdString();
}

TEST(Timer, TicksWhileEnabledAndNeverReenters) {
  TTimer t(10);
  int ticks = 0, depth = 0, deepest = 0;
  t.OnTimer = [&](TObject*) {
    ++ticks;
    deepest = std::max(deepest, ++depth);
    // A handler that runs the message loop (a modal dialog) gets no ticks inside itself.
    const DWORD until = GetTickCount() + 50;
    while (GetTickCount() < until) Application()->ProcessMessages();
    --depth;
  };
  t.SetEnabled(true);
  const DWORD deadline = GetTickCount() + 20000;
  while (ticks < 3 && GetTickCount() < deadline) Application()->ProcessMessages();
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(deepest, 1);
  t.SetEnabled(false);
  const int stopped = ticks;
  const DWORD later = GetTickCount() + 100;
  while (GetTickCount() < later) Application()->ProcessMessages();
  EXPECT_EQ(ticks, stopped);
}

}  // namespace
