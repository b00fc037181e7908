/*
 * Wraps Qt widgets as form controls: a control's constructor makes the widget, and TControl puts
 * it on the form's client area and deletes it at the end. Most state lives in the widget itself,
 * so getters read it back from Qt, while captions, colours, pens and pictures that Qt cannot hold
 * in that form stay in the control or its widget class. Events travel the other way, from Qt
 * through the widget classes or signal connections to the On... handlers. Exceptions from handlers
 * called that way end in Application()->HandleException, because they must not unwind through Qt's
 * event dispatch.
 */
#include "platform/ui/Controls.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "platform/core/PathText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"
#include "platform/ui/SystemMetrics.h"

namespace {
// Resolves the colour through ColorToRGB first, so that the component macros work on a plain RGB
// value even for a constant such as clBtnFace.
QColor ToQColor(TColor c) {
  c = ColorToRGB(c);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Keeps a bottom-aligned bar in place when the client area changes its size.
class TBottomAlign : public QObject {
 public:
  TBottomAlign(TStatusBar* bar, QObject* parent) : QObject(parent), bar_(bar) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Qt delivers Resize after the size has changed, so Realign already reads the new height and
    // width. The event is passed on, not consumed.
    if (e->type() == QEvent::Resize) bar_->Realign();
    return QObject::eventFilter(watched, e);
  }

 private:
  TStatusBar* bar_;
};

// A panel's face: its colour, and its caption centred.
class TPanelWidget : public QWidget {
 public:
  QString caption;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (caption.isEmpty()) return;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, caption);
  }
};

// Reports presses and moves to the owner's handlers before the tool button acts on them. It has no
// click handling of its own: that comes from the clicked signal connected in TSpeedButton's
// constructor.
class TButtonWidget : public QToolButton {
 public:
  // Tracking makes Qt send moves while no button is held; otherwise OnMouseMove would fire only
  // during a drag.
  explicit TButtonWidget(TSpeedButton* owner) : owner_(owner) { setMouseTracking(true); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (owner_->OnMouseDown) {
      // Buttons other than right and middle are reported as mbLeft, including extra ones that do
      // not press the button below.
      const TMouseButton b = e->button() == Qt::RightButton    ? mbRight
                             : e->button() == Qt::MiddleButton ? mbMiddle
                                                               : mbLeft;
      Guard([&] { owner_->OnMouseDown(owner_, b, e->pos().x(), e->pos().y()); });
    }
    // Only the left button presses the button.
    if (e->button() == Qt::LeftButton) QToolButton::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (owner_->OnMouseMove) Guard([&] { owner_->OnMouseMove(owner_, e->pos().x(), e->pos().y()); });
    QToolButton::mouseMoveEvent(e);
  }

 private:
  template <typename F>
  static void Guard(F&& f) {
    try {
      f();
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  }
  TSpeedButton* owner_;
};

// Turns a caption into what QToolButton needs to draw it literally. A text that ShownText returns
// as "A&B", CR LF, "C" becomes "A&&B", LF, "C", and shows as A&B above C.
QString DisplayText(const std::string& text) {
  QString t = ShownText(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A single & would be read as a mnemonic mark.
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}
}  // namespace

// Expects a newly made widget and takes it over. setParent hides a widget, so setVisible has to
// come after it.
TControl::TControl(TForm& owner, std::string name, QWidget* widget) : Name(std::move(name)), widget_(widget) {
  widget_->setParent(owner.Client());
  widget_->setObjectName(QString::fromStdString(Name));
  widget_->setVisible(true);
}

// The client area may have deleted its children before this runs. The QPointer is null then, and
// deleting null does nothing.
TControl::~TControl() { delete widget_.data(); }

Integer TControl::Left() const { return widget_->x(); }
Integer TControl::Top() const { return widget_->y(); }
Integer TControl::Width() const { return widget_->width(); }
Integer TControl::Height() const { return widget_->height(); }
void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // Negative sizes become 0, so a width computed as -5 gives an empty control.
  widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}
// isVisible would also be false while the form is hidden; isHidden tells the control's own flag.
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool v) {
  widget_->setVisible(v);
  // Each call with true lifts the control above its siblings, even when it was visible before.
  if (v) widget_->raise();
}
bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool e) { widget_->setEnabled(e); }
void TControl::BringToFront() { widget_->raise(); }

