#include "platform/ui/TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <climits>
#include <vector>

#include "platform/ui/Forms.h"

namespace {
struct TItem {
  QWidget* widget;
  QRect was;   // the bounds before fitting
  QPoint pos;  // the place after fitting
  QSize size;  // the size after fitting
  int Right() const { return pos.x() + size.width(); }
  int Bottom() const { return pos.y() + size.height(); }
};

// Half-open ranges [a0, a1) and [b0, b1) share a point.
bool Overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// The size a button needs to show its text and icon whole inside the style's content rectangle. The
// style's own preferred width (a minimum for every button with a text) is no need of the text.
QSize PushButtonNeed(QPushButton* b) {
  const QString text = b->text();
  if (text.isEmpty()) return b->size();
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.rect = b->rect();
  opt.text = text;
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
  const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
  QSize need = b->fontMetrics().size(Qt::TextShowMnemonic, text);
  if (!b->icon().isNull())
    need = {need.width() + b->iconSize().width() + 4, std::max(need.height(), b->iconSize().height())};
  return b->size() +
         QSize(std::max(0, need.width() - contents.width()), std::max(0, need.height() - contents.height()));
}

// The sheet area of a tab widget of the given size, as the style places it.
QStyleOptionTabWidgetFrame TabFrameOption(QTabWidget* t, QSize size) {
  QStyleOptionTabWidgetFrame opt;
  opt.initFrom(t);
  opt.rect = QRect(QPoint(0, 0), size);
  opt.lineWidth = t->documentMode() ? 0 : t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, t);
  opt.shape = QTabBar::RoundedNorth;
  opt.tabBarSize = t->tabBar()->sizeHint();
  return opt;
}

QSize Fit(QWidget* container, QSize atLeast, bool apply);

QSize TabWidgetNeed(QTabWidget* t, bool apply) {
  QStyleOptionTabWidgetFrame opt = TabFrameOption(t, t->size());
  const QRect area = t->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, t);
  const QSize extra = t->size() - area.size();
  QSize sheets = area.size();
  for (int i = 0; i < t->count(); ++i) {
    QWidget* page = t->widget(i);
    // The tab widget sizes its sheets only once it shows; they are fitted at the size they will have.
    page->resize(area.size());
    sheets = sheets.expandedTo(Fit(page, {}, false));
  }
  QSize need = sheets + extra;
  // Every tab shows without the scroll arrows: the bar's whole width, inset as the style insets it.
  const int barWidth = opt.tabBarSize.width();
  opt = TabFrameOption(t, QSize(barWidth + 200, t->height()));
  const QRect bar = t->style()->subElementRect(QStyle::SE_TabWidgetTabBar, &opt, t);
  need.setWidth(std::max(need.width(), barWidth + 2 * std::max(0, bar.left()) + 2));
  need = need.expandedTo(t->size());
  // Each sheet spreads over the area they share.
  if (apply)
    for (int i = 0; i < t->count(); ++i) Fit(t->widget(i), need - extra, true);
  return need;
}

// How far a group box placing its controls itself moves them down to clear its title.
int TitleClearance(QGroupBox* g, int top) {
  if (g->title().isEmpty()) return 0;
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.rect = g->rect();
  opt.text = g->title();
  opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  opt.lineWidth = 1;
  const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
  return std::max(0, label.bottom() + 3 - top);
}

bool PlacesItsOwnControls(QWidget* w) {
  if (w->layout()) return false;
  if (qobject_cast<QGroupBox*>(w)) return true;
  // Panels and sheets: plain widgets.
  return w->metaObject() == &QWidget::staticMetaObject;
}

