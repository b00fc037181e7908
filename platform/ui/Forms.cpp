#include "platform/ui/Forms.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <thread>

#include "platform/core/PathText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowManagerMove.h"
#include "platform/ui/X11Property.h"

namespace {
std::optional<QPoint> ServerInnerPos(QWidget* window);
void AwaitWithdrawn(QWidget* window);
void StripStaleMaximise(QWidget* window);
void RequestGeometry(QWidget* window, QRect inner);
bool FrameExtentsOf(QWidget* window, QMargins& out);
bool WindowManagerMaximised(QWidget* window);
}  // namespace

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
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const TKeyStroke stroke = KeyStrokeOfEvent(*k);
    Word key = stroke.Key;
    if (key != 0) {
      const TShiftState shift =
          (stroke.Shift ? ssShift : 0) | (stroke.Alt ? ssAlt : 0) | (stroke.Ctrl ? ssCtrl : 0) |
          (stroke.ShiftInCharacter ? ssShiftInCharacter : 0) | (k->isAutoRepeat() ? ssAutoRepeat : 0);
      bool stopped = false;
      try {
        stopped = form_->ChildKey(key, shift, k->nativeScanCode());
        if (!stopped) form_->KeyDown(key, shift);
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
      if (stopped || key == 0) return true;
    }
  }
  if (e->type() == QEvent::WindowStateChange && !form_->changingState_ && form_->CatchesSysCommands()) {
    // Maximise and restore by the window manager become the form's system commands.
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(e)->oldState(), now = windowState();
    Word command = 0;
    if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized))
      command = SC_MAXIMIZE;
    else if ((before & Qt::WindowMaximized) && !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))
      command = SC_RESTORE;
    if (command != 0) {
      // The window manager has the window where it maximises it; while the command is handled, the
      // window's place is the one Qt knew before.
      QScopedValueRollback<std::optional<QPoint>> place(form_->placeBeforeMaximise_);
      if (command == SC_MAXIMIZE) form_->placeBeforeMaximise_ = geometry().topLeft();
      form_->changingState_ = true;
      setWindowState(before);
      form_->changingState_ = false;
      bool handled = false;
      try {
        handled = form_->SysCommand(command);
      } catch (...) {
        Application()->HandleException(std::current_exception());
        handled = true;
      }
      if (!handled) {
        form_->changingState_ = true;
        setWindowState(now);
        form_->changingState_ = false;
      }
      return true;
    }
  }
  // Sent before the window is mapped (again): see StripStaleMaximise.
  if (e->type() == QEvent::Show && !e->spontaneous() && isWindow() && !(windowState() & Qt::WindowMaximized))
    StripStaleMaximise(this);
  // Only the window system's own reports are answers (Qt reports what the form asked for at once, and
  // again when the window is mapped), and only they carry a frame that fits the place.
  // Nor while the window manager shows the window maximised: the form undoes that, and a maximised
  // window's frame (none at the sides) is not the one it returns to.
  if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && isWindow() && e->spontaneous() &&
      !(windowState() & Qt::WindowMaximized) && !WindowManagerMaximised(this)) {
    form_->MeasureMargins();
    if (!form_->applying_) form_->asked_.Answer(form_->FramePos(), size(), TAskedGeometries::TClock::now());
  }
  if (e->type() == QEvent::Move && isWindow()) {
    try {
      form_->Moved();
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  }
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

void TFormWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!LocalFilesOf(e->mimeData()).empty()) e->acceptProposedAction();
}

void TFormWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (!LocalFilesOf(e->mimeData()).empty()) e->acceptProposedAction();
}

