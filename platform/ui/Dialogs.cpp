#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Text.h"
#include "platform/ui/Application.h"

namespace {
TMessageBoxHook& Hook() {
  static TMessageBoxHook h;
  return h;
}
}  // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  TMessageBoxHook old = Hook();
  Hook() = std::move(hook);
  return old;
}

Integer MessageBox(const std::string& text, const std::string& caption, Cardinal flags) {
  // Nobody is there to answer once the program was asked to stop.
  if (Application()->StopRequested()) return IDCANCEL;
  if (Hook()) return Hook()({text, caption, flags});
  std::string shown = StringReplaceAll(StringReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(shown));
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
  }
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  // The e2e harness runs real viewers with nobody at the screen: it names a file that records each box,
  // and the box closes itself.
  if (const char* log = std::getenv("ZK_TEST_MESSAGE_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\t%s\n", caption.c_str(), StringReplaceAll(shown, "\n", "\\n").c_str());
      std::fclose(f);
    }
    QTimer::singleShot(300, &box, [&box] { box.done(QMessageBox::Ok); });
  }
  const int answer = box.exec();
  if (Application()->StopRequested()) return IDCANCEL;
  switch (answer) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}
