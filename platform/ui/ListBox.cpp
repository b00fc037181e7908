/*
 * Shows text items in a Qt list view whose grid cells are sized so that the set number of columns
 * fills the viewport's width. Changes of the column count, the item height or the viewport's size
 * all end in ApplyGrid, which works out the cell anew. Focus and selection live in the view's
 * selection model, so the index and selection methods read and write them there. A flag raised
 * around changes made by code keeps them from reaching OnClick, which is left to the user's own
 * moves.
 */
#include "platform/ui/ListBox.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "platform/core/PathText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Fonts.h"

namespace {
// Handlers run inside Qt signal delivery, which exceptions must not cross, so whatever one throws
// goes to the application's handler here.
void Fire(const TNotifyEvent& e, TObject* sender) {
  if (!e) return;
  try {
    e(sender);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

// Keeps the column width at client width div columns when the list changes its size, and lets the
// wheel scroll the columns sideways, as a list of columns scrolls.
class TColumnKeeper : public QObject {
 public:
  TColumnKeeper(std::function<void()> apply, QListView* view)
      : QObject(view), apply_(std::move(apply)), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize) apply_();
    // A wheel turn with no sideways part goes to the horizontal scroll bar and stops here; one
    // that has a sideways part takes the view's normal path.
    if (e->type() == QEvent::Wheel && static_cast<QWheelEvent*>(e)->angleDelta().x() == 0) {
      QApplication::sendEvent(view_->horizontalScrollBar(), e);
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> apply_;
  QListView* view_;
};
}  // namespace

TListBox::TListBox(TForm& owner, std::string name) : TControl(owner, std::move(name), new QListView) {
  QListView* v = View();
  model_ = new QStringListModel(v);
  v->setModel(model_);
  v->setViewMode(QListView::ListMode);
  v->setFlow(QListView::TopToBottom);
  v->setWrapping(true);
  v->setResizeMode(QListView::Adjust);
  v->setUniformItemSizes(true);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  v->setFont(InterfaceFont(13));
  v->viewport()->installEventFilter(new TColumnKeeper([this] { ApplyGrid(); }, v));
  // setModel creates the selection model, so this connection has to come after it; setting another
  // model would leave it on the old one.
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v, [this] {
    if (!settingIndex_) Fire(OnClick, this);
  });
  QObject::connect(v, &QAbstractItemView::doubleClicked, v, [this] { Fire(OnDblClick, this); });
  ApplyGrid();
}

QListView* TListBox::View() const { return static_cast<QListView*>(widget_.data()); }

void TListBox::SetItems(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& s : items) list << ShownText(s);
  // Replacing the strings resets the model, which leaves no item current or selected.
  settingIndex_ = true;
  model_->setStringList(list);
  settingIndex_ = false;
}

Integer TListBox::Count() const { return static_cast<Integer>(model_->rowCount()); }

std::string TListBox::Item(Integer i) const {
  if (i < 0 || i >= Count()) return {};
  // Gives back the text as ShownText made it for display, in UTF-8.
  return model_->index(i).data().toString().toStdString();
}

Integer TListBox::ItemIndex() const {
  const QModelIndex i = View()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TListBox::SetItemIndex(Integer i) {
  settingIndex_ = true;
  QItemSelectionModel* s = View()->selectionModel();
  if (i < 0 || i >= Count()) {
    s->clear();
  } else {
    // In multiple selection only the focus moves and the selected items stay as they are; in
    // single selection the item replaces the selected one.
    const auto flags = MultiSelect() ? QItemSelectionModel::NoUpdate : QItemSelectionModel::ClearAndSelect;
    s->setCurrentIndex(model_->index(i), flags);
    View()->scrollTo(model_->index(i));
  }
  settingIndex_ = false;
}

bool TListBox::MultiSelect() const { return View()->selectionMode() == QAbstractItemView::ExtendedSelection; }

void TListBox::SetMultiSelect(bool on) {
  View()->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TListBox::Selected(Integer i) const {
  return i >= 0 && i < Count() && View()->selectionModel()->isSelected(model_->index(i));
}

void TListBox::SetSelected(Integer i, bool on) {
  if (i < 0 || i >= Count()) return;
  settingIndex_ = true;
  // Only the selection changes; the focused item stays where it is.
  View()->selectionModel()->select(model_->index(i),
                                   on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
  settingIndex_ = false;
}

Integer TListBox::SelCount() const {
  return static_cast<Integer>(View()->selectionModel()->selectedRows().size());
}

void TListBox::SetColumns(Integer columns) {
  // At least 1, because ApplyGrid divides by it.
  columns_ = std::max<Integer>(1, columns);
  ApplyGrid();
}

void TListBox::SetItemHeight(Integer h) {
  itemHeight_ = std::max<Integer>(1, h);
  ApplyGrid();
}

Integer TListBox::ClientWidth() const { return View()->viewport()->width(); }

Integer TListBox::TextWidth(const std::string& text) const {
  return QFontMetrics(View()->font()).horizontalAdvance(QString::fromStdString(text));
}

void TListBox::ApplyGrid() {
  // Division rounds down so the columns fit: 302 pixels in 4 columns give cells of 75, with 2
  // pixels left over.
  const int w = std::max(1, View()->viewport()->width() / columns_);
  // Setting the grid lays out the items again, so an unchanged cell size is skipped.
  if (View()->gridSize() != QSize(w, itemHeight_)) View()->setGridSize(QSize(w, itemHeight_));
}
