// The viewer's side of the list windows against the fake tools library: what the library finds when it
// is called, and what the viewer does with the choice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QKeyEvent>

#include "common/PathSetting.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StringList.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Timers.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/commands/ListHandOver.h"
#include "viewer/document/Loading.h"
#include "viewer/multiviewer/MultiViewer.h"

namespace {
using namespace loadtest;

// Each test sets ZK_FAKE_* variables, calls OpenListWindow and then looks at four traces: the call
// log, the snapshot taken during the call, the live settings file and the recorded message boxes.
// The library is loaded into this process, so the environment is the only channel to it.
struct ListHandOver : ViewerFixture {
  TForm1* f = nullptr;
  zktest::TempDir program, snapshot;
  // Uses files of the base fixture, which is constructed before this member.
  std::string log = files.file("calls.log");
  std::string settings;

  void SetUp() override {
    ViewerFixture::SetUp();
    f = &Create({});
    // Only ProgramFolder is changed below, so this path stays the one the viewer writes to and the
    // fake edits.
    settings = Folders().SettingsFile;
    // symlink fails when the name already exists, so both names are cleared first.
    for (const char* name : {tl3::kLibraryFile, tl4::kLibraryFile}) DeleteFile(program.file(name));
    ASSERT_EQ(::symlink(ZK_FAKE_TOOLS, program.file(tl3::kLibraryFile).c_str()), 0);
    ASSERT_EQ(::symlink((zktest::BinDir() + "/" + tl4::kLibraryFile).c_str(),
                        program.file(tl4::kLibraryFile).c_str()),
              0);
    // Works on a copy of the folders and puts it back whole. The trailing slash matters because
    // names are appended directly, as in the "/Zelkor" argument the first list test expects.
    TZelkorFolders folders = Folders();
    folders.ProgramFolder = program.path() + "/";
    SetFolders(folders);
    ::setenv("ZK_FAKE_LOG", log.c_str(), 1);
    ::setenv("ZK_FAKE_SETTINGS", settings.c_str(), 1);
    ::setenv("ZK_FAKE_SNAPSHOT_DIR", snapshot.path().c_str(), 1);
    // The fake silently skips an entry it cannot copy, so a copy from an earlier call stays in the
    // snapshot folder. The last entry is a folder and arrives as a listing named after its last
    // path part, the instance number.
    const std::string work = Folders().WorkFolder;
    const std::string snap = settings + "|" + work + zk::kSlideShowFile + "|" + work +
                             zk::kSlideShowTypeFile + "|" + work + zk::kSlideShowHistoryNumberFile + "|" +
                             work + zk::kSlideShowHistoryJoinNameFile + "|" +
                             zk::ClipboardHandOverFolder(work, InstanceNumber());
    ::setenv("ZK_FAKE_SNAPSHOT", snap.c_str(), 1);
  }
  // The environment belongs to the whole process, so a variable left set would steer the next
  // test's calls.
  void TearDown() override {
    for (const char* k : {"ZK_FAKE_LOG", "ZK_FAKE_RESULT", "ZK_FAKE_SETTINGS", "ZK_FAKE_SNAPSHOT",
                          "ZK_FAKE_SNAPSHOT_DIR", "ZK_FAKE_CHOICE", "ZK_FAKE_REMOVE"})
      ::unsetenv(k);
    // The clipboard test's links capture its local variables by reference, and those are gone by
    // now.
    SetViewerLinks({});
    ViewerFixture::TearDown();
  }
  // Shows a picture file as the current image.
  std::string Show(const std::string& name, Integer w = 4, Integer h = 3) {
    // The checks here are EXPECTs because ASSERT needs a function returning void. CurrentName is
    // set by hand after opening, and the folder list is refreshed after that.
    const std::string p = files.file(name);
    WriteBmp(p, w, h);
    EXPECT_TRUE(f->OpenImage(p));
    Form1->Document().CurrentName = p;
    f->RefreshFolderList();
    return p;
  }
  // A key of the settings file as the library saw it during the call.
  std::string SeenKey(const char* key) const {
    // The fake takes the snapshot before it writes its choice, so this shows the viewer's own
    // values. "<missing>" tells an absent key from an empty one.
    return TIniFile(snapshot.file("Zelkor.ini")).ReadString(zk::kSection, key, "<missing>");
  }
  // Reads the live file, so after a call it shows what the viewer left behind.
  std::string Key(const char* key) const {
    return TIniFile(settings).ReadString(zk::kSection, key, "<missing>");
  }
  // The fake appends, so calls add up over a test. Tests that care about one call empty the log
  // first or compare only the beginning with rfind(text, 0).
  std::string Calls() const { return zktest::ReadFile(log); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.Text);
    return t;
  }
};