void TFormWindow::dropEvent(QDropEvent* e) {
  const std::vector<std::string> files = LocalFilesOf(e->mimeData());
  if (files.empty()) return;
  e->acceptProposedAction();
  try {
    form_->FilesDropped(files);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

TFormClient::TFormClient(TForm* form, QWidget* parent) : QWidget(parent), form_(form) {
  // The form erases and paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Every move is hit-tested, with or without a button held.
  setMouseTracking(true);
}

void TFormClient::mousePressEvent(QMouseEvent* e) { form_->ClientMouse(e); }
void TFormClient::mouseMoveEvent(QMouseEvent* e) { form_->ClientMouse(e); }
void TFormClient::mouseReleaseEvent(QMouseEvent* e) { form_->ClientMouse(e); }
void TFormClient::mouseDoubleClickEvent(QMouseEvent* e) { form_->ClientMouse(e); }
void TFormClient::wheelEvent(QWheelEvent* e) { form_->ClientWheel(e); }

void TFormClient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  form_->painter_ = &painter;
  try {
    if (form_->WMEraseBkgnd() == 0) {
      const TColor c = ColorToRGB(form_->Color);
      painter.fillRect(rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
    form_->Paint();
  } catch (...) {
    form_->painter_ = nullptr;
    Application()->HandleException(std::current_exception());
    return;
  }
  form_->painter_ = nullptr;
}

void TFormClient::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  try {
    form_->Resize();
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

TForm::TForm(std::string name) : Name(std::move(name)) {
  window_ = new TFormWindow(this);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  client_ = new TFormClient(this, window_);
  layout->addWidget(client_, 1);
}

TForm::~TForm() {
  if (menu_ && menu_->Bar()) menu_->Bar()->setParent(nullptr);
  delete window_.data();
}

std::string TForm::Caption() const { return window_->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& c) { window_->setWindowTitle(ShownText(c)); }
Integer TForm::Left() const {
  const TAskedGeometries::TEntry* a = Asked();
  return a ? a->framePos.x() : FramePos().x();
}

Integer TForm::Top() const {
  const TAskedGeometries::TEntry* a = Asked();
  return a ? a->framePos.y() : FramePos().y();
}

Integer TForm::Width() const {
  const TAskedGeometries::TEntry* a = Asked();
  const QMargins m = CurrentMargins();
  return (a ? a->size.width() : window_->width()) + m.left() + m.right();
}

Integer TForm::Height() const {
  const TAskedGeometries::TEntry* a = Asked();
  const QMargins m = CurrentMargins();
  return (a ? a->size.height() : window_->height()) + m.top() + m.bottom();
}

std::optional<QMargins> TForm::KnownMargins() const {
  if (borderStyle_ == bsNone) return QMargins();
  if (marginsKnown_) return margins_;
  return std::nullopt;
}

QMargins TForm::CurrentMargins() const {
  if (const auto m = KnownMargins()) return *m;
  const QRect frame = window_->frameGeometry(), inner = window_->geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

QPoint TForm::InnerPos() const {
  if (!window_->isVisible()) return hiddenInnerPos_ ? *hiddenInnerPos_ : window_->geometry().topLeft();
  // Qt's idea of the place can be a stale one: when the window manager maps the window anew, Qt may
  // report a place the window had only for a moment and then hear nothing more. But a window the window
  // manager shows maximised is not at its own place (the form undoes that, and Qt lags behind it).
  if (placeBeforeMaximise_) return *placeBeforeMaximise_;
  if (!(window_->windowState() & Qt::WindowMaximized) && !WindowManagerMaximised(window_))
    if (const auto p = ServerInnerPos(window_)) return *p;
  return window_->geometry().topLeft();
}

void TForm::HideWindow() {
  // A hidden window has no place on the screen to read, and Qt's may be stale: the place it leaves is
  // kept.
  if (window_->isVisible()) hiddenInnerPos_ = InnerPos();
  window_->hide();
}

QPoint TForm::FramePos() const {
  // Until the frame is known, Qt places the window by its frame (the window manager puts the frame
  // where it was asked to), so Qt's frame holds.
  const QMargins m = CurrentMargins();
  return InnerPos() - QPoint(m.left(), m.top());
}

void TForm::MeasureMargins() {
  if (borderStyle_ != bsSizeable || !window_->isVisible()) return;
  // The window manager's own word where it gives one: Qt's frame is a guess from the window tree for a
  // while after the window manager framed the window.
  QMargins m;
  if (!FrameExtentsOf(window_, m)) {
    const QRect frame = window_->frameGeometry(), inner = window_->geometry();
    m = QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                 frame.bottom() - inner.bottom());
  }
  // Without a window manager there is no frame to learn.
  if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return;
  margins_ = m;
  marginsKnown_ = true;
}

void TForm::PlaceWindow(QPoint framePos, QSize size) {
  Ask(framePos, size);
  Applying applying{this};
  if (const auto m = KnownMargins()) {
    // By the inner area: the window manager puts that where it is asked to, whatever Qt believes the
    // frame to be.
    const QRect inner(framePos + QPoint(m->left(), m->top()), size);
    hiddenInnerPos_ = inner.topLeft();
    // Qt asks the window system only for what differs from the last geometry it heard of, and a late
    // answer to an old request may have made that an old one: the window system gets the whole
    // request, also when Qt believes the window to stand there already.
    QWindow* handle = window_->isVisible() ? window_->windowHandle() : nullptr;
    const bool qtSkips = handle && handle->geometry() == inner;
    window_->setGeometry(inner);
    if (handle && handle->geometry() != inner) handle->setGeometry(inner);
    if (qtSkips) RequestGeometry(window_, inner);
  } else {
    hiddenInnerPos_.reset();
    window_->move(framePos);
    window_->resize(size);
  }
}

void TAskedGeometries::Ask(QPoint framePos, QSize size, QPoint fromPos, QSize fromSize,
                           TClock::time_point now) {
  // Generous: a window manager on a loaded machine may take a while to answer.
  const TClock::time_point until = now + std::chrono::seconds(2);
  entries_.push_back({framePos, size, until});
  while (!recent_.empty() && recent_.front().until < now) recent_.pop_front();
  recent_.push_back({framePos, size, until});
  recent_.push_back({fromPos, fromSize, until});
}

void TAskedGeometries::Answer(QPoint framePos, QSize size, TClock::time_point now) {
  // The answer to a request settles it and every older one.
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].framePos == framePos && entries_[i].size == size) {
      entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return;
    }
  // A move and a resize are answered one by one, so a late answer may mix the place of one request
  // with the size of another.
  bool knownPos = false, knownSize = false;
  for (const TEntry& r : recent_)
    if (r.until >= now) {
      knownPos = knownPos || r.framePos == framePos;
      knownSize = knownSize || r.size == size;
    }
  if (!knownPos || !knownSize) entries_.clear();
}

const TAskedGeometries::TEntry* TAskedGeometries::Latest(TClock::time_point now) {
  if (entries_.empty()) return nullptr;
  // Requests are made in time order: once the newest has waited too long, all have.
  if (entries_.back().until < now) {
    entries_.clear();
    return nullptr;
  }
  return &entries_.back();
}

void TForm::Ask(QPoint framePos, QSize size) {
  // Also while the window is hidden: the window system hears of it when the window is mapped.
  const TAskedGeometries::TEntry* a = Asked();
  asked_.Ask(framePos, size, a ? a->framePos : FramePos(), a ? a->size : window_->size(),
             TAskedGeometries::TClock::now());
}

const TAskedGeometries::TEntry* TForm::Asked() const {
  return asked_.Latest(TAskedGeometries::TClock::now());
}

TSize TForm::FrameExtent() const {
  const QMargins m = CurrentMargins();
  if (!m.isNull() || KnownMargins()) return {m.left() + m.right(), m.top() + m.bottom()};
  return {2 * GetSystemMetrics(SM_CXFRAME),
          2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION)};
}

TSize TForm::MaxTrackSize() const {
  // The maximum track size allows for a sizing frame on each side; a frameless window has none.
  if (borderStyle_ == bsNone)
    return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  return {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
}

void TForm::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  const QMargins m = CurrentMargins();
  const TSize most = MaxTrackSize();
  width = std::min(width, most.cx);
  height = std::min(height, most.cy);
  const QSize size(std::max(1, width - m.left() - m.right()), std::max(1, height - m.top() - m.bottom()));
  PlaceWindow(QPoint(left, top), size);
}

Integer TForm::MaxClientWidth() const { return std::max(1, MaxTrackSize().cx - FrameExtent().cx); }

Integer TForm::MaxClientHeight() const {
  const Integer width = MaxClientWidth();
  return std::max(1, MaxTrackSize().cy - FrameExtent().cy - MenuBarHeight(width));
}

// The menu bar's height at a window width, as the window's layout gives it (a narrow bar may wrap its
// items); known before the window first shows.
Integer TForm::MenuBarHeight(Integer width) const {
  QMenuBar* bar = menu_ ? menu_->Bar() : nullptr;
  if (!bar || bar->isHidden()) return 0;
  const int h = bar->heightForWidth(width);
  return h > 0 ? h : bar->sizeHint().height();
}

// From the window's own size: the client widget is laid out only once the window shows.
Integer TForm::ClientWidth() const {
  const TAskedGeometries::TEntry* a = Asked();
  return a ? a->size.width() : window_->width();
}

Integer TForm::ClientHeight() const {
  const TAskedGeometries::TEntry* a = Asked();
  const QSize size = a ? a->size : window_->size();
  return std::max(0, size.height() - MenuBarHeight(size.width()));
}

void TForm::SetClientSize(Integer width, Integer height) {
  width = std::clamp(width, 1, MaxClientWidth());
  const Integer menu = MenuBarHeight(width);
  const Integer maxHeight = std::max(1, MaxTrackSize().cy - FrameExtent().cy - menu);
  const QSize size(width, std::clamp(height, 1, maxHeight) + menu);
  const TAskedGeometries::TEntry* a = Asked();
  const QPoint pos = a ? a->framePos : FramePos();
  PlaceWindow(pos, size);
}

TSize TForm::OuterSize() const {
  const TAskedGeometries::TEntry* a = Asked();
  const QSize inner = a ? a->size : window_->size();
  const TSize frame = FrameExtent();
  return {inner.width() + frame.cx, inner.height() + frame.cy};
}

bool TForm::Visible() const { return window_->isVisible(); }
void TForm::Show() {
  if (!window_->isVisible()) AwaitWithdrawn(window_);
  window_->show();
}
void TForm::Hide() { HideWindow(); }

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
    HideWindow();
}

