#include "common/FileNameOrder.h"

#include <QCollator>
#include <QLocale>
#include <QString>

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

int CompareFileNames(const std::string& a, const std::string& b) {
  // A collator is costly to build and not safe to share between threads: one per thread, rebuilt only
  // when the default locale changes.
  thread_local std::unique_ptr<TFileNameOrder> order;
  thread_local QString name;
  const QLocale locale;
  if (!order || name != locale.name()) {
    order = std::make_unique<TFileNameOrder>(locale);
    name = locale.name();
  }
  return order->Compare(a, b);
}