// The size a control needs for its text, and for a container its controls; at least its present size.
QSize Need(QWidget* w, bool apply) {
  const QSize now = w->size();
  if (auto* t = qobject_cast<QTabWidget*>(w)) return TabWidgetNeed(t, apply);
  if (PlacesItsOwnControls(w)) {
    QSize need = Fit(w, {}, apply);
    if (qobject_cast<QGroupBox*>(w)) need = need.expandedTo(w->minimumSizeHint());
    return need;
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    // A label whose text comes later has room for one line of it.
    if (l->text().isEmpty())
      return l->pixmap().isNull()
                 ? QSize(now.width(), std::max(now.height(), l->fontMetrics().height() +
                                                                 2 * (l->margin() + l->frameWidth())))
                 : now;
    if (l->wordWrap()) return {now.width(), std::max(now.height(), l->heightForWidth(now.width()))};
    return now.expandedTo(l->sizeHint());
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) return PushButtonNeed(b);
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    return static_cast<QAbstractButton*>(w)->text().isEmpty() ? now : now.expandedTo(w->sizeHint());
  // Radio groups: their items, laid out by Qt, and the title.
  if (qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w)) return now.expandedTo(w->minimumSizeHint());
  if (qobject_cast<QLineEdit*>(w))
    return {now.width(), std::max(now.height(), w->minimumSizeHint().height())};
  return now;
}