TWindowState TForm::WindowState() const {
  if (window_->isMinimized()) return wsMinimized;
  if (window_->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  Qt::WindowStates s = window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == wsMinimized) s |= Qt::WindowMinimized;
  if (state == wsMaximized) s |= Qt::WindowMaximized;
  changingState_ = true;
  window_->setWindowState(s);
  changingState_ = false;
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == borderStyle_) return;
  const TAskedGeometries::TEntry* a = Asked();
  const QPoint at = a ? a->framePos : FramePos();
  const QSize size = a ? a->size : window_->size();
  borderStyle_ = style;
  if (window_->isVisible()) HideWindow();
  window_->setWindowFlag(Qt::FramelessWindowHint, style == bsNone);
  // The frame's size changed: the window keeps its outer top-left corner.
  PlaceWindow(at, size);
}

void TForm::Minimize() { window_->showMinimized(); }

void TForm::SetMinTrackSize(Integer width, Integer height) {
  if (width <= 0 && height <= 0) {
    window_->setMinimumSize(0, 0);
    return;
  }
  const QRect frame = window_->frameGeometry(), inner = window_->geometry();
  window_->setMinimumSize(std::max(0, width - (frame.width() - inner.width())),
                          std::max(0, height - (frame.height() - inner.height())));
}