// With mode 0, setting 0 gives 5 and a nonzero setting gives 4, and Shift swaps the two: setting 7
// with Shift is back at 5. A mode of 4 or 5 is returned as it is, whatever the setting and Shift
// say.
TEST(ListHandOverRules, ModeZeroFollowsTheSettingAndShift) {
  struct Case {
    Integer mode, setting;
    bool shift;
    Integer result;
  } cases[] = {{0, 0, false, 5}, {0, 0, true, 4}, {0, 1, false, 4},
               {0, 7, true, 5},  {4, 0, true, 4}, {5, 1, false, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(ResolveListMode(c.mode, c.setting, c.shift), c.result)
        << c.mode << " " << c.setting << " " << c.shift;
  // The entry with a line break becomes an empty line instead of being dropped or split in two, so
  // "d" keeps index 2 and still matches the parallel history files.
  EXPECT_EQ(HistoryLinesSafe({"a", "b\r\nc", "d"}), (std::vector<std::string>{"a", "", "d"}));
}

TEST_F(ListHandOver, TheFileListStartsAtTheShownFileAndOpensTheChoiceHere) {
  const std::string a = Show("a.bmp", 4, 3);
  const std::string b = files.file("b.bmp");
  WriteBmp(b, 4, 3);
  Form1->View().ZoomPercent = 200;
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + b + ";FileChangeOpenType=1").c_str(), 1);
  f->OpenListWindow(kListModeFileList);
  // Comparing the whole log also proves there was exactly one call. The final 0 says that no file
  // exists under the argument, which is a base path without an extension.
  EXPECT_EQ(Calls(), "CgFileList\t" + program.path() + "/Zelkor\t0\n");
  EXPECT_EQ(SeenKey("DllFileName"), a);
  EXPECT_EQ(SeenKey("ZelkorNo"), std::to_string(InstanceNumber()));
  EXPECT_EQ(SeenKey("CopyOpen"), "1");
  EXPECT_EQ(SeenKey("CopyOpenOldWidth"), "4");
  EXPECT_EQ(SeenKey("CopyOpenOldZoomMode"), "100");
  EXPECT_EQ(SeenKey("DllSlideShowHistory"), "0");
  EXPECT_EQ(SeenKey("ClipboardFileList"), "0");
  EXPECT_EQ(Form1->Document().CurrentName, b);
  EXPECT_EQ(Form1->View().ZoomPercent, 200);  // the same size keeps the zoom
  // The choice is taken out of the settings once it has been used, so it does not outlive the list
  // that made it.
  EXPECT_EQ(Key("DllFileName"), "<missing>");
  EXPECT_EQ(Key("FileChangeOpenType"), "<missing>");
  EXPECT_FALSE(f->ListWindowOpen());
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(DirectoryExists(zk::IconCacheFolder(Folders().WorkFolder, InstanceNumber())));
}

TEST_F(ListHandOver, TheSlashKeyOpensTheListItsOwnShiftChose) {
  Show("a.bmp");
  // The key comes late (the viewer was busy): Shift is up by now, but the key came with it.
  SetKeyHeldSource([](Word) { return false; });
  struct Case {
    Qt::KeyboardModifiers modifiers;
    const char* call;
  } cases[] = {{Qt::ShiftModifier, "CgFileList\t"}, {Qt::NoModifier, "FileChange\t"}};
  for (const Case& c : cases) {
    // Without this the second round would still find the first round's call at the start of the
    // log.
    zktest::WriteFile(log, "");
    QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, c.modifiers);
    // sendEvent delivers before it returns, so the call is already logged on the next line.
    QCoreApplication::sendEvent(f->Widget(), &slash);
    EXPECT_EQ(Calls().rfind(c.call, 0), 0u) << Calls();
  }
  // Nor does a Shift held after the key count for it.
  SetKeyHeldSource([](Word vk) { return vk == VK_SHIFT; });
  zktest::WriteFile(log, "");
  QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier);
  QCoreApplication::sendEvent(f->Widget(), &slash);
  EXPECT_EQ(Calls().rfind("FileChange\t", 0), 0u) << Calls();
  // TearDown does not reset the key source, so the test does. The checks above are EXPECTs, which
  // let a failing test still get here.
  SetKeyHeldSource(nullptr);
}

