/*
 * Wraps Qt widgets as controls: each constructor hands a new widget to its base class, and the
 * accessors cast it back to the type it was made with. User actions travel from a Qt signal or
 * event filter through Fire to the control's handler. Setters pass through the same signals, so a
 * text, check mark or index that code changes also fires the handler. The connections and filters
 * belong to the widget but capture the control, so the control must stay alive as long as its
 * widget can send events.
 */
#include "platform/ui/StdCtrls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QValidator>

#include "platform/core/PathText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"

namespace {
QString Q(const std::string& s) { return ShownText(s); }

// Keeps exceptions from unwinding through Qt's event dispatch, which isn't built for them. The
// caller carries on after a failed handler as if it had returned.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

void Fire(const TNotifyEvent& e, TObject* sender) {
  if (e) Guarded([&] { e(sender); });
}

// Calls a function for chosen events of a watched widget, letting every event through.
class TEventTap : public QObject {
 public:
  // The parent owns the tap, so it goes away with the watched widget. The function runs before the
  // widget handles the event and sees the widget's state from before it.
  TEventTap(QObject* parent, std::function<void(QEvent*)> f) : QObject(parent), f_(std::move(f)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    f_(e);
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void(QEvent*)> f_;
};

// Refuses any text holding a character that the filter does not accept.
class TCharValidator : public QValidator {
 public:
  TCharValidator(QObject* parent, TEdit::TCharFilter accept)
      : QValidator(parent), accept_(std::move(accept)) {}
  // Invalid makes the line edit refuse the whole change: with a filter for digits, pasting "12a"
  // inserts nothing. Empty text is accepted, so the field can be cleared.
  State validate(QString& input, int&) const override {
    for (char32_t c : input.toUcs4())
      if (!accept_(c)) return Invalid;
    return Acceptable;
  }

 private:
  TEdit::TCharFilter accept_;
};

// Delivers typed characters to OnKeyPress before the line edit sees them.
class TKeyPressFilter : public QObject {
 public:
  TKeyPressFilter(QObject* parent, TEdit* edit) : QObject(parent), edit_(edit) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !edit_->OnKeyPress) return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // Counted in code points, so a character outside the 16-bit range is still one. Keys without
    // text, such as the arrows, skip the handler and go straight to the line edit.
    const QList<uint> chars = k->text().toUcs4();
    if (chars.size() != 1) return QObject::eventFilter(watched, e);
    char32_t ch = chars.front();
    Guarded([&] { edit_->OnKeyPress(edit_, ch); });
    // A handler swallows the key by setting ch to 0. Any other value lets the original event
    // through unchanged.
    if (ch == 0) return true;
    return QObject::eventFilter(watched, e);
  }

 private:
  TEdit* edit_;
};
}  // namespace

void PlaceIn(TControl& control, TWinControl& container) { PlaceIn(control, container.Container()); }

void PlaceIn(TControl& control, QWidget* container) {
  QWidget* w = control.Widget();
  // Geometry and hidden state are read first because setParent hides the widget and may move it.
  // The same numbers then count from the new container's corner. isHidden is used because a
  // control shown on a form not yet on screen is not visible, but not hidden either.
  const QRect g = w->geometry();
  const bool hidden = w->isHidden();
  w->setParent(container);
  w->setGeometry(g);
  w->setVisible(!hidden);
}

TLabel::TLabel(TForm& owner, std::string name, const std::string& caption)
    : TControl(owner, std::move(name), new QLabel(Q(caption))) {}
std::string TLabel::Caption() const { return static_cast<QLabel*>(widget_.data())->text().toStdString(); }
void TLabel::SetCaption(const std::string& c) { static_cast<QLabel*>(widget_.data())->setText(Q(c)); }

TButton::TButton(TForm& owner, std::string name, const std::string& caption)
    : TControl(owner, std::move(name), new QPushButton(Q(caption))) {
  QPushButton* b = Button();
  // In a dialog, Qt would otherwise let Enter press a button merely because it has the focus; this
  // leaves that role to SetDefault.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, b, [this] { Fire(OnClick, this); });
  // The tap sees the release before the button does, so a mouse click fires OnMouseDown, OnMouseUp
  // and then OnClick. It doesn't look at which mouse button was used.
  b->installEventFilter(new TEventTap(b, [this](QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) Fire(OnMouseDown, this);
    if (e->type() == QEvent::MouseButtonRelease) Fire(OnMouseUp, this);
  }));
}
QPushButton* TButton::Button() const { return static_cast<QPushButton*>(widget_.data()); }
std::string TButton::Caption() const { return Button()->text().toStdString(); }
void TButton::SetCaption(const std::string& c) { Button()->setText(Q(c)); }
void TButton::SetGlyph(const TBitmap& glyph) {
  const QImage image = glyph.ToQImage();
  Button()->setIcon(QIcon(QPixmap::fromImage(image)));
  // Without this the icon would be drawn at the style's icon size, shrinking a larger glyph.
  Button()->setIconSize(image.size());
}
void TButton::SetDefault(bool d) { Button()->setDefault(d); }
// Fires OnClick through the clicked signal, but no mouse handlers; a disabled button ignores it.
void TButton::Click() { Button()->click(); }

