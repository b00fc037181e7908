/*
 * Runs the viewer's start-up and shutdown against private folders and checks what they leave
 * behind. Each test prepares files, settings or a viewer count first, since Create reads them, and
 * then looks at the form, the recorded boxes and started viewers, and the disk. Several tests also
 * call Destroy, because closing the last viewer cleans the work folder again. The link tests make
 * sure that cleaning removes links and not what they point at.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/JpegImage.h"
#include "tests/viewer/viewer_fixture.h"

namespace {
using Startup = ViewerFixture;

// Writes a real 4 x 4 JPEG, for tests where the loader has to succeed.
void WriteSmallJpeg(const std::string& path) {
  TBitmap b(4, 4, pf24bit);
  auto bytes = EncodeJpegBgr(b, 90);
  zktest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST_F(Startup, WithoutArgumentsShowsNoImageAndPreparesTheFolders) {
  TForm1& f = Create({});
  EXPECT_FALSE(f.ClosedDuringCreate());
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(f.Caption(), "Zelkor Panomorph");
  EXPECT_TRUE(Form1->Document().NoImage);
  EXPECT_TRUE(Form1->Document().NeedsNewName);
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
  // The handle is the process id with bit 0x40000000 set: process 4242 gives 1073741824 + 4242 =
  // 1073746066.
  EXPECT_EQ(f.Handle(), static_cast<Integer>(::getpid()) | 0x40000000);
  EXPECT_TRUE(DirectoryExists(Work()));
  EXPECT_TRUE(DirectoryExists(Work() + "Temp"));
  EXPECT_FALSE(DirectoryExists(Work() + "Cache"));
  for (TMenuId id :
       {mi::S1,  mi::N49, mi::Reload1, mi::N5,    mi::N67,     mi::F1,     mi::F2,      mi::N55, mi::N56,
        mi::N19, mi::N20, mi::GIF1,    mi::RGBC1, mi::Locate1, mi::Range1, mi::SaveAs1, mi::I2,  mi::Undo1,
        mi::R1,  mi::Z1,  mi::DLL1,    mi::DLL2,  mi::B1,      mi::Copy1,  mi::I1})
    EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  for (TMenuId id : {mi::Range2, mi::I5, mi::GIF1, mi::GIF2, mi::N65, mi::V3})
    EXPECT_FALSE(f.Item(id)->Visible()) << id;
  EXPECT_TRUE(f.Item(mi::N23)->Checked());  // "CgExtendMode" defaults to 1
  EXPECT_EQ(f.Item(mi::M4)->ShortCut(), ShortCut(VK_PAUSE, 0));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(spawned.empty());
}

TEST_F(Startup, FurtherFilesGetViewersOfTheirOwnBeforeTheFirstOpens) {
  // Quotes, a dollar sign, blanks and backticks must reach the new viewer unchanged, as one
  // argument each; passed through a shell they would be altered.
  std::vector<std::string> names = {"first one.jpg", "q\"uote$HOME.jpg", "日本語 'x'.png", "`rm -rf`;.bmp"};
  std::vector<std::string> paths;
  for (const auto& n : names) {
    paths.push_back(files.file(n));
    zktest::WriteFile(paths.back(), "x");
  }
  WriteSmallJpeg(paths[0]);  // the one this viewer opens
  // The order becomes first, missing file, folder, empty string and then the other three, so the
  // entries to skip lie between valid ones.
  std::vector<std::string> args = paths;
  args.insert(args.begin() + 1, files.file("missing.jpg"));  // skipped
  args.insert(args.begin() + 2, files.path());               // a folder is no file
  args.insert(args.begin() + 3, "");
  TForm1& f = Create(args);
  ASSERT_EQ(spawned.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(spawned[i], (std::vector<std::string>{Folders().ProgramFolder + "Zelkor", paths[i + 1]}));
  // One pause of 300 for each viewer started, none for the skipped names.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{300, 300, 300}));
  EXPECT_EQ(Form1->Document().CurrentName, paths[0]);
  EXPECT_FALSE(Form1->Document().NoImage);
  EXPECT_FALSE(f.ClosedDuringCreate());
}

TEST_F(Startup, BareNamesFromATerminalBrowseTheirFolder) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) WriteSmallJpeg(files.file(n));
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(files.path().c_str()), 0);
  Create({"b.jpg", "./c.jpg"});
  // Restored right after Create, before a failing assertion can leave the test and keep later
  // tests in this folder.
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_EQ(spawned.size(), 1u);
  // Both spellings end up as full paths, with the leading ./ gone.
  EXPECT_EQ(spawned[0][1], files.file("c.jpg"));
  EXPECT_EQ(Form1->Document().CurrentName, files.file("b.jpg"));
  ASSERT_TRUE(Form1->Document().FolderList);
  EXPECT_EQ(Form1->Document().FolderList->Items(),
            (std::vector<std::string>{files.file("a.jpg"), files.file("b.jpg"), files.file("c.jpg")}));
}

TEST_F(Startup, OnlyMissingFilesOrAFolderShowTheLoadersErrorAndClose) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{files.file("nope.jpg")}, std::vector<std::string>{files.path()}}) {
    boxes.clear();
    TForm1& f = Create(args);
    EXPECT_TRUE(f.ClosedDuringCreate());
    EXPECT_FALSE(f.Visible());
    ASSERT_EQ(boxes.size(), 1u);
    // The text names only the last part of the path, for a folder as well.
    EXPECT_EQ(boxes[0].Text, ExtractFileName(args[0]) + "は開けません。");
    Destroy();
  }
}

TEST_F(Startup, PrintManagerEditDataIsDeletedOnlyWhenItIsARegularFile) {
  std::string pmd = files.file("ZelkorPmdTemp0001.pmd");
  zktest::WriteFile(pmd, "doc");
  TForm1& f = Create({pmd});
  EXPECT_EQ(Form1->Document().CurrentName, "ZelkorPM 編集データ");
  // Edit data that could not be read (an error box) stays for another try.
  EXPECT_EQ(PathEntryExists(pmd), !boxes.empty());
  EXPECT_FALSE(f.Item(mi::C1)->Enabled());
  Destroy();

  // A link with that name goes nowhere: neither the link nor what it points at is removed.
  std::string target = files.file("precious.pmd");
  // The link's name has the same beginning as the edit data above, so only its being a link can
  // spare it.
  zktest::WriteFile(target, "keep");
  std::string link = files.file("ZelkorPmdTempLink.pmd");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  Create({link});
  EXPECT_TRUE(IsSymbolicLink(link));
  EXPECT_EQ(zktest::ReadFile(target), "keep");
}

TEST_F(Startup, TheDuplicateImageFileOpensAsTheClipboardImage) {
  ForceDirectories(Work());
  std::string dup = Work() + "ZelkorClipTemp.bmp";
  zktest::WriteFile(dup, "x");
  // With a count of 1 this viewer would be the first and would empty the work folder, the
  // duplicate included, before opening it.
  SetViewerCountSource([] { return 2; });  // the viewer that made the duplicate still runs
  TForm1& f = Create({dup});
  EXPECT_EQ(Form1->Document().CurrentName, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ");
  for (TMenuId id : {mi::Reload1, mi::F1, mi::F2, mi::N55, mi::N56, mi::N5, mi::S1, mi::N49})
    EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  EXPECT_FALSE(PathEntryExists(dup));  // removed by the clean-up at the end of start-up
}

TEST_F(Startup, WithOtherViewersOrAFailedCountTheSharedStateStays) {
  // 2 stands for another running viewer and 0 for a failed count; both must keep the shared files
  // and the lock.
  for (Integer count : {2, 0}) {
    std::string settings = env.configHome() + "/Zelkor/";
    ForceDirectories(Work());
    zktest::WriteFile(Work() + "other.bmp", "in use");
    zktest::WriteFile(settings + "Zelkor.ini", "[Zelkor]\r\nWheelRotationLock=1\r\n");
    SetViewerCountSource([count] { return count; });
    Create({});
    // Closing is part of the test, since a last viewer would clean up here.
    Destroy();
    EXPECT_EQ(zktest::ReadFile(Work() + "other.bmp"), "in use") << count;
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(TIniFile(settings + "Zelkor.ini").ReadInteger("Zelkor", "WheelRotationLock", -1), 1) << count;
  }
}

TEST_F(Startup, StartupSettingsAreCorrectedAndTheWheelLockCleared) {
  std::string settings = env.configHome() + "/Zelkor/";
  ForceDirectories(settings);
  zktest::WriteFile(settings + "Zelkor.ini",
                    "[Zelkor]\r\nWheelRotationLock=1\r\nWindowCursorMove=0\r\nWindowCursorMoveShift=900\r\n"
                    "CgExtendMode=0\r\nBtnMode=-1\r\nBtnZoom=50\r\n");
  TForm1& f = Create({});
  // Opened after Create, so it reads what start-up wrote back.
  TIniFile ini(settings + "Zelkor.ini");
  EXPECT_EQ(ini.ReadInteger("Zelkor", "WheelRotationLock", -1), 0);  // the first viewer clears it
  EXPECT_EQ(ini.ReadInteger("Zelkor", "WindowCursorMove", -1), 1);
  // 900 is cut to the upper limit of 500; the Side value below was not in the file and is written
  // with its default of 40.
  EXPECT_EQ(ini.ReadInteger("Zelkor", "WindowCursorMoveShift", -1), 500);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "WindowCursorMoveSide", -1), 40);
  EXPECT_FALSE(f.Item(mi::N23)->Checked());
  EXPECT_EQ(Form1->Chrome().BtnMode, 1);
  EXPECT_EQ(Form1->Chrome().PanelSystemHeight, 17);  // Trunc(0.5 x 34)
  EXPECT_EQ(Form1->Chrome().PanelSystemWidth, 51);
}

TEST_F(Startup, FirstAndLastViewerEmptyTheWorkFolderWithoutFollowingLinks) {
  ForceDirectories(Work() + "Clipboard/1");
  zktest::WriteFile(Work() + "stale.bmp", "old");
  std::string outside = files.file("outside");
  ForceDirectories(outside);
  zktest::WriteFile(outside + "/keep.txt", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (Work() + "link").c_str()), 0);
  // The first viewer empties the folder at start: the old file and the link go, and Temp is made
  // anew.
  Create({});
  EXPECT_FALSE(PathEntryExists(Work() + "stale.bmp"));
  EXPECT_FALSE(PathEntryExists(Work() + "link"));
  EXPECT_TRUE(DirectoryExists(Work() + "Temp"));
  // A second link, laid after start-up, tests the cleaning at the end by itself.
  ASSERT_EQ(::symlink(outside.c_str(), (Work() + "link2").c_str()), 0);
  Destroy();
  // The last viewer removes the folder itself, not just its contents.
  EXPECT_FALSE(PathEntryExists(Work()));
  EXPECT_EQ(zktest::ReadFile(outside + "/keep.txt"), "keep");
}

TEST_F(Startup, CleanWorkFoldersWithOneRegisteredWindow) {
  Create({});
  ForceDirectories(Work() + "Clipboard/7");
  ForceDirectories(Work() + "Gif");
  ForceDirectories(Work() + "Icon/7");
  zktest::WriteFile(Work() + "ZelkorClipTemp.bmp", "x");
  // One window handle per line: 1073741825 is 0x40000000 + 1. Two lines mean another window may
  // still use the shared folders.
  zktest::WriteFile(Work() + "ZelkorList.dat", "1073741825\r\n1073741826\r\n");
  CleanWorkFolders("");
  EXPECT_FALSE(PathEntryExists(Work() + "ZelkorClipTemp.bmp"));
  EXPECT_TRUE(DirectoryExists(Work() + "Gif"));  // two windows registered: shared folders stay
  zktest::WriteFile(Work() + "ZelkorList.dat", "1073741825\r\n");
  // With one window left the shared folders go, but the .ico argument keeps Icon; the call with a
  // .jpg then removes that too.
  CleanWorkFolders("/x/a.ico");
  EXPECT_FALSE(DirectoryExists(Work() + "Gif"));
  EXPECT_FALSE(DirectoryExists(Work() + "Clipboard"));
  EXPECT_TRUE(DirectoryExists(Work() + "Icon"));  // an icon is shown
  CleanWorkFolders("/x/a.jpg");
  EXPECT_FALSE(DirectoryExists(Work() + "Icon"));
}
}  // namespace
