#include "platform/ui/Menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "platform/ui/Fonts.h"
#include "platform/ui/SystemMetrics.h"

namespace {
TEST(Menus, ClickIsGatedByEnabledAndSendsTheItem) {
  TMenuItem item("N1", "項目(&A)");
  item.Tag = 25;
  std::vector<Integer> tags;
  item.SetOnClick([&](TObject* s) { tags.push_back(static_cast<TMenuItem*>(s)->Tag); });
  item.Click();
  item.SetEnabled(false);
  item.Click();
  item.Action()->trigger();  // a disabled action cannot reach the handler either
  EXPECT_EQ(tags, std::vector<Integer>{25});
  item.SetEnabled(true);
  item.Action()->trigger();
  EXPECT_EQ(tags.size(), 2u);
}

TEST(Menus, OnlyTheHandlerChangesTheCheckMark) {
  TMenuItem item("N23", "x");
  item.SetChecked(true);
  int clicks = 0;
  item.SetOnClick([&](TObject*) { ++clicks; });
  item.Action()->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(item.Checked());
  EXPECT_TRUE(item.Action()->isChecked());
  item.SetOnClick([&](TObject* s) { static_cast<TMenuItem*>(s)->SetChecked(false); });
  item.Action()->trigger();
  EXPECT_FALSE(item.Action()->isChecked());
}

TEST(Menus, TreeFindRadioGroupsAndUnbuiltCommands) {
  TMainMenu menu("MainMenu1");
  auto* file = menu.Items()->Add(new TMenuItem("CgFile1", "ファイル(&F)"));
  auto* a = file->Add(new TMenuItem("N41", "4%"));
  auto* b = file->Add(new TMenuItem("N81", "8%"));
  file->Add(new TMenuItem("", "-"));
  for (auto* it : {a, b}) {
    it->SetRadioItem(true);
    it->SetOnClick([](TObject*) {});
  }
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(menu.FindItem("N81"), b);
  EXPECT_EQ(menu.FindItem("nope"), nullptr);
  auto* unbuilt = file->Add(new TMenuItem("Print1", "印刷(&P)"));
  EXPECT_TRUE(unbuilt->Enabled());
  EXPECT_FALSE(unbuilt->ShownEnabled());  // no command behind it yet
  EXPECT_TRUE(file->ShownEnabled());
  ASSERT_NE(file->SubMenu(), nullptr);
  EXPECT_EQ(file->SubMenu()->actions().size(), 4);
  EXPECT_TRUE(file->SubMenu()->actions()[2]->isSeparator());
  EXPECT_TRUE(file->SubMenu()->actions()[2]->text().isEmpty());  // a line, no "-" drawn

  // Qt shows radio marks for an exclusive group, and a click changes marks only through the handler.
  for (auto* it : {a, b}) {
    ASSERT_NE(it->Action()->actionGroup(), nullptr);
    EXPECT_TRUE(it->Action()->actionGroup()->isExclusive());
  }
  EXPECT_EQ(a->Action()->actionGroup(), b->Action()->actionGroup());
  a->Action()->trigger();  // its handler does nothing: b stays the checked one
  EXPECT_TRUE(b->Action()->isChecked());
  EXPECT_FALSE(a->Action()->isChecked());
  a->SetOnClick([](TObject* s) { static_cast<TMenuItem*>(s)->SetChecked(true); });
  a->Action()->trigger();
  EXPECT_TRUE(a->Checked() && a->Action()->isChecked());
  EXPECT_FALSE(b->Checked() || b->Action()->isChecked());
  file->Delete(0);
  EXPECT_EQ(file->SubMenu()->actions().size(), 3);
}

TEST(Menus, ShortcutsMapAndCanBeSwitchedOff) {
  struct Case {
    TShortCut sc;
    const char* text;
  } cases[] = {{ShortCut('O', scCtrl), "Ctrl+O"},
               {ShortCut(VK_F5, 0), "F5"},
               {ShortCut(VK_PAUSE, 0), "Pause"},
               {ShortCut(VK_OEM_3, 0), ""},  // Qt would match Shift+2 of a US keyboard
               {ShortCut('S', scCtrl | scShift), "Ctrl+Shift+S"}};
  for (const auto& c : cases) EXPECT_EQ(ShortCutToKeySequence(c.sc).toString().toStdString(), c.text);
  TMenuItem item("Open1", "開く(&O)");
  item.SetShortCut(ShortCut('O', scCtrl));
  EXPECT_FALSE(item.Action()->shortcut().isEmpty());
  item.SetShortcutsActive(false);
  EXPECT_TRUE(item.Action()->shortcut().isEmpty());
  EXPECT_EQ(item.ShortCut(), ShortCut('O', scCtrl));  // the model keeps it
  // The at-sign key registers nothing with Qt but still shows its key in the menu.
  TMenuItem zoom("Zoom1", "拡大窓(&@)");
  zoom.SetShortCut(ShortCut(VK_OEM_3, 0));
  EXPECT_TRUE(zoom.Action()->shortcut().isEmpty());
  EXPECT_EQ(zoom.Action()->text().toStdString(), "拡大窓(&@)\t@");
  EXPECT_EQ(zoom.Caption(), "拡大窓(&@)");
}

TEST(Fonts, TheJapaneseInterfaceFontResolves) {
  EXPECT_TRUE(FontFamilyResolves(kInterfaceFontFamily));
  EXPECT_TRUE(FontFamilyResolves(kFixedFontFamily));
}

TEST(SystemMetrics, DefaultsAndOverrides) {
  ResetSystemMetrics();  // a window shown by another test may have measured its menu bar
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
  EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 20);
  EXPECT_EQ(ScreenPixelsPerInch(), 96);
  SetSystemMetric(SM_CYCAPTION, 30);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);
  MeasureWindowMetrics(5, 31, 5, 22);             // a framed window: caption 26, menu bar 22
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);  // the explicit value wins
  ResetSystemMetrics();
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
  MeasureWindowMetrics(0, 0, 0, 0);  // no window manager: nothing changes
  EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
  MeasureWindowMetrics(5, 31, 5, 22);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 26);
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 5);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 22);
  ResetSystemMetrics();
}
}  // namespace
