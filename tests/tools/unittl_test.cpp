/*
 * Checks sequence number padding, the process id taken from a viewer's handle or number, and the
 * message shown when a bitmap can't be read.
 */
#include <gtest/gtest.h>

#include "platform/ui/Dialogs.h"
#include "tools/UnitTL.h"

TEST(UnitTL, SequenceNumbersArePaddedToTheDigitsOfTheTotal) {
  struct Case {
    Integer n, total;
    const char* text;
  } cases[] = {{1, 9, "1"}, {1, 10, "01"}, {42, 1000, "0042"}, {1234, 99, "1234"}, {0, 5, "0"}};
  // The total sets only a minimum width: 42 of 1000 becomes 0042, but 1234 of 99 keeps its four
  // digits.
  for (const Case& c : cases) EXPECT_EQ(FormatSequenceNumber(c.n, c.total), c.text) << c.n << "/" << c.total;
}

TEST(UnitTL, AViewerIsFoundByItsWindowHandleOrItsInstanceNumber) {
  EXPECT_EQ(ProcessOfWindowHandle(0x40000000 | 4321), 4321);
  EXPECT_EQ(ProcessOfWindowHandle(4321), 4321);  // "ZelkorNo" carries the process id itself
  EXPECT_EQ(ProcessOfWindowHandle(0), 0);
  EXPECT_EQ(ProcessOfWindowHandle(-7), 0);
}

TEST(UnitTL, ABitmapThatCannotBeReadIsReportedNotCopied) {
  std::vector<std::string> texts;
  // The hook captures a local vector by reference, so the old hook must be back before the test
  // ends.
  auto old = SetMessageBoxHook([&](const TMessageBoxCall& c) {
    texts.push_back(c.Text);
    return IDOK;
  });
  CopyBitmapFileToClipboard("/nonexistent/zelkor.bmp");
  SetMessageBoxHook(old);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "クリップボードに画像が入りません。");
  EXPECT_EQ(PanelBackgroundColor(), clBtnFace);
}
