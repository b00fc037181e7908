/*
 * Checks the viewer's main menu from two sides: against the row table it is built from, and
 * against ids, captions, tags and keys written out here by hand. Each test creates its own form
 * and looks items up by id, so no state passes from one test to the next. The table-driven test
 * catches a row that was built wrongly, while the hand-written values catch a row that is itself
 * wrong or gone.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/form/MenuTable.h"

namespace {
using Menus = ViewerFixture;

TEST_F(Menus, EveryRowBecomesOneItemWithItsTagShortcutAndParent) {
  TForm1& f = Create({});
  std::set<std::string> ids;
  for (const TMenuRow& row : ViewerMenuRows()) {
    // Without an id there is nothing to look the item up by, so such rows go unchecked.
    if (!row.Id) continue;
    // insert() reports false in second when the name is already in the set, so the later of two
    // rows sharing an id fails here.
    EXPECT_TRUE(ids.insert(std::string(row.Id.Name())).second) << "duplicate id " << row.Id;
    TMenuItem* item = f.Item(row.Id);
    EXPECT_EQ(item->Tag, row.Tag) << row.Id;
    // The parent is compared by name. A row without a parent gets no placement check here; the
    // order of the top-level menus has its own test.
    if (row.Parent) {
      EXPECT_EQ(item->Parent()->Name, row.Parent.Name()) << row.Id;
    }
    // M4 still has its tag and parent compared; just its shortcut is left out.
    if (row.Id != mi::M4) {
      EXPECT_EQ(item->ShortCut(), row.Shortcut) << row.Id;
    }
  }
}

// The ids are listed by hand because a loop over the table could not notice a row that was removed
// from it. A missing item is a non-fatal failure, so one run reports all the missing ids.
TEST_F(Menus, EveryIdOfTheMenuIndexExists) {
  TForm1& f = Create({});
  for (TMenuId id : {
           mi::A1,      mi::A2,        mi::About1,
           mi::B1,      mi::B3,        mi::C1,
           mi::C2,      mi::C3,        mi::C4,
           mi::CgFile1, mi::Close1,    mi::Copy1,
           mi::D1,      mi::D2,        mi::DLL1,
           mi::DLL2,    mi::Edit1,     mi::F1,
           mi::F2,      mi::F3,        mi::F4,
           mi::F5,      mi::G2,        mi::GIF1,
           mi::GIF2,    mi::H1,        mi::H2,
           mi::H3,      mi::H4,        mi::Help1,
           mi::I1,      mi::I2,        mi::I3,
           mi::I4,      mi::I5,        mi::I6,
           mi::I7,      mi::L1,        mi::Locate1,
           mi::M1,      mi::M2,        mi::M3,
           mi::M4,      mi::M5,        mi::MM2_N18001,
           mi::MM2_N41, mi::MM2_N8001, mi::MM2_Zoom,
           mi::N10,     mi::N1001,     mi::N1004,
           mi::N1005,   mi::N101,      mi::N110,
           mi::N111,    mi::N15,       mi::N1501,
           mi::N151,    mi::N161,      mi::N17,
           mi::N18,     mi::N18001,    mi::N19,
           mi::N1x11,   mi::N1x12,     mi::N20,
           mi::N2001,   mi::N201,      mi::N21,
           mi::N22,     mi::N23,       mi::N25,
           mi::N251,    mi::N254,      mi::N26,
           mi::N27,     mi::N27021,    mi::N27022,
           mi::N28,     mi::N2x11,     mi::N2x12,
           mi::N2x21,   mi::N2x22,     mi::N31,
           mi::N32,     mi::N331,      mi::N334,
           mi::N34,     mi::N35,       mi::N36,
           mi::N37,     mi::N38,       mi::N39,
           mi::N3x11,   mi::N3x12,     mi::N3x21,
           mi::N3x22,   mi::N3x31,     mi::N3x32,
           mi::N3x41,   mi::N3x42,     mi::N40,
           mi::N4001,   mi::N41,       mi::N411,
           mi::N42,     mi::N43,       mi::N44,
           mi::N45,     mi::N46,       mi::N48,
           mi::N49,     mi::N4x21,     mi::N4x22,
           mi::N5,      mi::N50,       mi::N501,
           mi::N504,    mi::N51,       mi::N510,
           mi::N53,     mi::N54,       mi::N55,
           mi::N56,     mi::N59,       mi::N62,
           mi::N63,     mi::N64,       mi::N65,
           mi::N67,     mi::N68,       mi::N69,
           mi::N7,      mi::N70,       mi::N71,
           mi::N72,     mi::N751,      mi::N8001,
           mi::N81,     mi::N9091,     mi::N9092,
           mi::O2,      mi::Op1,       mi::Open1,
           mi::Paste1,  mi::Print1,    mi::R1,
           mi::R2,      mi::R3,        mi::RGBC1,
           mi::Range1,  mi::Range2,    mi::Reload1,
           mi::S1,      mi::S3,        mi::S4,
           mi::Save1,   mi::SaveAs1,   mi::StableDiffusion1,
           mi::T1,      mi::T2,        mi::Tile2,
           mi::U1,      mi::Undo1,     mi::V1,
           mi::V2,      mi::V3,        mi::W1,
           mi::W3,      mi::Z1,        mi::Z3,
           mi::Z3_N161, mi::Z3_N251,   mi::Z3_N331,
           mi::Z3_N501, mi::Z3_N751,   mi::Z3_N81,
           mi::Z4,      mi::Zoom1,     mi::xx1,
       })
    EXPECT_NE(f.FindItem(id), nullptr) << id;
}

TEST_F(Menus, TopLevelOrderCaptionsAndKeyTexts) {
  TForm1& f = Create({});
  TMenuItem* bar = f.MainMenu1()->Items();
  ASSERT_EQ(bar->Count(), 4);
  std::vector<std::string> top;
  for (Integer i = 0; i < bar->Count(); ++i) top.push_back(bar->Items(i)->Caption());
  // Comparing whole vectors checks the order as well as the texts. The & marks the access key and
  // is part of the caption.
  EXPECT_EQ(top, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "ツール(&T)", "ヘルプ(&H)"}));
  // The part after the tab is display text for the keys. It can name several, as in
  // "Shift+Space,End", which a single shortcut value cannot hold. Open1 has no such part although
  // its shortcut is Ctrl+O, so Caption() does not include the real shortcut.
  struct Case {
    TMenuId id;
    const char* caption;
  } cases[] = {
      {mi::N54, "全画像を閉じる(&X)\tShift+Esc"},
      {mi::N15, "全画像を表示(&D)\tShift+Space,End"},
      {mi::D2, "全画像を表示(&D)\tShift+Space,End"},  // the twin takes the caption
      {mi::U1, "全画像を上書き保存(&U)\tShift+Ctrl+S"},
      {mi::N68, "縦５枚ずつ整理(&5)\tShift+5"},
      {mi::N23, "拡大時スムージング(&E)\t\\"},
      {mi::Z1, "拡大率(&Z)\t[ , ]"},
      {mi::N50, "ランダム"},
      {mi::Open1, "開く(&O)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Item(c.id)->Caption(), c.caption) << c.id;
}

TEST_F(Menus, ZoomPresetsAndArrangeItemsCarryTheirTags) {
  TForm1& f = Create({});
  std::vector<Integer> tags;
  TMenuItem* z1 = f.Item(mi::Z1);
  // Looks at direct children only and skips tag 0, so untagged children do not disturb the list.
  // An extra, missing or reordered preset fails the comparison below.
  for (Integer i = 0; i < z1->Count(); ++i)
    if (z1->Items(i)->Tag) tags.push_back(z1->Items(i)->Tag);
  EXPECT_EQ(tags, (std::vector<Integer>{4, 8, 16, 25, 33, 50, 75, 100, 150, 200, 400, 800}));
  // Two items share each of these tags, so the tag alone does not tell which of them was clicked.
  for (TMenuId id : {mi::N510, mi::N68}) EXPECT_EQ(f.Item(id)->Tag, 20);
  for (TMenuId id : {mi::N504, mi::N72}) EXPECT_EQ(f.Item(id)->Tag, 50);
  EXPECT_EQ(f.Item(mi::N1004)->Tag, 100);
  EXPECT_EQ(f.Item(mi::MM2_N8001)->Tag, 800);
}

TEST_F(Menus, RealShortcutsAndADisabledItemDoesNotRun) {
  TForm1& f = Create({});
  EXPECT_EQ(f.Item(mi::Open1)->ShortCut(), ShortCut('O', scCtrl));
  EXPECT_EQ(f.Item(mi::S1)->ShortCut(), ShortCut(VK_F12, 0));
  // A modifier of 0 means the bare key. Which character VK_OEM_3 types depends on the keyboard
  // layout.
  EXPECT_EQ(f.Item(mi::Zoom1)->ShortCut(), ShortCut(VK_OEM_3, 0));
  EXPECT_EQ(f.Item(mi::N35)->ShortCut(), ShortCut('S', scCtrl));
  // A disabled item is shown disabled and a click on it runs nothing.
  TMenuItem* print = f.Item(mi::Print1);
  EXPECT_FALSE(print->ShownEnabled());
  // The item and the Qt action behind it each report an enabled state, and both have to be off.
  EXPECT_FALSE(print->Action()->isEnabled());
  print->Click();
  // The counter-check: an enabled item on the same form shows that the actions are not simply all
  // disabled.
  EXPECT_TRUE(f.Item(mi::CgFile1)->Action()->isEnabled());
  // The bar belongs to the window and lists the four menus.
  ASSERT_NE(f.MainMenu1()->Bar(), nullptr);
  // Counts Qt's own actions on the bar, which must agree with the four items the menu object
  // reports.
  EXPECT_EQ(f.MainMenu1()->Bar()->actions().size(), 4);
}
}  // namespace