void TForm::Refresh() { client_->repaint(); }
void TForm::Invalidate() { client_->update(); }

void TForm::ShowNow() {
  if (window_->isVisible()) window_->repaint();
  if (!qGuiApp) return;
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    if (xcb_connection_t* c = x11->connection()) xcb_flush(c);
}

void TForm::PaintBitmap(Integer x, Integer y, TBitmap& bitmap) {
  if (!painter_ || bitmap.GetEmpty()) return;
  const QImage view = bitmap.ConstMemoryView();
  painter_->drawImage(x, y, view.isNull() ? bitmap.ToQImage() : view);
}

void TForm::PaintRect(const TRect& rect, TColor color) {
  if (!painter_ || rect.Left >= rect.Right || rect.Top >= rect.Bottom) return;
  const TColor c = ColorToRGB(color);
  painter_->fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
                     QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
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

void TForm::SetAcceptDroppedFiles(bool accept) { window_->setAcceptDrops(accept); }

Integer TForm::Handle() const { return static_cast<Integer>(window_->winId()); }

TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  return (m & Qt::ShiftModifier ? ssShift : 0) | (m & Qt::AltModifier ? ssAlt : 0) |
         (m & Qt::ControlModifier ? ssCtrl : 0) | (b & Qt::LeftButton ? ssLeft : 0) |
         (b & Qt::RightButton ? ssRight : 0) | (b & Qt::MiddleButton ? ssMiddle : 0);
}

