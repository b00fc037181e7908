#include "platform/ui/Forms.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/ui/Application.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SystemMetrics.h"

TFormWindow::TFormWindow(TForm* form) : form_(form) {}

void TFormWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  try {
    form_->Close();
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

bool TFormWindow::event(QEvent* e) {
  bool r = QWidget::event(e);
  // The frame is known only once the window manager has framed the mapped window.
  if (isWindow() && isVisible() && (e->type() == QEvent::Show || e->type() == QEvent::Move)) {
    QRect frame = frameGeometry(), inner = geometry();
    QMenuBar* bar = form_->Menu() ? form_->Menu()->Bar() : nullptr;
    MeasureWindowMetrics(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.bottom() - inner.bottom(), bar && bar->isVisible() ? bar->height() : 0);
  }
  return r;
}

TForm::TForm(std::string name) : Name(std::move(name)) {
  window_ = new TFormWindow(this);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  client_ = new QWidget(window_);
  layout->addWidget(client_, 1);
}

TForm::~TForm() {
  if (menu_ && menu_->Bar()) menu_->Bar()->setParent(nullptr);
  delete window_.data();
}

std::string TForm::Caption() const { return window_->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& c) { window_->setWindowTitle(QString::fromStdString(c)); }
Integer TForm::Left() const { return window_->frameGeometry().left(); }
Integer TForm::Top() const { return window_->frameGeometry().top(); }
Integer TForm::Width() const { return window_->frameGeometry().width(); }
Integer TForm::Height() const { return window_->frameGeometry().height(); }

void TForm::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  QRect frame = window_->frameGeometry(), inner = window_->geometry();
  Integer dw = frame.width() - inner.width(), dh = frame.height() - inner.height();
  window_->move(left, top);
  window_->resize(std::max(1, width - dw), std::max(1, height - dh));
}

Integer TForm::ClientWidth() const { return client_->width(); }
Integer TForm::ClientHeight() const { return client_->height(); }

void TForm::SetClientSize(Integer width, Integer height) {
  Integer barH = (menu_ && menu_->Bar() && menu_->Bar()->isVisible()) ? menu_->Bar()->sizeHint().height() : 0;
  window_->resize(std::max(1, width), std::max(1, height + barH));
}

bool TForm::Visible() const { return window_->isVisible(); }
void TForm::Show() { window_->show(); }
void TForm::Hide() { window_->hide(); }

void TForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application()->MainForm == this) {
    Application()->Terminate();
    return;
  }
  if (action == caMinimize)
    window_->showMinimized();
  else
    window_->hide();
}

void TForm::BringToFront() {
  window_->raise();
  window_->activateWindow();
}

void TForm::SetMenu(TMainMenu* menu) {
  auto* layout = static_cast<QVBoxLayout*>(window_->layout());
  if (menu_ && menu_ != menu) {
    menu_->SetShortcutsActive(false);
    if (QMenuBar* old = menu_->Bar()) {
      old->hide();
      old->setParent(nullptr);
    }
    layout->setMenuBar(nullptr);
  }
  menu_ = menu;
  if (menu_) {
    QMenuBar* bar = menu_->Bar();
    bar->setParent(window_);
    layout->setMenuBar(bar);
    bar->show();
    menu_->SetShortcutsActive(true);
  }
}

Integer TForm::Handle() const { return static_cast<Integer>(window_->winId()); }
