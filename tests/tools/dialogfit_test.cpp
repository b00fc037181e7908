// Every dialog of the library and the platform holds its texts: no label, check box or button is
// smaller than its text needs, no tab hides behind the tab bar's arrows, and no control overlaps another
// or runs out of its parent. CTest runs this at the default font and at one and a half times it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/ToolsLibrary.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Fonts.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
namespace fs = std::filesystem;

QString Describe(const QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  return QString("%1 %2 \"%3\"").arg(w->metaObject()->className(), w->objectName(), text);
}

QString Size(QSize s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

// What a control's text needs, where it shows one; an invalid size where nothing needs checking.
QSize Needed(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty()) return {};
    if (l->wordWrap()) return {0, l->heightForWidth(l->width())};
    return l->sizeHint();
  }
  // A push button's text inside the style's content rectangle: the style also prefers a minimum width
  // for every button with a text, which no text needs.
  if (auto* b = qobject_cast<const QPushButton*>(w)) {
    if (b->text().isEmpty()) return {};
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    if (!b->icon().isNull())
      text = {text.width() + b->iconSize().width() + 4, std::max(text.height(), b->iconSize().height())};
    return b->size() + (text - contents.size()).expandedTo({0, 0});
  }
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().isEmpty() ? QSize() : b->sizeHint();
  // Edits of their own (a spin box's or a combo box's belongs to it).
  if (auto* e = qobject_cast<const QLineEdit*>(w);
      e && !e->parentWidget()->inherits("QAbstractSpinBox") && !e->parentWidget()->inherits("QComboBox"))
    return {0, e->minimumSizeHint().height()};
  // A group box's title and, for a radio group, its items.
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->minimumSizeHint();
  // A combo box of the program's own items; Qt's file dialogs elide the paths in theirs by design.
  if (auto* c = qobject_cast<const QComboBox*>(w); c && c->window()->property("zelkorToolsLibrary").toBool())
    return c->minimumSizeHint();
  return {};
}

// Controls that show or take something; pictures and shapes may lie over one another by design.
bool IsControl(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabWidget*>(w) ||
         w->inherits("QAbstractSlider") || w->inherits("QAbstractScrollArea");
}

// Where a group box's title ends.
int TitleBottom(QGroupBox* g) {
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.text = g->title();
  opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  opt.lineWidth = 1;
  return g->title().isEmpty()
             ? 0
             : g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g).bottom();
}

// Every fault of the window as it shows now.
QStringList FitFaults(QWidget* window) {
  QStringList faults;
  QList<QWidget*> parents{window};
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->isWindow() && w->isVisibleTo(window)) parents << w;
  for (QWidget* p : parents) {
    const QSize need = Needed(p);
    if (need.isValid() && (need.width() > p->width() || need.height() > p->height()))
      faults << Describe(p) + " needs " + Size(need) + ", has " + Size(p->size());
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
      QTabBar* bar = tabs->tabBar();
      if (bar->sizeHint().width() > bar->width())
        faults << Describe(p) + " tabs need " + QString::number(bar->sizeHint().width()) + ", have " +
                      QString::number(bar->width());
    }
    // Siblings: inside their parent and apart. Qt's own compound widgets arrange their parts themselves.
    if (p != window && !qobject_cast<QGroupBox*>(p) && p->metaObject()->className() != QString("QWidget") &&
        !p->inherits("QFrame") && !p->inherits("QStackedWidget"))
      continue;
    QList<QWidget*> kids;
    for (QObject* o : p->children())
      if (auto* k = qobject_cast<QWidget*>(o); k && !k->isWindow() && k->isVisibleTo(window)) kids << k;
    auto* group = qobject_cast<QGroupBox*>(p);
    const int titleBottom = group ? TitleBottom(group) : 0;
    for (int i = 0; i < kids.size(); ++i) {
      if (!p->rect().contains(kids[i]->geometry()))
        faults << Describe(kids[i]) + " runs out of " + Describe(p) + " " + Size(p->size()) + " at " +
                      QString::number(kids[i]->x() + kids[i]->width()) + "," +
                      QString::number(kids[i]->y() + kids[i]->height());
      if (group && kids[i]->y() <= titleBottom)
        faults << Describe(kids[i]) + " covers the title of " + Describe(p);
      for (int j = i + 1; j < kids.size(); ++j)
        if (IsControl(kids[i]) && IsControl(kids[j]) && kids[i]->geometry().intersects(kids[j]->geometry()))
          faults << Describe(kids[i]) + " overlaps " + Describe(kids[j]);
    }
  }
  return faults;
}

// The window's faults on each of its pages (every sheet of a page control in turn).
QStringList FitFaultsOnEveryPage(QWidget* window) {
  QStringList faults;
  auto* tabs = window->findChild<QTabWidget*>();
  const int pages = tabs ? tabs->count() : 1;
  for (int i = 0; i < pages; ++i) {
    if (tabs) tabs->setCurrentIndex(i);
    QApplication::processEvents();
    for (const QString& f : FitFaults(window)) faults << (tabs ? tabs->tabText(i) + ": " : QString()) + f;
  }
  return faults;
}