TEST_F(ListHandOver, ChoicesForANewViewerAndOfAVanishedFile) {
  const std::string a = Show("a.bmp");
  const std::string b = files.file("b.bmp");
  WriteBmp(b, 4, 3);
  // Open in a new viewer: this one keeps its image.
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + b + ";FileChangeOpenType=2").c_str(), 1);
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(Calls().rfind("FileChange\t", 0), 0u);
  // An ASSERT, because the next line indexes the entry.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].back(), b);
  EXPECT_EQ(Form1->Document().CurrentName, a);
  // A chosen file that is gone opens nothing; cancel (-1) applies nothing either.
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + files.file("gone.bmp") + ";FileChangeOpenType=1").c_str(), 1);
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(Form1->Document().CurrentName, a);
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + b + ";FileChangeOpenType=1").c_str(), 1);
  ::setenv("ZK_FAKE_RESULT", "-1", 1);
  // The fake still writes b.bmp with open type 1 into the settings; only the return value -1 says
  // cancel, so the viewer has to heed it before the keys.
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(Form1->Document().CurrentName, a);
  EXPECT_TRUE(boxes.empty());
}

// A name with a line break cannot stand in a settings value as it is: it goes over encoded, both ways,
// and the choice opens. A choice that did not come over says so.
TEST_F(ListHandOver, NamesWithLineBreaksGoOverBothWays) {
  const std::string a = Show("one\nline.bmp");
  // The fake writes its pairs as raw lines, so the plain name would be cut at the break. The test
  // therefore encodes it as the viewer does and decodes what the viewer sent.
  const std::string b = files.file("two\r\nlines.bmp");
  WriteBmp(b, 4, 3);
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + PathSettingValue(b) + ";FileChangeOpenType=1").c_str(), 1);
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(PathFromSettingValue(SeenKey("DllFileName")), a);
  EXPECT_EQ(Form1->Document().CurrentName, b);
  EXPECT_TRUE(boxes.empty());
  ::setenv("ZK_FAKE_CHOICE", "DllFileName=;FileChangeOpenType=1", 1);
  // An empty name together with an open type brings the message and leaves the image alone,
  // whereas a named file that has vanished is passed over silently.
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(Form1->Document().CurrentName, b);
  EXPECT_EQ(Texts(), std::vector<std::string>{"読込みファイルが存在しません。"});
}

TEST_F(ListHandOver, TheShownFileDeletedFromTheListClosesTheWindow) {
  const std::string a = Show("a.bmp");
  ::setenv("ZK_FAKE_REMOVE", a.c_str(), 1);
  // The file is still there when the call starts and gone when it returns, so the viewer has to
  // check again afterwards.
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"このファイルは削除されています。\r\nウィンドウを閉じます。"}));
  EXPECT_FALSE(f->ListWindowOpen());
}

TEST_F(ListHandOver, AMissingSourceCallsNothingAndTheTitleScreenOpensNoList) {
  const std::string a = Show("a.bmp");
  DeleteFile(a);
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"読込みファイルが存在しません。"}));
  EXPECT_EQ(Calls().find("CgFileList"), std::string::npos);
  // Lets the last box check cover the title screen alone.
  boxes.clear();
  Form1->Document().CurrentName.clear();
  f->Item(mi::N20)->SetEnabled(false);
  f->OpenListWindow(0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(f->ListWindowOpen());
}