// Plans the places and sizes of the container's controls and, with apply, gives them; returns the size
// the container needs, at least atLeast. A container wider than it was keeps its right half at its
// right edge.
QSize Fit(QWidget* container, QSize atLeast, bool apply) {
  std::vector<TItem> items;
  for (QObject* o : container->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden())
      items.push_back({w, w->geometry(), w->pos(), w->size()});
  const QSize was = container->size();
  if (items.empty()) return was.expandedTo(atLeast);
  if (auto* g = qobject_cast<QGroupBox*>(container)) {
    int top = INT_MAX;
    for (const TItem& i : items) top = std::min(top, i.was.y());
    const int down = TitleClearance(g, top);
    for (TItem& i : items) i.was.translate(0, down);
  }
  for (TItem& i : items) {
    i.pos = i.was.topLeft();
    i.size = Need(i.widget, apply);
  }

  auto leftOf = [](const TItem& a, const TItem& b) {
    return a.was.x() + a.was.width() <= b.was.x() &&
           Overlap(a.was.y(), a.was.y() + a.was.height(), b.was.y(), b.was.y() + b.was.height());
  };
  // Neighbours on one row: a label and its edit.
  auto rowNeighbour = [&](const TItem& a, const TItem& b) {
    const int lo = std::max(a.was.y(), b.was.y()), hi = std::min(a.was.bottom(), b.was.bottom()) + 1;
    const int shorter = std::min(a.was.height(), b.was.height()),
              taller = std::max(a.was.height(), b.was.height());
    return leftOf(a, b) && b.was.x() - (a.was.x() + a.was.width()) <= 8 && 2 * taller <= 3 * shorter &&
           2 * (hi - lo) >= shorter;
  };
  std::vector<TItem*> order;
  for (TItem& i : items) order.push_back(&i);
  // Across: a control keeps at least its old distance from each control left of it; controls that
  // started at one left edge keep sharing it.
  std::stable_sort(order.begin(), order.end(),
                   [](const TItem* a, const TItem* b) { return a->was.x() < b->was.x(); });
  for (size_t g = 0; g < order.size();) {
    size_t end = g;
    int x = order[g]->was.x();
    for (; end < order.size() && order[end]->was.x() == order[g]->was.x(); ++end)
      for (const TItem* a : order)
        if (a != order[end] && leftOf(*a, *order[end]))
          x = std::max(x, a->Right() + order[end]->was.x() - (a->was.x() + a->was.width()));
    for (size_t k = g; k < end; ++k) order[k]->pos.setX(x);
    g = end;
  }
  int wasRight = 0, wasBottom = 0;
  for (const TItem& i : items) {
    wasRight = std::max(wasRight, i.was.x() + i.was.width());
    wasBottom = std::max(wasBottom, i.was.y() + i.was.height());
  }
  // What the controls need, and what the container is to be.
  int own = was.width();
  for (const TItem& i : items) own = std::max(own, i.Right() + std::max(0, was.width() - wasRight));
  const int width = std::max(own, atLeast.width());
  // A container that its controls made wider keeps its right half at its right edge, as one block; a
  // control that continues a row from the left half (an edit after its label) stays with its row.
  if (own > was.width()) {
    std::vector<TItem*> block;
    for (TItem* k : order) {
      if (k->was.x() < was.width() / 2) continue;
      const bool continues = std::any_of(order.begin(), order.end(), [&](const TItem* a) {
        return rowNeighbour(*a, *k) && std::find(block.begin(), block.end(), a) == block.end();
      });
      if (!continues) block.push_back(k);
    }
    int blockRight = 0, blockWasRight = 0;
    for (TItem* i : block) {
      blockRight = std::max(blockRight, i->Right());
      blockWasRight = std::max(blockWasRight, i->was.x() + i->was.width());
    }
    const int shift = block.empty() ? 0 : std::max(0, own - (was.width() - blockWasRight) - blockRight);
    for (TItem* i : block) i->pos.rx() += shift;
  }
  // A wide control with nothing right of it reaches the edge as it did.
  if (width > was.width())
    for (TItem& i : items) {
      const bool alone =
          std::none_of(items.begin(), items.end(), [&](const TItem& b) { return leftOf(i, b); });
      const int edge = width - (was.width() - (i.was.x() + i.was.width()));
      if (alone && i.was.x() < was.width() / 2 && i.was.width() * 2 >= was.width() && edge > i.Right())
        i.size.setWidth(edge - i.pos.x());
    }
  // Down: a control keeps at least its old distance from each control above it that it now shares
  // columns with; a row (neighbours on it, or controls that started at one top) moves down as one.
  std::vector<size_t> row(items.size());
  for (size_t i = 0; i < items.size(); ++i) row[i] = i;
  int rounds = 0;
  auto rowOf = [&](size_t i) {
    while (row[i] != i) i = row[i] = row[row[i]];
    return i;
  };
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < items.size(); ++j)
      if (i != j && (items[i].was.y() == items[j].was.y() || rowNeighbour(items[i], items[j])))
        row[rowOf(i)] = rowOf(j);
  // Moves only go down and each is bounded by the ones above, so this settles; the bound on the rounds
  // only guards against rows chained into a loop.
  for (bool moved = true; moved && rounds < 64; ++rounds) {
    moved = false;
    std::vector<int> drop(items.size(), 0);
    for (size_t k = 0; k < items.size(); ++k) {
      const TItem& c = items[k];
      int y = c.pos.y();
      for (size_t i = 0; i < items.size(); ++i) {
        const TItem& a = items[i];
        // Moving its row would move the one above along: a row keeps its own order.
        if (rowOf(i) == rowOf(k)) continue;
        if (a.was.y() + a.was.height() <= c.was.y() && Overlap(a.pos.x(), a.Right(), c.pos.x(), c.Right()))
          y = std::max(y, a.Bottom() + c.was.y() - (a.was.y() + a.was.height()));
      }
      drop[rowOf(k)] = std::max(drop[rowOf(k)], y - c.was.y());
    }
    for (size_t k = 0; k < items.size(); ++k) {
      const int y = items[k].was.y() + drop[rowOf(k)];
      if (y > items[k].pos.y()) {
        items[k].pos.setY(y);
        moved = true;
      }
    }
  }
  int height = std::max(was.height(), atLeast.height());
  for (const TItem& i : items) height = std::max(height, i.Bottom() + std::max(0, was.height() - wasBottom));
  if (apply)
    for (const TItem& i : items)
      if (QRect(i.pos, i.size) != i.widget->geometry()) i.widget->setGeometry(QRect(i.pos, i.size));
  return {width, height};
}
}  // namespace

QSize FitChildrenToTexts(QWidget* container) { return Fit(container, {}, true); }

bool FitFormToTexts(TForm& form) {
  QWidget* client = form.Client();
  // The window's layout sizes the client area only once it shows.
  client->resize(form.ClientWidth(), form.ClientHeight());
  const QSize need = FitChildrenToTexts(client);
  if (need.width() <= client->width() && need.height() <= client->height()) return false;
  QWidget* window = form.Widget();
  const bool fixed = window->minimumSize() == window->maximumSize();
  if (fixed) {
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  form.SetClientSize(std::max(need.width(), client->width()), std::max(need.height(), client->height()));
  if (fixed) window->setFixedSize(window->size());
  return true;
}