// Checks the next modal dialog that is not a library window, then closes it.
void CheckNextModal(QStringList& faults, QString& title) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &faults, &title] {
    QWidget* m = QApplication::activeModalWidget();
    if (!m || !m->isVisible() || m->property("zelkorToolsLibrary").toBool()) return;
    title = m->windowTitle();
    faults = FitFaults(m);
    if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
    timer->deleteLater();
  });
  timer->start(20);
}

struct DialogFit : zktest::LibraryWindowTest {
  std::string image = work + "ZelkorTemp7.bmp";

  void SetUp() override {
    LibraryWindowTest::SetUp();
    ASSERT_NE(lib.handle, nullptr);
    // The viewer's font, which the library's windows take over.
    QApplication::setFont(WidgetFont());
    TBitmap b(300, 200, pf24bit);
    b.SaveToFile(image);
    b.SaveToFile(work + "DeleteCgFile.bmp");
    zktest::WriteFile(work + "ZelkorTemp7.ini",
                      "[ZelkorTL]\r\nJpgFileName=" + files.file("out.jpg") + "\r\n");
    zktest::WriteFile(work + "ZelkorTemp.txt", "masterpiece\n");
  }
};

TEST_F(DialogFit, EveryLibraryDialogHoldsItsTexts) {
  struct Case {
    const char* exportName;
    std::string argument;
  } cases[] = {{tl3::kOption, ""},
               {tl3::kLightContrast, image},
               {tl3::kColorBalance, image},
               {tl3::kHsvChange, image},
               {tl3::kGammaRevise, image},
               {tl3::kRastaOperation, image},
               {tl3::kJpgSave, image},
               {tl3::kRangeColor, work + "ZelkorRectTemp1.ini"},
               {tl3::kGridPrint, ""},
               {tl3::kSdProperty, "a.png"},
               {tl3::kDeleteCgFile, "/pictures/a.jpg"},
               // The list windows: given the viewer program, they list the folder of "DllFileName".
               {tl3::kCgFileList, "/usr/bin/true"},
               {tl3::kFileChange, "/usr/bin/true"}};
  const std::string listed = files.file("images");
  fs::create_directories(listed);
  TBitmap(8, 8).SaveToFile(listed + "/a.bmp");
  Store("DllFileName=" + listed + "/a.bmp\r\n");
  for (const Case& c : cases) {
    QStringList faults;
    QString title;
    zktest::DialogDriver driver({[&](QWidget* w) {
      title = w->windowTitle();
      faults = FitFaultsOnEveryPage(w);
      w->close();
    }});
    lib.Call(c.exportName, c.argument);
    EXPECT_TRUE(driver.Finished()) << c.exportName;
    EXPECT_TRUE(faults.isEmpty()) << c.exportName << " " << title.toStdString() << ":\n"
                                  << faults.join("\n").toStdString();
  }
}

// The windows that open from inside a library window: the settings' colour dialog and the list's
// delete confirmation.
TEST_F(DialogFit, DialogsOpenedFromLibraryWindowsHoldTheirTexts) {
  const std::string listed = files.file("images");
  fs::create_directories(listed);
  TBitmap(8, 8).SaveToFile(listed + "/a.bmp");
  Store("DllFileName=" + listed + "/a.bmp\r\n");
  struct Case {
    const char* exportName;
    const char* button;
    bool library;  // the inner window is the library's own
  } cases[] = {{tl3::kOption, "BitBtn4", false}, {tl3::kCgFileList, "BitBtn4", true}};
  for (const Case& c : cases) {
    QStringList faults{"not shown"};
    QString title;
    QTimer inner;
    QObject::connect(&inner, &QTimer::timeout, [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m || !m->isVisible()) return;
      const bool ours = m->property("zelkorToolsLibrary").toBool();
      if (c.library ? m->windowTitle() != "ファイルの削除" : ours) return;
      inner.stop();
      title = m->windowTitle();
      faults = FitFaults(m);
      m->close();
    });
    zktest::DialogDriver driver({[&](QWidget* w) {
      inner.start(20);
      zktest::Click(w, c.button);
      w->close();
    }});
    lib.Call(c.exportName, "/usr/bin/true");
    EXPECT_TRUE(faults.isEmpty()) << c.exportName << " " << title.toStdString() << ":\n"
                                  << faults.join("\n").toStdString();
  }
}

TEST_F(DialogFit, PlatformDialogsHoldTheirTexts) {
  ::unsetenv("ZK_TEST_MESSAGE_LOG");
  struct Case {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"message box",
       [] { MessageBox("この画像サイズは処理できません。", "Zelkor", MB_OKCANCEL | MB_ICONERROR); }},
      {"save dialog",
       [this] {
         TSaveDialog d;
         d.Filter = "JPEG ファイル|*.jpg|ビットマップ|*.bmp";
         d.InitialDir = files.path();
         d.Execute();
       }},
      {"open dialog",
       [this] {
         TOpenDialog d;
         d.Filter = "画像ファイル|*.jpg;*.png";
         d.InitialDir = files.path();
         d.Execute();
       }},
  };
  for (const Case& c : cases) {
    QStringList faults{"not shown"};
    QString title;
    CheckNextModal(faults, title);
    c.open();
    EXPECT_TRUE(faults.isEmpty()) << c.name << " " << title.toStdString() << ":\n"
                                  << faults.join("\n").toStdString();
  }
}
}  // namespace
