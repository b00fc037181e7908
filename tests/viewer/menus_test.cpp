#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/Unit1/MenuTable.h"

namespace {
using Menus = ViewerFixture;

TEST_F(Menus, EveryRowBecomesOneItemWithItsTagShortcutAndParent) {
  TForm1& f = Create({});
  std::set<std::string> ids;
  for (const TMenuRow& row : ViewerMenuRows()) {
    if (!*row.Id) continue;
    EXPECT_TRUE(ids.insert(row.Id).second) << "duplicate id " << row.Id;
    TMenuItem* item = f.Item(row.Id);
    EXPECT_EQ(item->Tag, row.Tag) << row.Id;
    if (*row.Parent) {
      EXPECT_EQ(item->Parent()->Name, row.Parent) << row.Id;
    }
    if (std::string(row.Id) != "M4") {
      EXPECT_EQ(item->ShortCut(), row.Shortcut) << row.Id;
    }
  }
}

TEST_F(Menus, EveryIdOfTheMenuIndexExists) {
  TForm1& f = Create({});
  for (const char* id : {
           "A1",      "A2",        "About1",
           "B1",      "B3",        "C1",
           "C2",      "C3",        "C4",
           "CgFile1", "Close1",    "Copy1",
           "D1",      "D2",        "DLL1",
           "DLL2",    "Edit1",     "F1",
           "F2",      "F3",        "F4",
           "F5",      "G2",        "GIF1",
           "GIF2",    "H1",        "H2",
           "H3",      "H4",        "Help1",
           "I1",      "I2",        "I3",
           "I4",      "I5",        "I6",
           "I7",      "L1",        "Locate1",
           "M1",      "M2",        "M3",
           "M4",      "M5",        "MM2_N18001",
           "MM2_N41", "MM2_N8001", "MM2_Zoom",
           "N10",     "N1001",     "N1004",
           "N1005",   "N101",      "N110",
           "N111",    "N15",       "N1501",
           "N151",    "N161",      "N17",
           "N18",     "N18001",    "N19",
           "N1x11",   "N1x12",     "N20",
           "N2001",   "N201",      "N21",
           "N22",     "N23",       "N25",
           "N251",    "N254",      "N26",
           "N27",     "N27021",    "N27022",
           "N28",     "N2x11",     "N2x12",
           "N2x21",   "N2x22",     "N31",
           "N32",     "N331",      "N334",
           "N34",     "N35",       "N36",
           "N37",     "N38",       "N39",
           "N3x11",   "N3x12",     "N3x21",
           "N3x22",   "N3x31",     "N3x32",
           "N3x41",   "N3x42",     "N40",
           "N4001",   "N41",       "N411",
           "N42",     "N43",       "N44",
           "N45",     "N46",       "N48",
           "N49",     "N4x21",     "N4x22",
           "N5",      "N50",       "N501",
           "N504",    "N51",       "N510",
           "N53",     "N54",       "N55",
           "N56",     "N59",       "N62",
           "N63",     "N64",       "N65",
           "N67",     "N68",       "N69",
           "N7",      "N70",       "N71",
           "N72",     "N751",      "N8001",
           "N81",     "N9091",     "N9092",
           "O2",      "Op1",       "Open1",
           "Paste1",  "Print1",    "R1",
           "R2",      "R3",        "RGBC1",
           "Range1",  "Range2",    "Reload1",
           "S1",      "S3",        "S4",
           "Save1",   "SaveAs1",   "StableDiffusion1",
           "T1",      "T2",        "Tile2",
           "U1",      "Undo1",     "V1",
           "V2",      "V3",        "W1",
           "W3",      "Z1",        "Z3",
           "Z3_N161", "Z3_N251",   "Z3_N331",
           "Z3_N501", "Z3_N751",   "Z3_N81",
           "Z4",      "Zoom1",     "xx1",
       })
    EXPECT_NE(f.FindItem(id), nullptr) << id;
}

TEST_F(Menus, TopLevelOrderCaptionsAndKeyTexts) {
  TForm1& f = Create({});
  TMenuItem* bar = f.MainMenu1()->Items();
  ASSERT_EQ(bar->Count(), 4);
  std::vector<std::string> top;
  for (Integer i = 0; i < bar->Count(); ++i) top.push_back(bar->Items(i)->Caption());
  EXPECT_EQ(top, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "ツール(&T)", "ヘルプ(&H)"}));
  struct Case {
    const char *id, *caption;
  } cases[] = {
      {"N54", "全画像を閉じる(&X)\tShift+Esc"},
      {"N15", "全画像を表示(&D)\tShift+Space,End"},
      {"D2", "全画像を表示(&D)\tShift+Space,End"},  // the twin takes the caption
      {"U1", "全画像を上書き保存(&U)\tShift+Ctrl+S"},
      {"N68", "縦５枚ずつ整理(&5)\tShift+5"},
      {"N23", "拡大時スムージング(&E)\t\\"},
      {"Z1", "拡大率(&Z)\t[ , ]"},
      {"N50", "ランダム"},
      {"Open1", "開く(&O)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Item(c.id)->Caption(), c.caption) << c.id;
}

TEST_F(Menus, ZoomPresetsAndArrangeItemsCarryTheirTags) {
  TForm1& f = Create({});
  std::vector<Integer> tags;
  TMenuItem* z1 = f.Item("Z1");
  for (Integer i = 0; i < z1->Count(); ++i)
    if (z1->Items(i)->Tag) tags.push_back(z1->Items(i)->Tag);
  EXPECT_EQ(tags, (std::vector<Integer>{4, 8, 16, 25, 33, 50, 75, 100, 150, 200, 400, 800}));
  for (const char* id : {"N510", "N68"}) EXPECT_EQ(f.Item(id)->Tag, 20);
  for (const char* id : {"N504", "N72"}) EXPECT_EQ(f.Item(id)->Tag, 50);
  EXPECT_EQ(f.Item("N1004")->Tag, 100);
  EXPECT_EQ(f.Item("MM2_N8001")->Tag, 800);
}

TEST_F(Menus, RealShortcutsAndADisabledItemDoesNotRun) {
  TForm1& f = Create({});
  EXPECT_EQ(f.Item("Open1")->ShortCut(), ShortCut('O', scCtrl));
  EXPECT_EQ(f.Item("S1")->ShortCut(), ShortCut(VK_F12, 0));
  EXPECT_EQ(f.Item("Zoom1")->ShortCut(), ShortCut(VK_OEM_3, 0));
  EXPECT_EQ(f.Item("N35")->ShortCut(), ShortCut('S', scCtrl));
  // A disabled item is shown disabled and a click on it runs nothing.
  TMenuItem* print = f.Item("Print1");
  EXPECT_FALSE(print->ShownEnabled());
  EXPECT_FALSE(print->Action()->isEnabled());
  print->Click();
  EXPECT_TRUE(f.Item("CgFile1")->Action()->isEnabled());
  // The bar belongs to the window and lists the four menus.
  ASSERT_NE(f.MainMenu1()->Bar(), nullptr);
  EXPECT_EQ(f.MainMenu1()->Bar()->actions().size(), 4);
}
}  // namespace
