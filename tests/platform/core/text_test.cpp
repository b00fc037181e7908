/*
 * Pins down the text rules the rest of the program relies on: number parsing, case folding, UTF-8
 * counting and repair, line lists and their sort order, and date formatting. Most checks compare a
 * call with a literal result; the list test also goes through files in a temporary folder.
 */
#include "platform/core/Text.h"

#include <gtest/gtest.h>

#include "platform/core/DateTime.h"
#include "platform/core/StringList.h"
#include "tests/support/TestSupport.h"

namespace {
// -99 marks refused text. Leading blanks are accepted but trailing ones are not. Hex digits fill
// the 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is out of range.
TEST(Text, StrToIntDefFollowsVal) {
  struct Case {
    const char* text;
    Integer expected;
  } cases[] = {{"42", 42},
               {"  -7", -7},
               {"+3", 3},
               {"$FF", 255},
               {"$FFFFFFFF", -1},
               {"0x10", 16},
               {"2147483647", 2147483647},
               {"2147483648", -99},
               {"-2147483648", INT32_MIN},
               {"12 ", -99},
               {"", -99},
               {"1.5", -99},
               {"abc", -99},
               {"-", -99}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, -99), c.expected) << c.text;
  EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(Text, CaseAndTrimRules) {
  EXPECT_TRUE(SameText("Zelkor.INI", "zelkor.ini"));
  EXPECT_FALSE(SameText("ａ", "Ａ"));  // names fold ASCII only
  EXPECT_EQ(AnsiUpperCase("abcäｚ"), "ABCÄＺ");
  EXPECT_EQ(UpperCase(".jpeg日本"), ".JPEG日本");
  EXPECT_EQ(Trim("\t x y \r\n"), "x y");
  // Counts code points, not bytes: the half-width voicing marks count separately, giving 10 for 30
  // bytes.
  EXPECT_EQ(Utf8Length("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"), 10u);
  EXPECT_EQ(Utf8Left("範囲指定abc", 4), "範囲指定");
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(SanitizeUtf8("a\xFF"
                         "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(StringList, ReadsAnyLineBreakWritesCrLf) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("l.txt"),
                    "\xEF\xBB\xBF"
                    "one\r\ntwo\nthree\rfour");
  TStringList l;
  l.LoadFromFile(dir.file("l.txt"));
  ASSERT_EQ(l.Count(), 4);
  // The byte order mark is not part of the first line, and saving does not write it back.
  EXPECT_EQ(l[0], "one");
  EXPECT_EQ(l[3], "four");
  l.SaveToFile(dir.file("out.txt"));
  EXPECT_EQ(zktest::ReadFile(dir.file("out.txt")), "one\r\ntwo\r\nthree\r\nfour\r\n");
  EXPECT_THROW(l.LoadFromFile(dir.file("missing")), EFOpenError);
  EXPECT_THROW(l.Delete(9), EStringListError);
}

TEST(StringList, SortFoldsCaseAndKeepsBothSpellings) {
  TStringList l;
  for (const char* s : {"b.jpg", "a.jpg", "B.jpg", "A.jpg", "c.jpg"}) l.Add(s);
  l.Sort();
  // Names equal but for case are ordered by their bytes, so B.jpg precedes b.jpg although it was
  // added later.
  std::vector<std::string> expected = {"A.jpg", "a.jpg", "B.jpg", "b.jpg", "c.jpg"};
  EXPECT_EQ(l.Items(), expected);
}

TEST(DateTime, FormatsTheLettersTheViewerUses) {
  // Single-digit parts make missing padding visible, and each part differs from its neighbours.
  TDateTime dt = EncodeDateTime(2024, 3, 7, 9, 5, 4, 45);
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyymmddhhnnsszz",
       "2024030709050404"
       "5"},  // "zz" pads to three digits
      {"yyyyMMdd", "20240307"},
      {"yyyyMMddhhnn", "202403070905"},
      {"yyyyMMdd_hhnn_ss", "20240307_0905_04"},
      {"yyyyMMdd_hhnn_ss_zzz", "20240307_0905_04_045"},
      {"yyyyMMdd_hhnnss", "20240307_090504"},
      {"hh:mm", "09:05"},  // m right after h is minutes
      {"yy/m/d h:n:s z", "24/3/7 9:5:4 45"},
      {"\"at\" hh 'h'", "at 09 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.expected) << c.format;
  TDateParts p = DecodeDateTime(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0));
  EXPECT_EQ(p.Year, 1899);
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and noon adds .5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0, 0), 2.5);
  p = DecodeDateTime(EncodeDateTime(2000, 2, 29, 23, 59, 59, 999));
  // The last millisecond of a leap day must not round up into March.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDateTime(2000, 2, 29, 23, 59, 59, 999)),
            "2000-02-29 23:59:59.999");
}
}  // namespace
