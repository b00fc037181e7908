#include "platform/ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <cstdlib>

#include "platform/core/Paths.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/KeyState.h"

Q_LOGGING_CATEGORY(lcApp, "zelkor.app")

void LoadQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Dates, sizes and numbers that Qt writes read as the interface does, whatever the system's locale.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  static const char kName[] = "zelkor-qtbase-ja";
  if (app->findChild<QTranslator*>(kName, Qt::FindDirectChildrenOnly)) return;
  auto* translator = new QTranslator(app);
  translator->setObjectName(kName);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
    qCWarning(lcApp) << "Qt's Japanese translations (qtbase_ja) are not in" << folder;
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
}

TApplication* Application() {
  static TApplication* app = new TApplication;  // lives as long as the process, as the global object did
  return app;
}

void TApplication::Initialize(int& argc, char** argv) {
  if (!QCoreApplication::instance()) {
    if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    new QApplication(argc, argv);
    ownsApp_ = true;
    // Only the program loads them: a library that adopts the program's application shares them.
    LoadQtTranslations();
  }
  QApplication::setFont(WidgetFont());
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive && OnActivate) OnActivate(this);
    if (s != Qt::ApplicationActive && OnDeactivate) OnDeactivate(this);
  });
  terminated_ = false;
  stopRequested_ = false;
}

bool TApplication::Initialized() const { return QCoreApplication::instance() != nullptr; }

void TApplication::SetTitle(std::string t) { title_ = std::move(t); }

void TApplication::SetWindowClass(const std::string& c) {
  // Qt takes the class from the application's name when it makes the first window. An empty display
  // name keeps Qt from appending " — <app>" to window captions, which the viewer sets exactly.
  QCoreApplication::setApplicationName(QString::fromStdString(c));
  if (QCoreApplication::instance()) QGuiApplication::setApplicationDisplayName(QString(""));
}

std::string TApplication::ExeName() const { return ProgramFileName(); }

void TApplication::Run() {
  if (terminated_) return;
  QApplication::exec();
  terminated_ = true;
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::RequestStop() {
  stopRequested_ = true;
  // Innermost first; each closed dialog returns from its exec once control gets back to it.
  for (int guard = 0; guard < 64; ++guard) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) break;
    dialog->done(QDialog::Rejected);
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
      dialog->done(QDialog::Rejected);
  Terminate();
}

// A signal's request counts from the moment it arrives, before the loop has seen it.
bool TApplication::StopRequested() const { return stopRequested_ || StopRequestRaised(); }

void TApplication::ProcessMessages() {
  CheckSynchronize(0);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {
class TInputPurge : public QObject {
 public:
  bool active = false;
  Word repeatsOf = 0;  // 0: every waiting press; else only the auto-repeats of this key

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (!active) return false;
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        const auto* k = static_cast<QKeyEvent*>(e);
        return repeatsOf == 0 || (k->isAutoRepeat() && KeyStrokeOfEvent(*k).Key == repeatsOf);
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
        return repeatsOf == 0;
      default:
        return false;
    }
  }
};

void Purge(Word repeatsOf) {
  if (!qApp) return;
  static TInputPurge* purge = nullptr;
  if (!purge) {
    purge = new TInputPurge;
    purge->setParent(qApp);
  }
  if (purge->active) return;
  // Installed for the purge only, so it sees input before every other filter.
  qApp->installEventFilter(purge);
  purge->active = true;
  purge->repeatsOf = repeatsOf;
  struct TEnd {
    TInputPurge* p;
    ~TEnd() {
      p->active = false;
      qApp->removeEventFilter(p);
    }
  } end{purge};
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}  // namespace

void DiscardPendingInput() { Purge(0); }

void DiscardPendingRepeats(Word virtualKey) {
  if (virtualKey != 0) Purge(virtualKey);
}

void TApplication::HandleMessage() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  CheckSynchronize(0);
}

void TApplication::BringToFront() {
  if (MainForm) MainForm->BringToFront();
}

void TApplication::HandleException(std::exception_ptr e) {
  MessageBox(ExceptionText(e), title_, MB_OK | MB_ICONERROR);
}
