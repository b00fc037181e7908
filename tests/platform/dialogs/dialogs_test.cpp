#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "platform/core/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Timers.h"
#include "tests/support/PathNames.h"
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

// The proposed name comes back with its own bytes when the user accepts it: a Shift_JIS name is shown
// with escapes (Qt holds text only), and accepting writes the same file, not one with U+FFFD in its name.
TEST(SaveDialog, AProposedNameComesBackWithItsBytes) {
  zktest::TempDir dir;
  for (const auto& [what, name] : zktest::PathNames()) {
    SCOPED_TRACE(what);
    TSaveDialog d;
    d.Filter = "Jpeg (*.jpg)|*.jpg";
    d.FileName = dir.file(name);
    QString shown;
    WhenDialogOpens([&](QFileDialog& q) {
      shown = q.findChild<QLineEdit*>("fileNameEdit")->text();
      static_cast<QDialog&>(q).accept();
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName, dir.file(name));
    EXPECT_EQ(shown.toStdString(), DialogNameText(name));
  }
  EXPECT_EQ(DialogNameText("\x8E\xCA\x90\x5E.jpg"), "\\x8Eʐ^.jpg");
  EXPECT_EQ(DialogNameText("a\nb.jpg"), "a\\x0Ab.jpg");
  // A name the user typed is taken as typed; a changed type keeps the proposal's bytes.
  EXPECT_EQ(ChosenDialogPath("/d/typed.jpg", "\x8E.jpg"), "/d/typed.jpg");
  EXPECT_EQ(ChosenDialogPath("/e/\\x8E.jpg", "\x8E.jpg"), "/e/\x8E.jpg");
  // A folder Qt cannot open gives way to the nearest one above it.
  EXPECT_EQ(DialogFolder("/tmp/ok/\x8E\xCA/sub/"), "/tmp/ok/");
  EXPECT_EQ(DialogFolder("/tmp/写真/"), "/tmp/写真/");
}

// Sizes and dates of the file list read in Japanese whatever the system's locale is.
TEST(SaveDialog, FileListColumnsAreJapanese) {
  LoadQtTranslations();
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("a.jpg"), std::string(500, 'x'));
  TSaveDialog d;
  d.Filter = "Jpeg (*.jpg)|*.jpg";
  d.FileName = dir.file("b.jpg");
  QStringList row;
  WhenDialogOpens([&](QFileDialog& q) {
    auto* view = q.findChild<QTreeView*>("treeView");
    const auto read = [view, &row] {
      QAbstractItemModel* m = view->model();
      const QModelIndex root = view->rootIndex();
      for (int r = 0; r < m->rowCount(root); ++r)
        if (m->index(r, 0, root).data().toString() == "a.jpg")
          for (int c = 0; c < 4; ++c) row << m->index(r, c, root).data().toString();
    };
    const UInt64 until = GetTickCount64() + 5000;
    while (row.isEmpty() && GetTickCount64() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      read();
    }
    static_cast<QDialog&>(q).reject();
  });
  EXPECT_FALSE(d.Execute());
  ASSERT_EQ(row.size(), 4);
  const QLocale ja(QLocale::Japanese, QLocale::Japan);
  EXPECT_EQ(row[1], ja.formattedDataSize(500));
  EXPECT_TRUE(row[1].contains("バイト")) << row[1].toStdString();
  const QDateTime modified = QFileInfo(QString::fromStdString(dir.file("a.jpg"))).lastModified();
  EXPECT_EQ(row[3], ja.toString(modified, QLocale::ShortFormat));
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