TCheckBox::TCheckBox(TForm& owner, std::string name, const std::string& caption)
    : TControl(owner, std::move(name), new QCheckBox(Q(caption))) {
  // Fires on a change of state, so SetChecked with the present value does nothing.
  QObject::connect(Box(), &QAbstractButton::toggled, Box(), [this](bool) { Fire(OnClick, this); });
}
QAbstractButton* TCheckBox::Box() const { return static_cast<QAbstractButton*>(widget_.data()); }
bool TCheckBox::Checked() const { return Box()->isChecked(); }
void TCheckBox::SetChecked(bool c) { Box()->setChecked(c); }
std::string TCheckBox::Caption() const { return Box()->text().toStdString(); }

TGroupBox::TGroupBox(TForm& owner, std::string name, const std::string& caption)
    : TWinControl(owner, std::move(name), new QGroupBox(Q(caption))) {}
std::string TGroupBox::Caption() const {
  return static_cast<QGroupBox*>(widget_.data())->title().toStdString();
}

TRadioGroup::TRadioGroup(TForm& owner, std::string name, const std::string& caption,
                         const std::vector<std::string>& items, Integer columns)
    : TWinControl(owner, std::move(name), new QGroupBox(Q(caption))), items_(items) {
  auto* box = static_cast<QGroupBox*>(widget_.data());
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setSpacing(0);
  group_ = new QButtonGroup(box);
  group_->setExclusive(true);
  // Zero or negative columns become 1, which keeps the division below valid.
  columns = std::max<Integer>(1, columns);
  // Rounds up: 7 items in 3 columns give 3 rows, and item 5 lands in row 2, column 1, counted from
  // 0. With 4 items in 3 columns there are 2 rows, so the third column stays empty.
  const int rows =
      static_cast<int>((items.size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns));
  for (size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(Q(items[i]), box);
    // The id is the item's index, so checkedId() serves directly as ItemIndex, with -1 for no
    // selection.
    group_->addButton(b, static_cast<int>(i));
    // Items run down the first column, then down the next, as the class library places them.
    grid->addWidget(b, static_cast<int>(i) % std::max(1, rows), static_cast<int>(i) / std::max(1, rows));
  }
  // Moving the selection toggles two buttons, one off and one on. Reacting to the one going on
  // gives a single OnClick, and clearing the selection gives none.
  QObject::connect(group_, &QButtonGroup::idToggled, box, [this](int, bool on) {
    if (on) Fire(OnClick, this);
  });
}
std::string TRadioGroup::Caption() const {
  return static_cast<QGroupBox*>(widget_.data())->title().toStdString();
}
Integer TRadioGroup::ItemIndex() const { return group_->checkedId(); }
void TRadioGroup::SetItemIndex(Integer i) {
  if (QAbstractButton* b = group_->button(i)) {
    b->setChecked(true);
    return;
  }
  // No item: none selected.
  if (QAbstractButton* current = group_->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for that
    // one step.
    group_->setExclusive(false);
    current->setChecked(false);
    group_->setExclusive(true);
  }
}

TEdit::TEdit(TForm& owner, std::string name, const std::string& text)
    : TControl(owner, std::move(name), new QLineEdit(Q(text))) {
  Line()->installEventFilter(new TKeyPressFilter(Line(), this));
  QObject::connect(Line(), &QLineEdit::textChanged, Line(), [this](const QString&) { Fire(OnChange, this); });
}
QLineEdit* TEdit::Line() const { return static_cast<QLineEdit*>(widget_.data()); }
std::string TEdit::Text() const { return Line()->text().toStdString(); }
void TEdit::SetText(const std::string& t) { Line()->setText(Q(t)); }
// Zero or less restores QLineEdit's default limit of 32767. A text already longer than the new
// limit is cut.
void TEdit::SetMaxLength(Integer n) { Line()->setMaxLength(n > 0 ? n : 32767); }
void TEdit::SetCharFilter(TCharFilter accept) {
  // The line edit is made the parent because setValidator doesn't take ownership. An empty filter
  // removes the check.
  Line()->setValidator(accept ? new TCharValidator(Line(), std::move(accept)) : nullptr);
}
// Takes the path of a real key: OnKeyPress sees the character first and can drop it, then the
// filter set by SetCharFilter applies. Backspace needs both its key code, which the line edit acts
// on, and character 8, which the handler receives.
void TEdit::TypeChar(char32_t ch) {
  QString text = ch == 8 ? QString(QChar(8)) : QString::fromUcs4(&ch, 1);
  QKeyEvent press(QEvent::KeyPress, ch == 8 ? Qt::Key_Backspace : 0, Qt::NoModifier, text);
  QCoreApplication::sendEvent(Line(), &press);
}

