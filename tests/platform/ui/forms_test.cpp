#include "platform/ui/Forms.h"

#include <gtest/gtest.h>

#include <QMenuBar>

#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"

namespace {
class ClosingForm : public TForm {
 public:
  ClosingForm() : TForm("Form1") {}
  TCloseAction next = caHide;
  int closes = 0;

 protected:
  void DoClose(TCloseAction& a) override {
    ++closes;
    a = next;
  }
};

TEST(Forms, CloseGoesThroughDoClose) {
  ClosingForm f;
  f.Show();
  f.next = caNone;
  f.Widget()->close();  // the window's close button
  EXPECT_EQ(f.closes, 1);
  EXPECT_TRUE(f.Visible());
  f.next = caHide;
  f.Close();
  EXPECT_FALSE(f.Visible());
}

TEST(Forms, MenuBarAndClientArea) {
  TForm f("Form1");
  TMainMenu menu("MainMenu1");
  menu.Items()->Add(new TMenuItem("CgFile1", "ファイル(&F)"))->Add(new TMenuItem("Open1", "開く(&O)"));
  f.SetMenu(&menu);
  f.SetCaption("Zelkor Panomorph");
  f.SetClientSize(400, 300);
  f.Show();
  EXPECT_EQ(f.Caption(), "Zelkor Panomorph");
  EXPECT_EQ(f.ClientWidth(), 400);
  EXPECT_GT(f.Height(), f.ClientHeight());  // the bar sits above the client area
  ASSERT_NE(menu.Bar(), nullptr);
  EXPECT_EQ(menu.Bar()->actions().size(), 1);
  f.SetMenu(nullptr);
}

TEST(Dialogs, HookAnswersTheBox) {
  std::vector<TMessageBoxCall> calls;
  auto old = SetMessageBoxHook([&](const TMessageBoxCall& c) {
    calls.push_back(c);
    return IDOK;
  });
  EXPECT_EQ(MessageBox("text", "title", MB_OK | MB_ICONERROR), IDOK);
  SetMessageBoxHook(old);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Flags, MB_OK | MB_ICONERROR);
}
}  // namespace