TScrollBar::TScrollBar(TForm& owner, std::string name, TScrollBarKind kind)
    : TControl(owner, std::move(name), new QScrollBar(kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical)),
      kind_(kind) {
  QScrollBar* bar = Bar();
  bar->setRange(0, 100);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  // Keeps the keyboard focus where it is when the bar is clicked.
  bar->setFocusPolicy(Qt::NoFocus);
  // The thickness is the system's: the height of a horizontal bar or the width of a vertical one.
  // The length starts at 121.
  const Integer thick = GetSystemMetrics(kind == sbHorizontal ? SM_CYHSCROLL : SM_CXVSCROLL);
  SetBounds(0, 0, kind == sbHorizontal ? 121 : thick, kind == sbHorizontal ? thick : 121);
  // Qt emits valueChanged only when the value really changes, so setting the present position
  // again does not call OnChange.
  QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int) {
    if (!OnChange) return;
    try {
      OnChange(this);
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  });
}

QScrollBar* TScrollBar::Bar() const { return static_cast<QScrollBar*>(widget_.data()); }
Integer TScrollBar::Min() const { return Bar()->minimum(); }
Integer TScrollBar::Max() const { return Bar()->maximum(); }
Integer TScrollBar::Position() const { return Bar()->value(); }
// Qt keeps the range in order: a minimum above the maximum pulls the maximum up with it, and the
// position is moved into the new range.
void TScrollBar::SetMin(Integer v) { Bar()->setMinimum(v); }
// A maximum below Min becomes Min. With a range of 0 to 100 and the position at 80, SetMax(50)
// moves the position to 50 and fires OnChange.
void TScrollBar::SetMax(Integer v) { Bar()->setMaximum(std::max(v, Bar()->minimum())); }
void TScrollBar::SetPosition(Integer v) { Bar()->setValue(std::clamp(v, Min(), Max())); }
Integer TScrollBar::SmallChange() const { return Bar()->singleStep(); }
Integer TScrollBar::LargeChange() const { return Bar()->pageStep(); }
// Steps stay at 1 or more, so that 0 or a negative value cannot stop the arrows or reverse them.
void TScrollBar::SetSmallChange(Integer v) { Bar()->setSingleStep(std::max(1, v)); }
void TScrollBar::SetLargeChange(Integer v) { Bar()->setPageStep(std::max(1, v)); }

TPanel::TPanel(TForm& owner, std::string name) : TControl(owner, std::move(name), new TPanelWidget) {
  widget_->setAutoFillBackground(true);
  SetColor(clBtnFace);
}

std::string TPanel::Caption() const {
  return static_cast<TPanelWidget*>(widget_.data())->caption.toStdString();
}
void TPanel::SetCaption(const std::string& text) {
  auto* w = static_cast<TPanelWidget*>(widget_.data());
  w->caption = ShownText(text);
  // The caption is a plain member that Qt knows nothing of, so the repaint has to be requested.
  w->update();
}
// Qt returns -1 here when the font's size was set in pixels.
Integer TPanel::FontSize() const { return widget_->font().pointSize(); }
void TPanel::SetFontSize(Integer points) {
  QFont f = widget_->font();
  // Qt rejects point sizes of 0 and below, hence the lower bound.
  f.setPointSize(std::max(1, points));
  widget_->setFont(f);
}