TComboBox::TComboBox(TForm& owner, std::string name, const std::vector<std::string>& items)
    : TControl(owner, std::move(name), new QComboBox) {
  for (const std::string& i : items) Combo()->addItem(Q(i));
  // Qt selects the first item as it is added to an empty box; this puts the box back to nothing
  // chosen.
  Combo()->setCurrentIndex(-1);
  QObject::connect(Combo(), &QComboBox::currentIndexChanged, Combo(), [this](int) { Fire(OnChange, this); });
}
QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(widget_.data()); }
Integer TComboBox::ItemIndex() const { return Combo()->currentIndex(); }
// An index out of range clears the selection.
void TComboBox::SetItemIndex(Integer i) { Combo()->setCurrentIndex(i >= 0 && i < Combo()->count() ? i : -1); }
std::string TComboBox::Text() const {
  return Combo()->currentIndex() < 0 ? std::string() : Combo()->currentText().toStdString();
}
Integer TComboBox::ItemCount() const { return Combo()->count(); }
std::string TComboBox::Item(Integer i) const { return Combo()->itemText(i).toStdString(); }

TTabSheet::TTabSheet(TForm& owner, std::string name, std::string caption, QWidget* page)
    : TWinControl(owner, std::move(name), page), caption_(std::move(caption)) {}

TPageControl::TPageControl(TForm& owner, std::string name)
    : TControl(owner, std::move(name), new QTabWidget), owner_(owner) {}
// The page control owns its sheets and deletes them before the base class destructor runs.
TPageControl::~TPageControl() {
  for (TTabSheet* s : sheets_) delete s;
}
QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(widget_.data()); }
// The tab widget becomes the page's parent, while the sheet object belongs to this control. The
// returned reference stays valid as more sheets are added, since the list holds pointers.
TTabSheet& TPageControl::AddSheet(std::string name, std::string caption) {
  auto* page = new QWidget;
  auto* sheet = new TTabSheet(owner_, std::move(name), caption, page);
  Tabs()->addTab(page, Q(caption));
  sheets_.push_back(sheet);
  return *sheet;
}
Integer TPageControl::ActivePageIndex() const { return Tabs()->currentIndex(); }
void TPageControl::SetActivePageIndex(Integer i) { Tabs()->setCurrentIndex(i); }

TMemo::TMemo(TForm& owner, std::string name) : TControl(owner, std::move(name), new QPlainTextEdit) {
  Edit()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // One release fires OnClick before OnMouseUp, both before the editor has handled the event.
  auto tap = [this](QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
      Fire(OnClick, this);
      Fire(OnMouseUp, this);
    } else if (e->type() == QEvent::KeyRelease) {
      Fire(OnKeyUp, this);
    }
  };
  Edit()->installEventFilter(new TEventTap(Edit(), tap));
  // Mouse events over the text go to the viewport and key events to the editor itself, so both
  // need a tap.
  Edit()->viewport()->installEventFilter(new TEventTap(Edit(), tap));
}
QPlainTextEdit* TMemo::Edit() const { return static_cast<QPlainTextEdit*>(widget_.data()); }
std::string TMemo::Text() const { return Edit()->toPlainText().toStdString(); }
void TMemo::SetText(const std::string& t) { Edit()->setPlainText(Q(t)); }
void TMemo::SetReadOnly(bool r) { Edit()->setReadOnly(r); }
// Positions count UTF-16 units, not bytes of the UTF-8 string from Text(): in "é" followed by "b",
// the b is at position 1 but byte 2. The start is the lower end even when the user selected
// backwards.
Integer TMemo::SelStart() const { return Edit()->textCursor().selectionStart(); }
Integer TMemo::SelLength() const {
  const QTextCursor c = Edit()->textCursor();
  return c.selectionEnd() - c.selectionStart();
}
std::string TMemo::SelText() const {
  // The cursor gives paragraph separators for line breaks; the clipboard wants plain newlines.
  return Edit()->textCursor().selectedText().replace(QChar::ParagraphSeparator, QChar('\n')).toStdString();
}
// The anchor stays at start and the caret ends up behind the selection. textCursor() returns a
// copy, so nothing changes on screen until setTextCursor.
void TMemo::Select(Integer start, Integer length) {
  QTextCursor c = Edit()->textCursor();
  c.setPosition(start);
  c.setPosition(start + length, QTextCursor::KeepAnchor);
  Edit()->setTextCursor(c);
}
void TMemo::SelectAll() { Edit()->selectAll(); }