namespace {
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton:
      out = mbLeft;
      return true;
    case Qt::RightButton:
      out = mbRight;
      return true;
    case Qt::MiddleButton:
      out = mbMiddle;
      return true;
    default:
      return false;
  }
}
}  // namespace

TPoint TForm::ScreenToClient(TPoint screen) const {
  const QPoint p = client_->mapFromGlobal(QPoint(screen.X, screen.Y));
  return {p.x(), p.y()};
}

void TForm::StartWindowDrag(QPoint pressAt) {
  movePending_ = false;
  if (QWindow* w = window_->windowHandle()) {
    const qreal k = w->devicePixelRatio();
    if (StartWindowManagerMove(w->winId(), qRound(pressAt.x() * k), qRound(pressAt.y() * k))) return;
    if (QGuiApplication::platformName() != "xcb" && w->startSystemMove()) return;
  }
  // No window manager move: follow the mouse ourselves until the left button comes up.
  ownDrag_ = true;
  dragOffset_ = pressAt - window_->frameGeometry().topLeft();
  client_->grabMouse();
}

void TForm::CaptionPress(QMouseEvent* e) {
  movePending_ = false;
  if (e->type() == QEvent::MouseButtonDblClick) {
    NCDoubleClick();
    return;
  }
  // Not moving yet: a window manager's move would take the release of a click, and the second click of
  // a double click would come as a single press.
  movePending_ = true;
  movePressAt_ = e->globalPosition().toPoint();
}

bool TForm::PendingMove(QMouseEvent* e) {
  if (!movePending_) return false;
  if (e->type() == QEvent::MouseButtonRelease) {
    movePending_ = false;
  } else if (e->type() == QEvent::MouseMove) {
    const QPoint g = e->globalPosition().toPoint();
    if (!(e->buttons() & Qt::LeftButton)) {
      movePending_ = false;
      return false;
    }
    if ((g - movePressAt_).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
      StartWindowDrag(movePressAt_);
      if (ownDrag_) window_->move(g - dragOffset_);
    }
  } else {
    movePending_ = false;
    return false;
  }
  return true;
}

namespace {
TMouseAt MouseAtOf(const QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  return {TPoint(g.x(), g.y()), ShiftStateOf(e->modifiers(), e->buttons())};
}
}  // namespace

