/*
 * Sorts one fixed set of names under two locales and checks that Less, Compare and SortedIndices
 * all agree with a single expected list. The first test passes its locale in. The second changes
 * the process-wide default locale, which the free function follows, and puts the old one back at
 * its end.
 */
#include "common/FileNameOrder.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <string>
#include <vector>

namespace {
const std::vector<std::string> kNames = {"img_01", "写真.jpg", "f.jpg",  "a.jpg",
                                         "img01",  "é.jpg",    "Img 01", "A.jpg"};

std::vector<std::string> Sorted(const TFileNameOrder& order, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return order.Less(a, b); });
  return names;
}

TEST(FileNameOrder, FollowsTheLocaleCaseFoldedWithAByteTieBreak) {
  struct Case {
    const char* locale;
    std::vector<std::string> expected;
  } cases[] = {
      // Punctuation and spaces before digits, accents as a secondary difference.
      {"en_US.UTF-8", {"A.jpg", "a.jpg", "é.jpg", "f.jpg", "Img 01", "img_01", "img01", "写真.jpg"}},
      // Code units after case folding.
      {"C.UTF-8", {"A.jpg", "a.jpg", "f.jpg", "Img 01", "img01", "img_01", "é.jpg", "写真.jpg"}},
  };
  for (const auto& c : cases) {
    TFileNameOrder order{QLocale(QString::fromLatin1(c.locale))};
    EXPECT_EQ(Sorted(order, kNames), c.expected) << c.locale;
    // Reversed input gives the same order: the comparison is total.
    EXPECT_EQ(Sorted(order, {kNames.rbegin(), kNames.rend()}), c.expected) << c.locale;
    // The keys made once per name give the order of the comparison.
    std::vector<std::string> byKeys;
    // SortedIndices gives positions in kNames, so each index is mapped back to its name before the
    // lists are compared.
    for (size_t i : order.SortedIndices(kNames)) byKeys.push_back(kNames[i]);
    EXPECT_EQ(byKeys, c.expected) << c.locale;
    for (const auto& a : kNames)
      for (const auto& b : kNames) {
        // Swapping the arguments must flip the sign and keep the magnitude, and only
        // byte-identical names may compare as 0: A.jpg and a.jpg fold alike but still differ.
        EXPECT_EQ(order.Compare(a, b), -order.Compare(b, a)) << a << " " << b;
        EXPECT_EQ(order.Compare(a, b) == 0, a == b) << a << " " << b;
      }
  }
}

TEST(FileNameOrder, TheFreeFunctionFollowsTheDefaultLocale) {
  // A default-constructed QLocale takes the current default, so it has to be made before the first
  // setDefault.
  const QLocale saved;
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  EXPECT_LT(CompareFileNames("/d/img_01.png", "/d/img01.png"), 0);
  QLocale::setDefault(QLocale::c());
  // Here the code units decide: '_' is 0x5F and '0' is 0x30, so img_01 now comes after img01.
  EXPECT_GT(CompareFileNames("/d/img_01.png", "/d/img01.png"), 0);
  EXPECT_LT(CompareFileNames("/d/A.jpg", "/d/a.jpg"), 0);
  QLocale::setDefault(saved);
}
}  // namespace
