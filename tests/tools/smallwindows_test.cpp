// Rules of the settings dialog and the small windows that need no window: the colour glyph, the prompt
// window's size, the refused name characters and the setting bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>

#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/support/TestSupport.h"
#include "tools/UnitOP.h"
#include "tools/UnitRC.h"

namespace {
// The colour fills indices 0 to 12 both ways, and index 13 is the face-coloured row and column.
// Size 25 gives a 14-pixel glyph, while 11 gives none, so a caller has to expect null.
TEST(ColorGlyph, ASquareOfTheColourWithOneRowAndColumnOfFaceColour) {
  const TColor colour = RGB(10, 200, 30), face = ColorToRGB(clBtnFace);
  auto glyph = MakeColorGlyph(25, colour);
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->Width(), 14);
  EXPECT_EQ(glyph->Height(), 14);
  EXPECT_EQ(glyph->GetPixelColor(0, 0), colour);
  EXPECT_EQ(glyph->GetPixelColor(12, 12), colour);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(glyph->GetPixelColor(13, i), face) << i;
    EXPECT_EQ(glyph->GetPixelColor(i, 13), face) << i;
  }
  EXPECT_EQ(MakeColorGlyph(11, colour), nullptr);
}

// The order of the two limits decides the last case: 600 x 400 is first cut to fit the 250 x 150
// area, then raised to 280 x 200, although that is larger than the area. In the first case the
// limit leaves 20 pixels of the width and 40 of the height free: 1920 x 1040 allows 1900 x 1000.
TEST(PromptWindow, StoredSizeIsLimitedToTheWorkAreaThenRaisedToTheMinimum) {
  struct Case {
    TRect area;
    Integer w, h;
    TSize size;
  } cases[] = {{Bounds(0, 0, 1920, 1040), 5000, 3000, {1900, 1000}},
               {Bounds(0, 0, 1920, 1040), 100, 100, {280, 200}},
               {Bounds(0, 0, 1920, 1040), 600, 400, {600, 400}},
               // A work area too small for the minimum: the minimum wins.
               {Bounds(0, 0, 250, 150), 600, 400, {280, 200}}};
  for (const Case& c : cases) EXPECT_EQ(PromptWindowSize(c.area, c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST(SettingsDialog, NameStemsRefuseTheFileNameCharactersOnly) {
  for (char32_t c : std::u32string(U"\\/:;*?\"<>|."))
    EXPECT_TRUE(IsRefusedNameChar(c)) << static_cast<int>(c);
  // UTF-32 makes each character one element, so 写 is tested whole and not as separate bytes.
  for (char32_t c : std::u32string(U"aZ0_- 写(")) EXPECT_FALSE(IsRefusedNameChar(c)) << static_cast<int>(c);
}

TEST(SettingsDialog, EveryKeyIsBoundOnceAndEveryRadioDefaultNamesAnItem) {
  std::set<std::string> keys, controls;
  for (const TOptionBinding& b : OptionBindings()) {
    // insert reports false for a name already in the set, so a second binding of the same key or
    // control fails here.
    EXPECT_TRUE(keys.insert(b.Key).second) << b.Key;
    EXPECT_TRUE(controls.insert(b.Control).second) << b.Control;
    if (b.Bind == TOptionBind::Radio) {
      EXPECT_LT(b.OtherItem, static_cast<Integer>(b.Values.size())) << b.Key;
      // The default must match exactly one value; with none or two the radio item to select would
      // be undecided.
      EXPECT_EQ(std::count(b.Values.begin(), b.Values.end(), b.Default), 1) << b.Key;
    }
  }
  // With the three colour keys, the dialog edits 52 keys.
  EXPECT_EQ(keys.size() + 3, 52u);
}
TEST(SettingsDialog, HelpOpensTheHelpFileBesideTheLibraryWithTheDesktopOpener) {
  // Linked statically here, so the library's file is this test program.
  const std::string folder = ExtractFileDir(GetLibraryFileName());
  ASSERT_TRUE(FileExists(folder + "/" + ExtractFileName(GetLibraryFileName())));
  const std::string help = folder + "/HelpPX/setting.htm";
  std::filesystem::create_directories(folder + "/HelpPX");
  zktest::WriteFile(help, "<html></html>");
  zktest::TempDir bin;
  const std::string record = bin.file("argv");
  zktest::WriteFile(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".tmp && mv " +
                                              record + ".tmp " + record + "\n");
  std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  {
    TFormOP form;
    form.BitBtn3Click(nullptr);
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  // The opener is a separate process that may still be running when the click returns, so the
  // record is polled for up to ten seconds.
  QElapsedTimer t;
  t.start();
  while (!FileExists(record) && t.elapsed() < 10000) QThread::msleep(20);
  std::filesystem::remove_all(folder + "/HelpPX");
  // Comparing the whole record also proves that the opener got the path as its single argument.
  EXPECT_EQ(zktest::ReadFile(record), help + "\n");
}
}  // namespace