bool TForm::ControlMayHandleMouse(QMouseEvent* e) {
  if (ownDrag_) {
    ClientMouse(e);
    return false;
  }
  if (PendingMove(e)) return false;
  if (e->type() == QEvent::MouseButtonRelease) return true;
  Integer hit = HTCLIENT;
  try {
    hit = NCHitTest(MouseAtOf(e));
  } catch (...) {
    Application()->HandleException(std::current_exception());
    return false;
  }
  if (hit == HTCAPTION) {
    try {
      if (e->type() != QEvent::MouseMove && e->button() == Qt::LeftButton) CaptionPress(e);
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
    return false;
  }
  return hit != HTNOWHERE;
}

void TForm::ClientMouse(QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  if (ownDrag_) {
    if (e->type() == QEvent::MouseMove) window_->move(g - dragOffset_);
    if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton) {
      ownDrag_ = false;
      client_->releaseMouse();
    }
    return;
  }
  if (PendingMove(e)) return;
  const QPoint p = e->position().toPoint();
  const TShiftState shift = ShiftStateOf(e->modifiers(), e->buttons());
  try {
    TMouseButton button = mbLeft;
    switch (e->type()) {
      case QEvent::MouseButtonRelease:
        if (!pressDelivered_ || !ButtonOf(e->button(), button)) return;
        if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) pressDelivered_ = false;
        MouseUp(button, shift, p.x(), p.y());
        return;
      case QEvent::MouseMove:
        if (NCHitTest(MouseAtOf(e)) == HTCLIENT) MouseMove(shift, p.x(), p.y());
        return;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        if (!ButtonOf(e->button(), button)) return;
        if (!window_->isActiveWindow()) MouseActivate(button);
        const Integer hit = NCHitTest(MouseAtOf(e));
        const bool twice = e->type() == QEvent::MouseButtonDblClick;
        if (hit == HTCAPTION) {
          if (button == mbLeft) CaptionPress(e);
          return;
        }
        if (hit == HTNOWHERE) return;
        pressDelivered_ = true;
        if (twice && button == mbLeft) DblClick();
        MouseDown(button, shift | (twice ? ssDouble : 0), p.x(), p.y());
        return;
      }
      default:
        return;
    }
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