TEST_F(ListHandOver, DuringASlideshowTheListGetsTheHistoryFromTheNewestImageAndTheShowResumes) {
  Show("a.bmp", 40, 30);
  Form1->Slideshow().Running = true;
  // The three lists run in parallel: entry i of each describes the same image. The log has its own
  // length.
  Form1->Slideshow().State.HistoryPaths = {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"};
  Form1->Slideshow().State.HistoryLayouts = {2, 2, 1};
  Form1->Slideshow().State.HistoryFrames = {0, 0, 1};
  Form1->Slideshow().State.Log = {"log 0", "log 1"};
  // 7000 is far from the 10 expected after the list, so the check shows that the interval was
  // really changed.
  f->Timer2()->SetInterval(7000);
  f->Timer2()->SetEnabled(true);
  ::setenv("ZK_FAKE_RESULT", "-1", 1);
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(zktest::ReadFile(snapshot.file(zk::kSlideShowFile)), "/p/1.jpg\r\n/p/2.jpg\r\n/p/3.jpg\r\n");
  EXPECT_EQ(zktest::ReadFile(snapshot.file(zk::kSlideShowTypeFile)), "2\r\n2\r\n1\r\n");
  EXPECT_EQ(zktest::ReadFile(snapshot.file(zk::kSlideShowHistoryNumberFile)), "0\r\n0\r\n1\r\n");
  EXPECT_EQ(zktest::ReadFile(snapshot.file(zk::kSlideShowHistoryJoinNameFile)), "log 0\r\nlog 1\r\n");
  EXPECT_EQ(SeenKey("DllSlideShowHistory"), "1");
  // The start name is the last history entry. The test creates no such file, so a history path is
  // handed over without the existence check a normal image gets.
  EXPECT_EQ(SeenKey("DllFileName"), "/p/3.jpg");
  EXPECT_EQ(SeenKey("DllSlideShowHistoryW"), std::to_string(Form1->Document().WorkBitmap->Width()));
  // Resumed with the next frame at once.
  EXPECT_TRUE(f->Timer2()->Enabled());
  EXPECT_EQ(f->Timer2()->Interval(), 10u);
  EXPECT_TRUE(Form1->Slideshow().Running);
  EXPECT_TRUE(boxes.empty());

  // Choosing to open here ends the show and shows the file.
  const std::string b = files.file("b.bmp");
  WriteBmp(b, 4, 3);
  ::unsetenv("ZK_FAKE_RESULT");
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + b + ";FileChangeOpenType=1").c_str(), 1);
  // The return value was unset above because -1 would have thrown this choice away.
  f->OpenListWindow(kListModeFileList);
  EXPECT_FALSE(Form1->Slideshow().Running);
  EXPECT_FALSE(f->Timer2()->Enabled());
  EXPECT_EQ(Form1->Document().CurrentName, b);
}

TEST_F(ListHandOver, AClipboardImageIsHandedOverAndAnotherViewersChoiceIsBroughtForward) {
  Show("a.bmp");
  Form1->Document().CurrentName = zk::kClipboardName;
  Form1->Commands().ClipboardStamp = "20260101_1200_00_000";
  const std::string folder = zk::ClipboardHandOverFolder(Folders().WorkFolder, InstanceNumber());
  // Another viewer's pair, as its vcCollectClipboard receiver writes it.
  std::vector<std::pair<Integer, TCopyData>> sent;
  // The first link answers vcCollectClipboard within the send itself, so the other viewer's pair
  // is in the folder before the library is called. Its FormHandle is the number also put in the
  // window list.
  SetViewerLinks({[&](Integer target, const TCopyData& d) {
                    sent.push_back({target, d});
                    if (d.Code == vcCollectClipboard) {
                      WriteBmp(folder + "other.bmp", 2, 2);
                      zktest::WriteFile(folder + "other.ini",
                                        "[Zelkor]\r\nHandle=77\r\nFormHandle=1073741901\r\n");
                    }
                    return true;
                  },
                  [](Integer) { return true; }});
  zktest::WriteFile(Folders().WorkFolder + zk::kWindowListFile, "1073741901\r\n");
  ::setenv("ZK_FAKE_CHOICE", ("DllFileName=" + folder + "other.bmp;FileChangeOpenType=4").c_str(), 1);
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(SeenKey("ClipboardFileList"), "1");
  EXPECT_EQ(SeenKey("DllFileName"), folder + Form1->Commands().ClipboardStamp + ".bmp");
  const std::string seen = zktest::ReadFile(snapshot.file(std::to_string(InstanceNumber()) + ".list"));
  for (const char* name : {"other.bmp", "other.ini", "20260101_1200_00_000.bmp", "20260101_1200_00_000.ini"})
    EXPECT_NE(seen.find(name), std::string::npos) << name;
  // The folder is gone after the call, which is why its contents are checked through the listing
  // made during it.
  EXPECT_FALSE(PathEntryExists(folder));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second.Code, static_cast<Cardinal>(vcCollectClipboard));
  // The target comes from FormHandle in other.ini, so the viewer must get it before the folder is
  // removed.
  EXPECT_EQ(sent[1].first, 1073741901);
  EXPECT_EQ(sent[1].second.Code, static_cast<Cardinal>(vcShow));
  EXPECT_EQ(sent[1].second.Text, "画像を表示");
  EXPECT_EQ(Form1->Document().CurrentName, zk::kClipboardName);
  EXPECT_TRUE(boxes.empty());
}
// Rewriting a file in place changes its time and replacing it changes its inode, so two equal
// values mean it was left alone. All zeros stand for a file that could not be read by stat.
struct TFileId {
  ino_t Inode = 0;
  std::int64_t MTimeNs = 0;
  bool operator==(const TFileId&) const = default;
};
TFileId FileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // The cast comes before the multiplication so the product is made in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
TColor PixelOfFile(const std::string& path, Integer x, Integer y) {
  // No RGB value is negative, so a missing file fails the comparison instead of raising a load
  // error.
  if (!FileExists(path)) return -2;
  TBitmap b;
  b.LoadFromFile(path);
  return b.GetPixelColor(x, y);
}

