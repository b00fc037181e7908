#include "common/FileNameOrder.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <numeric>

struct TFileNameOrder::TImpl {
  QCollator collator;
};

TFileNameOrder::TFileNameOrder(const QLocale& locale) : impl_(std::make_unique<TImpl>()) {
  impl_->collator = QCollator(locale);
  impl_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

TFileNameOrder::~TFileNameOrder() = default;

int TFileNameOrder::Compare(const std::string& a, const std::string& b) const {
  if (a == b) return 0;
  const QString qa = QString::fromStdString(a), qb = QString::fromStdString(b);
  int c = impl_->collator.compare(qa, qb);
  if (c == 0) c = QString::compare(qa.toCaseFolded(), qb.toCaseFolded(), Qt::CaseSensitive);
  if (c == 0) c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<size_t> TFileNameOrder::SortedIndices(const std::vector<std::string>& names) const {
  // The C locale compares case-folded code units, which its sort keys do not: there the folded text is
  // the key.
  const bool plain = impl_->collator.locale().language() == QLocale::C;
  std::vector<QString> folded;
  std::vector<QCollatorSortKey> keys;
  folded.reserve(names.size());
  if (!plain) keys.reserve(names.size());
  for (const std::string& n : names) {
    const QString text = QString::fromStdString(n);
    if (!plain) keys.push_back(impl_->collator.sortKey(text));
    folded.push_back(text.toCaseFolded());
  }
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The same three steps as Compare: the collation, the case-folded code units, the bytes.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (names[a] == names[b]) return false;
    int c = plain ? 0 : keys[a].compare(keys[b]);
    if (c == 0) c = QString::compare(folded[a], folded[b], Qt::CaseSensitive);
    if (c == 0) c = names[a].compare(names[b]);
    return c < 0;
  });
  return order;
}

namespace {
// A collator is costly to build and not safe to share between threads: one per thread, rebuilt only
// when the default locale changes.
const TFileNameOrder& DefaultOrder() {
  thread_local std::unique_ptr<TFileNameOrder> order;
  thread_local QString name;
  const QLocale locale;
  if (!order || name != locale.name()) {
    order = std::make_unique<TFileNameOrder>(locale);
    name = locale.name();
  }
  return *order;
}
}  // namespace

int CompareFileNames(const std::string& a, const std::string& b) { return DefaultOrder().Compare(a, b); }

std::vector<size_t> SortFileNameIndices(const std::vector<std::string>& names) {
  return DefaultOrder().SortedIndices(names);
}