void TForm::ClientWheel(QWheelEvent* e) {
  const QPoint a = e->angleDelta();
  int delta = a.y() != 0 ? a.y() : a.x();
  wheelRest_ += delta;
  const int notches = wheelRest_ / WHEEL_DELTA;
  if (notches == 0) return;
  wheelRest_ -= notches * WHEEL_DELTA;
  try {
    MouseWheel(notches * WHEEL_DELTA, ShiftStateOf(e->modifiers(), e->buttons()));
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

Word QtKeyToVirtualKey(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<Word>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<Word>('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<Word>(0x70 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace:
      return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:  // Shift+Tab
      return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Shift:
      return 0x10;
    case Qt::Key_Control:
      return 0x11;
    case Qt::Key_Alt:
      return 0x12;
    case Qt::Key_Pause:
      return 0x13;
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Space:
      return 0x20;
    case Qt::Key_PageUp:
      return 0x21;
    case Qt::Key_PageDown:
      return 0x22;
    case Qt::Key_End:
      return 0x23;
    case Qt::Key_Home:
      return 0x24;
    case Qt::Key_Left:
      return 0x25;
    case Qt::Key_Up:
      return 0x26;
    case Qt::Key_Right:
      return 0x27;
    case Qt::Key_Down:
      return 0x28;
    case Qt::Key_Insert:
      return 0x2D;
    case Qt::Key_Delete:
      return 0x2E;
    case Qt::Key_Menu:
      return 0x5D;
    default:
      return 0;
  }
}

// Last: Xlib defines macros (None, Status, Bool) that clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Qt maps a window with the _NET_WM_STATE it finds on it, merged with its own. A maximise the form
// undid may still stand there when the window is mapped again soon after (the window manager has not
// yet answered the undo, nor forgotten the state of the withdrawn window), and the window manager would
// maximise the new mapping behind the form's back.
namespace {
// The X connection, once the window exists on the X server; null elsewhere (offscreen, Wayland).
Display* CreatedWindowDisplay(QWidget* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 && window->testAttribute(Qt::WA_WState_Created) ? x11->display() : nullptr;
}

void StripStaleMaximise(QWidget* window) {
  Display* d = CreatedWindowDisplay(window);
  if (!d) return;
  const Window w = static_cast<Window>(window->winId());
  const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const std::vector<unsigned long> atoms = X11WindowProperty(d, w, "_NET_WM_STATE", XA_ATOM);
  std::vector<unsigned long> kept;
  for (unsigned long a : atoms)
    if (a != horz && a != vert) kept.push_back(a);
  if (kept.size() == atoms.size()) return;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(kept.data()),
                  static_cast<int>(kept.size()));
  XFlush(d);
}

// A window mapped again before the window manager has let go of it from its last hiding stays unmapped:
// the window manager takes the new map request for the window it still manages, then withdraws it. So
// the map waits, a short while at most, until the window is the root's child without a WM_STATE again.
void AwaitWithdrawn(QWidget* window) {
  // A change of window flags leaves the widget uncreated until it shows, on the same X window.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  QWindow* handle = window->windowHandle();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d || !handle || !handle->handle()) return;
  const Window w = static_cast<Window>(handle->winId());
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    if (children) XFree(children);
    bool managed = parent != root;
    if (!managed) {
      const std::vector<unsigned long> state = X11WindowProperty(d, w, "WM_STATE", wmState);
      managed = !state.empty() && state[0] != WithdrawnState;
    }
    if (!managed || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Where the X server has the window's inner area on the screen; nullopt off X11.
std::optional<QPoint> ServerInnerPos(QWidget* window) {
  Display* d = CreatedWindowDisplay(window);
  if (!d) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, static_cast<Window>(window->winId()), DefaultRootWindow(d), 0, 0, &x, &y,
                             &child))
    return std::nullopt;
  return QPoint(x, y);
}

// Asks the window system to place and size the window's inner area, as Qt would.
void RequestGeometry(QWidget* window, QRect inner) {
  Display* d = CreatedWindowDisplay(window);
  if (!d) return;
  const Window w = static_cast<Window>(window->winId());
  // The place is the inner area's (static gravity), also where Qt last placed the window by its frame.
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(d, w, &hints, &supplied);
  if (!(hints.flags & PWinGravity) || hints.win_gravity != StaticGravity) {
    hints.flags |= PWinGravity;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(d, w, &hints);
  }
  XMoveResizeWindow(d, w, inner.x(), inner.y(), static_cast<unsigned>(std::max(1, inner.width())),
                    static_cast<unsigned>(std::max(1, inner.height())));
  XFlush(d);
}

// The frame the window manager put around the window (_NET_FRAME_EXTENTS); false where it gives none.
bool FrameExtentsOf(QWidget* window, QMargins& out) {
  Display* d = CreatedWindowDisplay(window);
  if (!d) return false;
  const std::vector<unsigned long> v =
      X11WindowProperty(d, static_cast<Window>(window->winId()), "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (v.size() != 4) return false;
  // Left, right, top, bottom.
  out = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                 static_cast<int>(v[3]));
  return true;
}

// The window manager shows the window maximised in either direction (_NET_WM_STATE), whether or not Qt
// has heard of it yet.
bool WindowManagerMaximised(QWidget* window) {
  Display* d = CreatedWindowDisplay(window);
  if (!d) return false;
  const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  for (unsigned long a : X11WindowProperty(d, static_cast<Window>(window->winId()), "_NET_WM_STATE", XA_ATOM))
    if (a == horz || a == vert) return true;
  return false;
}
}  // namespace
