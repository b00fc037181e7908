/*
 * Tests how the viewer opens images: the rules that build the dialog filter, find a common folder
 * and expand dropped paths, then the same steps driven through a real form. The form tests start
 * from the Dropped fixture, which lays out two folders of small bitmaps. They create a form on one
 * file, drop files or call menu handlers, and read the result from the shared Form1, namely its
 * document, view and slideshow state. Message boxes gather in the fixture's boxes, so tests that
 * count them clear the list right before the step in question.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Dialogs.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/OpenCommands.h"

namespace {
using namespace loadtest;

// Takes a copy and orders it, so that comparisons do not depend on the order in which a folder is
// read.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(OpenRules, FilterAddsJpeAndPmdToTheFirstEntryAndAsEntriesOfTheirOwn) {
  // One extension has no dot and the other has a dot and capitals; both must come out as
  // lower-case patterns, *.bmp and *.gif.
  const std::vector<TFileFormatEntry> formats = {{"bmp", "Bitmaps", {}}, {".GIF", "GIF Image", {}}};
  EXPECT_EQ(
      BuildOpenFilter(formats),
      "すべて (*.bmp;*.gif;*.jpe;*.pmd)|*.pmd;*.jpe;*.bmp;*.gif|Bitmaps (*.bmp)|*.bmp|GIF Image (*.gif)|*.gif"
      "|JPEG イメージファイル (*.jpe)|*.jpe|ZelkorPM 編集データ (*.pmd)|*.pmd");
}

TEST(OpenRules, CommonFolderOnlyWhenEveryEntryLiesInIt) {
  struct Case {
    std::vector<std::string> list;
    // The folder is expected without a closing slash; an empty string means there is no common
    // one. A file in /a/b does not count as lying in /a.
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"/a/x.jpg"}, "/a"},
      {{"/a/x.jpg", "/a/y.png"}, "/a"},
      {{"/a/x.jpg", "/a/b/y.png"}, ""},
      {{"/a/x.jpg", "/A/y.png"}, ""},  // names compare exactly
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.list) l.Add(s);
    EXPECT_EQ(GetCommonFolder(l), c.expected) << c.list.size();
  }
}

// Folder a holds three bitmaps of 4 x 3, a text file and a subfolder with a deeper bitmap; b holds
// one of 5 x 5. The differing widths let a test tell which folder's image was loaded.
struct Dropped : ViewerFixture {
  std::string a, b, sub;
  void SetUp() override {
    ViewerFixture::SetUp();
    a = files.path() + "/a/";
    b = files.path() + "/b/";
    sub = a + "sub/";
    // The order matters: mkdir creates one level at a time, so a must exist before sub.
    for (const auto& d : {a, b, sub}) ::mkdir(d.c_str(), 0700);
    for (const char* n : {"1.bmp", "2.bmp", "3.bmp"}) WriteBmp(a + n, 4, 3);
    zktest::WriteFile(a + "notes.txt", "x");
    WriteBmp(sub + "deep.bmp", 4, 3);
    WriteBmp(b + "9.bmp", 5, 5);
  }
  // The filter handed to GetDroppedFiles. It compares the extension in capitals, so notes.txt is
  // refused.
  static bool Image(const std::string& p) { return UpperCase(ExtractExtensionW(p)) == ".BMP"; }
};

TEST_F(Dropped, ListsFolderFilesAndWidensASingleFile) {
  // Files as they are; a folder gives its own files, not those below it.
  EXPECT_EQ(Sorted(GetDroppedFiles({a + "1.bmp", a + "notes.txt", b + "9.bmp"}, Image)->Items()),
            Sorted({a + "1.bmp", b + "9.bmp"}));
  // Three names remain of the folder: notes.txt fails the filter and deep.bmp lies one level down.
  EXPECT_EQ(Sorted(GetDroppedFiles({a}, Image)->Items()), Sorted({a + "1.bmp", a + "2.bmp", a + "3.bmp"}));
  EXPECT_EQ(Sorted(GetDroppedFiles({files.path() + "/a"}, Image)->Items()).size(), 3u);
  // One file: its whole folder.
  EXPECT_EQ(Sorted(GetDroppedFiles({a + "2.bmp"}, Image)->Items()),
            Sorted({a + "1.bmp", a + "2.bmp", a + "3.bmp"}));
  // A long name is kept whole.
  const std::string longName = b + std::string(250, 'n') + ".bmp";
  // The name is 254 bytes long, just under the 255 that common Linux file systems allow.
  WriteBmp(longName, 2, 2);
  EXPECT_EQ(Sorted(GetDroppedFiles({longName, a + "1.bmp"}, Image)->Items()),
            Sorted({longName, a + "1.bmp"}));
  // A single file the filter refuses is not widened to its folder, although that folder holds
  // three images.
  EXPECT_TRUE(GetDroppedFiles({a + "notes.txt"}, Image)->Items().empty());
}

TEST_F(Dropped, ThreeFilesOpenTheFirstAndKeepItsFolderList) {
  TForm1& f = Create({b + "9.bmp"});
  f.FilesDropped({a + "2.bmp", a + "1.bmp", a + "3.bmp"});
  EXPECT_EQ(Form1->Document().CurrentName, a + "2.bmp");
  EXPECT_EQ(Form1->Document().SaveName, a + "2.bmp");
  // Width 4 shows that the dropped bitmap was really loaded, since the one opened at the start is
  // 5 wide.
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 4);
  EXPECT_EQ(Form1->Document().FolderList->Count(), 3);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Dropped, DuringASlideshowTheDropBecomesItsList) {
  TForm1& f = Create({b + "9.bmp"});
  f.SlideRandomSeed = 1;
  f.S1Click(nullptr);
  ASSERT_TRUE(Form1->Slideshow().Running);
  Form1->Slideshow().State.TimerState = 9;
  f.FilesDropped({a + "1.bmp", a + "2.bmp", a + "3.bmp"});
  // In a slideshow the current name holds the folder of the list, not a file, and has no closing
  // slash.
  EXPECT_EQ(Form1->Document().CurrentName, files.path() + "/a");
  EXPECT_EQ(Sorted(Form1->Document().FolderList->Items()), Sorted({a + "1.bmp", a + "2.bmp", a + "3.bmp"}));
  EXPECT_TRUE(Form1->Slideshow().State.DroppedList);
  EXPECT_EQ(Form1->Slideshow().State.TimerState, 0);  // a paused show goes on
  EXPECT_EQ(f.Timer2()->Interval(), 10u);
  // The slideshow menu names the dropped list's folder as it stands, not the folder above it.
  auto folderLine = [&] {
    f.BuildViewerMenu();
    const std::string c = f.Item(mi::N25)->Caption();
    // Keeps the part before " (". If that is missing, find gives npos and substr returns the whole
    // caption.
    return c.substr(0, c.find(" ("));
  };
  EXPECT_EQ(folderLine(), "[" + files.path() + "/a]");

  // The two files share no folder, so a fixed label stands in for the path in both the name and
  // the menu.
  f.FilesDropped({a + "1.bmp", b + "9.bmp"});
  EXPECT_EQ(Form1->Document().CurrentName, "複数フォルダ");
  EXPECT_EQ(Form1->Document().FolderList->Count(), 2);
  EXPECT_EQ(folderLine(), "[複数フォルダ]");
  f.FilesDropped({b + "9.bmp"});  // one file: its folder
  EXPECT_EQ(Form1->Document().CurrentName, files.path() + "/b");

  // A show started afresh from a file lists that file's folder again.
  Form1->Slideshow().Running = false;
  Form1->Document().CurrentName = a + "1.bmp";
  f.S1Click(nullptr);
  EXPECT_FALSE(Form1->Slideshow().State.DroppedList);
  EXPECT_EQ(folderLine(), "[" + files.path() + "/a]");
}

TEST_F(Dropped, TheFileThisWindowDragsOutKeepsNameAndList) {
  TForm1& f = Create({b + "9.bmp"});
  // Set by hand to stand for a drag begun in this window. The drop that matches it clears it
  // again.
  Form1->Document().DragOutName = a + "1.bmp";
  f.FilesDropped({a + "1.bmp"});
  EXPECT_EQ(Form1->Document().CurrentName, b + "9.bmp");
  EXPECT_EQ(Form1->Document().FolderList->Count(), 1);
  EXPECT_TRUE(Form1->Document().DragOutName.empty());
  // A file that cannot be opened changes nothing and says so.
  boxes.clear();
  f.FilesDropped({a + "notes.txt"});
  EXPECT_EQ(Form1->Document().CurrentName, b + "9.bmp");
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Dropped, OpenDialogOpensTheChosenFileWithTheFilter) {
  TForm1& f = Create({b + "9.bmp"});
  std::string filter, dir;
  // The hook plays the user: it notes what the dialog was given, picks a file and returns true for
  // OK.
  TOpenDialogHook old = SetOpenDialogHook([&](TOpenDialog& d) {
    filter = d.Filter;
    dir = d.InitialDir;
    d.FileName = a + "3.bmp";
    return true;
  });
  f.Item(mi::Open1)->Click();
  // The hook refers to local variables, so the former one must be back before this test returns.
  SetOpenDialogHook(old);
  EXPECT_EQ(dir, b);
  EXPECT_NE(filter.find("|JPEG イメージファイル (*.jpe)|*.jpe|ZelkorPM 編集データ (*.pmd)|*.pmd"),
            std::string::npos);
  EXPECT_EQ(Form1->Document().CurrentName, a + "3.bmp");
  EXPECT_EQ(Form1->Document().FolderList->Count(), 3);
}

TEST_F(Dropped, ReloadOfAVanishedFileSaysSo) {
  TForm1& f = Create({b + "9.bmp"});
  boxes.clear();
  DeleteFile(b + "9.bmp");
  f.Reload1Click(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "読込みファイルが存在しません。");
}

TEST_F(Dropped, ReloadChoosesTheFirstZoomAgain) {
  TForm1& f = Create({b + "9.bmp"});
  f.StepZoom(1);
  ASSERT_EQ(Form1->View().ZoomPercent, 101);
  // The file is rewritten with the value 77, so finding it in the first row proves that the reload
  // read the disk again.
  WriteBmp(b + "9.bmp", 5, 5, 77);
  f.Item(mi::Reload1)->Click();
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
  EXPECT_EQ(Form1->Document().WorkBitmap->ScanLine(0)[2], 77);
}

TEST_F(Dropped, UndoOfAClipboardImageReturnsToThePastedOne) {
  TForm1& f = Create({b + "9.bmp"});
  auto pasted = Pattern(6, 4, 9);
  // Imitates a paste by filling the work bitmap directly; pasted stays unchanged as the reference
  // for the comparison after the undo.
  Form1->Document().WorkBitmap->Assign(pasted.get());
  Form1->Document().CurrentName = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ";
  f.ResetViewAfterLoad();
  f.RGBC1Click(nullptr);
  ASSERT_TRUE(f.StatusBar1()->Visible());
  f.H1Click(nullptr);
  // Without a real change here, the check after the undo would pass even if the undo did nothing.
  ASSERT_FALSE(SamePixels(*Form1->Document().WorkBitmap, *pasted));
  f.Item(mi::Undo1)->Click();
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *pasted));
  // The undo also ends the colour picking that RGBC1Click began: the bar is hidden, the item
  // unchecked and the hint text restored.
  EXPECT_FALSE(f.StatusBar1()->Visible());
  EXPECT_FALSE(f.Item(mi::RGBC1)->Checked());
  EXPECT_EQ(f.StatusBar1()->SimpleText(), "RGB値取得：画像をｸﾘｯｸして下さい。");
}

TEST_F(Dropped, GifAnimationStartsStopsAndDisablesTheEditingItems) {
  const std::string gif = files.file("anim.gif");
  zktest::WriteFile(gif, GifBytes(3));
  TForm1& f = Create({gif});
  // GifStartMode 1 (the default) starts it with the window; a reload under 0 ends it.
  EXPECT_TRUE(f.GifAnimationShows());
  WriteIniInteger("Zelkor", "GifStartMode", 0);
  f.Reload1Click(nullptr);
  // These items must be disabled while the animation shows; two of them are checked again after it
  // stops.
  static TMenuId kEleven[] = {mi::I1, mi::R1,      mi::DLL1,  mi::DLL2, mi::B1,   mi::Print1,
                              mi::W3, mi::SaveAs1, mi::Save1, mi::N64,  mi::Zoom1};
  EXPECT_FALSE(f.GifAnimationShows());
  EXPECT_EQ(f.Item(mi::GIF1)->Caption(), "GIFアニメ開始(&A)");
  f.Item(mi::GIF1)->Click();
  EXPECT_TRUE(f.GifAnimationShows());
  EXPECT_EQ(f.Item(mi::GIF1)->Caption(), "GIFアニメ終了(&A)");
  for (TMenuId id : kEleven) EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  EXPECT_EQ(f.Image1()->Width(), 1);
  f.Item(mi::GIF1)->Click();
  EXPECT_FALSE(f.GifAnimationShows());
  EXPECT_EQ(f.Item(mi::GIF1)->Caption(), "GIFアニメ開始(&A)");
  EXPECT_TRUE(f.Item(mi::SaveAs1)->Enabled());
  EXPECT_TRUE(f.Item(mi::Zoom1)->Enabled());
  // The animation starts by itself with GifStartMode 1, but not on the reload that ends it.
  WriteIniInteger("Zelkor", "GifStartMode", 1);
  f.Reload1Click(nullptr);
  EXPECT_TRUE(f.GifAnimationShows());
  // The menu command ends the animation even though GifStartMode is still 1.
  f.GIF1Click(nullptr);
  EXPECT_FALSE(f.GifAnimationShows());
}
}  // namespace