TEST_F(ListHandOver, TheClipboardPictureIsWrittenOnceAndHandedOverAgainWhileItStaysTheSame) {
  Show("a.bmp", 40, 30);
  Form1->Document().CurrentName = zk::kClipboardName;
  Form1->Commands().ClipboardStamp = "20260101_1200_00_000";
  const std::string handed = zk::ClipboardHandOverFolder(Folders().WorkFolder, InstanceNumber()) +
                             Form1->Commands().ClipboardStamp + ".bmp";
  const std::string seen = snapshot.file(Form1->Commands().ClipboardStamp + ".bmp");
  // The kept picture lies outside the hand-over folder's lifetime: it survives each call and
  // supplies the next one.
  const std::string kept = zk::ClipboardHandOverPicture(Folders().WorkFolder, InstanceNumber());
  ::setenv("ZK_FAKE_SNAPSHOT", handed.c_str(), 1);
  // Each list is closed without a choice.
  ::setenv("ZK_FAKE_CHOICE", "DllFileName=;FileChangeOpenType=0", 1);
  Form1->Document().WorkBitmap->SetPixelColor(5, 7, RGB(10, 20, 30));

  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(PixelOfFile(seen, 5, 7), RGB(10, 20, 30));
  const TFileId first = FileId(kept);
  ASSERT_NE(first.Inode, 0u);
  // Otherwise the first call's copy could pass for the second's.
  DeleteFile(seen);
  f->OpenListWindow(kListModeChooser);
  EXPECT_EQ(PixelOfFile(seen, 5, 7), RGB(10, 20, 30));
  EXPECT_EQ(FileId(kept), first) << "the unchanged picture was written again";

  // A list moved the handed-over file away (a link of the kept one); then the picture changes in place.
  const std::string moved = files.file("moved.bmp");
  // A hard link shares the inode, so writing into the kept file in place would change the moved
  // one too. The viewer has to make a new file.
  ASSERT_EQ(::link(kept.c_str(), moved.c_str()), 0);
  // Writes past SetPixelColor straight into the row. With three bytes per pixel and blue first,
  // byte 15 is the blue of x = 5, so 30 becomes 99.
  Form1->Document().WorkBitmap->ScanLine(7)[3 * 5] = 99;
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(PixelOfFile(seen, 5, 7), RGB(10, 20, 99));
  EXPECT_EQ(PixelOfFile(moved, 5, 7), RGB(10, 20, 30)) << "the moved file was overwritten";

  // The kept file changed by someone else is not handed over.
  {
    // Opening for both reading and writing keeps the rest of the file. The temporary stream closes
    // at the semicolon, so the bytes are written before the time is set below.
    std::fstream(kept, std::ios::in | std::ios::out | std::ios::binary).seekp(100) << "garbage";
    // Moves the modification time on by whole seconds, so the change shows even on a coarse file
    // clock: 5.3 s becomes 7 s. The access time is left alone.
    const timespec later[2] = {{0, UTIME_OMIT}, {FileId(kept).MTimeNs / 1000000000 + 2, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), later, 0), 0);
  }
  f->OpenListWindow(kListModeFileList);
  EXPECT_EQ(PixelOfFile(seen, 5, 7), RGB(10, 20, 99));

  EXPECT_TRUE(boxes.empty());
  // The viewer's end takes the kept file with it.
  f->FormDestroy();
  EXPECT_FALSE(PathEntryExists(kept));
}
}  // namespace