// The widget is made before this object's own members exist. That works because TButtonWidget's
// constructor only stores the pointer.
TSpeedButton::TSpeedButton(TForm& owner, std::string name)
    : TControl(owner, std::move(name), new TButtonWidget(this)) {
  QToolButton* b = Button();
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(false);
  QObject::connect(b, &QToolButton::clicked, b, [this] {
    try {
      if (OnClick) OnClick(this);
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  });
}

QToolButton* TSpeedButton::Button() const { return static_cast<QToolButton*>(widget_.data()); }
void TSpeedButton::SetCaption(const std::string& text) {
  // The original text is kept for Caption(), since the button holds the form with doubled
  // ampersands.
  caption_ = text;
  Button()->setText(DisplayText(text));
}
std::string TSpeedButton::Hint() const { return Button()->toolTip().toStdString(); }
void TSpeedButton::SetHint(const std::string& text) { Button()->setToolTip(QString::fromStdString(text)); }
void TSpeedButton::SetGlyph(const TBitmap* glyph) {
  hasGlyph_ = glyph && !glyph->GetEmpty();
  if (!hasGlyph_) {
    Button()->setIcon(QIcon());
    Button()->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return;
  }
  const QImage image = glyph->ToQImage();
  Button()->setIcon(QIcon(QPixmap::fromImage(image)));
  // Qt shrinks an icon to the button's icon size, so that size follows the glyph: a 32 by 32 image
  // gets an icon size of 32 by 32.
  Button()->setIconSize(image.size());
  Button()->setToolButtonStyle(caption_.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}
Integer TSpeedButton::FontSize() const { return Button()->font().pointSize(); }
void TSpeedButton::SetFontSize(Integer points) {
  QFont f = Button()->font();
  f.setPointSize(std::max(1, points));
  Button()->setFont(f);
}
bool TSpeedButton::Bold() const { return Button()->font().bold(); }
void TSpeedButton::SetBold(bool bold) {
  QFont f = Button()->font();
  f.setBold(bold);
  Button()->setFont(f);
}
bool TSpeedButton::Flat() const { return Button()->autoRaise(); }
void TSpeedButton::SetFlat(bool flat) { Button()->setAutoRaise(flat); }
// Calls the handler directly, not through the widget, so the button is not shown pressed, and an
// exception reaches the caller instead of HandleException.
void TSpeedButton::Click() {
  if (Enabled() && OnClick) OnClick(this);
}

void TPanel::SetColor(TColor c) {
  // Color() returns the value as it was given; only the palette, which paintEvent reads, gets the
  // resolved RGB.
  color_ = c;
  QPalette p = widget_->palette();
  p.setColor(QPalette::Window, ToQColor(c));
  widget_->setPalette(p);
}

TStatusBar::TStatusBar(TForm& owner, std::string name) : TControl(owner, std::move(name), new QLabel) {
  widget_->setAutoFillBackground(true);
  QPalette p = widget_->palette();
  p.setColor(QPalette::Window, ToQColor(clBtnFace));
  widget_->setPalette(p);
  Label()->setContentsMargins(2, 0, 2, 0);
  // The filter is a child of the bar's widget and is deleted with it, so it does not outlive the
  // bar it points to.
  owner.Client()->installEventFilter(new TBottomAlign(this, widget_));
  // Sets the height, which Realign then keeps; the position and width are replaced there.
  SetBounds(0, 0, owner.Client()->width(), 19);
  Realign();
}

QLabel* TStatusBar::Label() const { return static_cast<QLabel*>(widget_.data()); }
std::string TStatusBar::SimpleText() const { return Label()->text().toStdString(); }
void TStatusBar::SetSimpleText(const std::string& text) {
  Label()->setText(ShownText(text));
  if (swatch_) swatch_->hide();
}

void TStatusBar::ShowSwatch(const TRect& r, TColor color) {
  if (!swatch_) {
    // Made on first use as a child of the label, which deletes it. Later calls reuse it with a new
    // colour and place.
    swatch_ = new QWidget(widget_);
    swatch_->setAutoFillBackground(true);
    // Lets the mouse through to the bar, as if the swatch were painted on it.
    swatch_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QPalette p = swatch_->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  swatch_->setPalette(p);
  swatch_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  swatch_->show();
}

bool TStatusBar::SwatchShown() const { return swatch_ && !swatch_->isHidden(); }

void TStatusBar::Realign() {
  QWidget* parent = widget_->parentWidget();
  if (!parent) return;
  // In a client area 400 wide and 300 high, a bar of height 19 goes to top 281 with width 400.
  widget_->setGeometry(0, parent->height() - Height(), parent->width(), Height());
}

namespace {
// The widget of a mouse control: its events pass the form's hit test first.
class TMouseWidget : public QWidget {
 public:
  TMouseWidget(TForm& form, bool shape) : form_(form), shape_(shape) { setMouseTracking(true); }
  TMouseControl* control = nullptr;
  TShape* shapeControl = nullptr;
  TBitmap* picture = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!shape_) {
      if (!picture || picture->GetEmpty()) return;
      const QImage view = picture->ConstMemoryView();
      // Draws from the bitmap's memory view when there is one and converts with ToQImage only when
      // the view is null.
      painter.drawImage(0, 0, view.isNull() ? picture->ToQImage() : view);
      return;
    }
    if (!shapeControl) return;
    const TPen& pen = shapeControl->Pen();
    const TBrush& brush = shapeControl->Brush();
    // The mode is set before anything is drawn, so it applies to fill and outline alike. XOR with
    // white inverts: a component of 0x20 becomes 0xFF ^ 0x20 = 0xDF.
    switch (pen.Mode) {
      case pmXor:
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
      case pmNotXor:
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        break;
      case pmNot:
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
      default:
        break;
    }
    const bool outline = pen.Style != psClear && pen.Width > 0;
    // A shape of 20 by 10 with a pen of width 3 is filled from (3, 3) over 14 by 4. Without an
    // outline the inset is 0 and the fill covers the whole widget.
    const int inset = outline ? static_cast<int>(pen.Width) : 0;
    // The fill stays inside the outline, so an inverting pen does not invert the border twice.
    if (brush.Style != bsClear && width() > 2 * inset && height() > 2 * inset)
      painter.fillRect(inset, inset, width() - 2 * inset, height() - 2 * inset, ToQColor(brush.Color));
    if (outline) {
      QPen p(ToQColor(pen.Color));
      p.setWidth(static_cast<int>(pen.Width));
      // Gives the frame square corners; Qt's default join would cut them off on wide pens.
      p.setJoinStyle(Qt::MiterJoin);
      painter.setPen(p);
      painter.setBrush(Qt::NoBrush);
      // Qt centres the pen on the path, so the path moves inwards by half its width. With the
      // numbers above it starts at (1, 1) and is 17 by 7, and the outline covers columns 0 to 2
      // and 17 to 19.
      const int half = static_cast<int>(pen.Width) / 2;
      painter.drawRect(QRect(half, half, width() - 1 - 2 * half, height() - 1 - 2 * half));
    }
  }
  void mousePressEvent(QMouseEvent* e) override { Route(e); }
  void mouseMoveEvent(QMouseEvent* e) override { Route(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Route(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Route(e); }

 private:
  // Passes a mouse event to the control's handlers, provided the form's hit test lets it through;
  // otherwise no handler runs.
  void Route(QMouseEvent* e) {
    if (!control || !form_.ControlMayHandleMouse(e)) return;
    const QPoint p = e->position().toPoint();
    // In Qt, buttons() includes the button just pressed on a press but no longer the one just
    // released on a release, and the shift state is built from that.
    const Integer shift = ShiftStateOf(e->modifiers(), e->buttons());
    const int button = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
    try {
      switch (e->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press, so it has to raise OnMouseDown
        // too. A left double click gives down, up, OnDblClick, down, up.
        case QEvent::MouseButtonDblClick:
          if (e->type() == QEvent::MouseButtonDblClick && button == 0 && control->OnDblClick)
            control->OnDblClick(control);
          if (control->OnMouseDown) control->OnMouseDown(control, button, shift, p.x(), p.y());
          break;
        case QEvent::MouseButtonRelease:
          if (control->OnMouseUp) control->OnMouseUp(control, button, shift, p.x(), p.y());
          break;
        case QEvent::MouseMove:
          if (control->OnMouseMove) control->OnMouseMove(control, shift, p.x(), p.y());
          break;
        default:
          break;
      }
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
  }
  TForm& form_;
  bool shape_;
};
}  // namespace

TMouseControl::TMouseControl(TForm& owner, std::string name, QWidget* widget)
    : TControl(owner, std::move(name), widget) {
  // The cast is unchecked: a derived control must pass a TMouseWidget.
  static_cast<TMouseWidget*>(widget)->control = this;
}

TShape::TShape(TForm& owner, std::string name, TShapeKind kind)
    : TMouseControl(owner, std::move(name), new TMouseWidget(owner, true)), kind_(kind) {
  if (kind == skWhiteSquare) {
    pen_.Color = clBlack;
    brush_.Color = clWhite;
  } else {
    // A white pen in XOR mode inverts what lies below, so the frame shows on dark and light
    // ground, and drawing it does not depend on a background colour.
    pen_.Color = clWhite;
    pen_.Mode = pmXor;
    brush_.Style = bsClear;
  }
  static_cast<TMouseWidget*>(widget_.data())->shapeControl = this;
}

void TShape::SetPen(const TPen& pen) {
  pen_ = pen;
  widget_->update();
}

void TShape::SetBrush(const TBrush& brush) {
  brush_ = brush;
  widget_->update();
}

TImage::TImage(TForm& owner, std::string name)
    : TMouseControl(owner, std::move(name), new TMouseWidget(owner, false)),
      picture_(std::make_unique<TBitmap>()) {
  // The widget only borrows the bitmap. It is linked here because picture_ does not exist yet when
  // the base class receives the widget.
  static_cast<TMouseWidget*>(widget_.data())->picture = picture_.get();
}

// Defined here, with Bitmap.h included, because the unique_ptr needs the complete TBitmap to
// delete it.
TImage::~TImage() = default;

// Drawing into the bitmap does not notify the widget. update() only schedules a repaint, so
// several calls in a row can end in a single one.
void TImage::PictureChanged() { widget_->update(); }
TBitmap& TImage::Picture() { return *picture_; }

const TBitmap& TImage::Picture() const { return *picture_; }
