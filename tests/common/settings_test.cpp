/*
 * Checks how settings are read from and written to an INI file, and how missing, malformed or
 * out-of-range values are corrected. The fixture installs a private settings folder as the current
 * one, because the readers and writers take no file path and find the file through that shared
 * state. What a key reads as depends on the current module or on the reader named in the call. The
 * other tests cover the table of keys and the way the folders are derived from the environment.
 */
#include "common/Settings.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <set>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/PathSetting.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegistryStore.h"
#include "tests/support/PathNames.h"
#include "tests/support/TestSupport.h"

namespace {
// A private settings folder for the life of a test.
struct SettingsFixture : ::testing::Test {
  // As a member it is made before SetUp and destroyed after TearDown, so the private environment
  // outlasts the folders derived from it.
  zktest::PrivateEnvironment env;
  void SetUp() override {
    auto f = MakeFolders(env.configHome(), "/prog/");
    // f is dereferenced below, so a refusal has to leave SetUp here.
    ASSERT_TRUE(f);
    ForceDirectories(f->SettingsFolder);
    SetFolders(*f);
    SetSettingsModule(TSettingsModule::Viewer);
  }
  void TearDown() override {
    // Folders and module are process-wide, so both are reset for the tests that run next.
    SetFolders({});
    SetSettingsModule(TSettingsModule::Viewer);
  }
  // Writes body as the only section, so a table row starts from just the keys it names. The caller
  // ends each line with CRLF.
  void Put(const std::string& body) { zktest::WriteFile(Folders().SettingsFile, "[Zelkor]\r\n" + body); }
};

TEST_F(SettingsFixture, KeyTableDefaultsAndCorrections) {
  // The correction differs by key. ChangeButton turns both -5 and 4 into 2, BtnZoom pulls 50000
  // down to 400 and 10 up to 50, and CgOnlyMode lets 7 through. Text that is no number is
  // corrected too: BtnMode=x gives 1, as -1 does.
  struct Case {
    const char* key;
    const char* stored;  // nullptr: key missing
    Integer expected;
  } cases[] = {
      {"FileSortType", "-1", 0},
      {"FileSortType", nullptr, 0},
      {"FileSortType", "1", 1},
      {"ChangeButton", "-5", 2},
      {"ChangeButton", "3", 3},
      {"ChangeButton", "4", 2},
      {"SlideShowTime", "0", 7},
      {"SlideShowTime", "1", 1},
      {"BtnMode", "-1", 1},
      {"BtnMode", "0", 0},
      {"BtnMode", "x", 1},
      {"SlideShowType", "9", 0},
      {"BackGroundColorR", "-4", 0},
      {"BackGroundColorG", "300", 255},
      {"BackGroundColorB", nullptr, 192},
      {"ZoomBoxShiftKey", "-1", 1},
      {"ZoomBoxShiftKey", "2", 2},
      {"CgExtendMode", nullptr, 1},
      {"CgExtendMode", "2", 0},
      {"NewFileNameInc3Count", "1000", 1},
      {"NewFileNameInc5Count", "99999", 99999},
      {"SlideShowRandom3a", "-2", 1},
      {"SlideShow1lapMessage", "-1", 0},
      {"JpegQuality", "0", 1},
      {"CgOnlyMode", "7", 7},
      {"BtnZoom", "150", 150},
      {"BtnZoom", "50000", 400},
      {"BtnZoom", "10", 50},
      {"BtnZoom", "-3", 50},
      {"CurSorMode", nullptr, 4},
  };
  for (const auto& c : cases) {
    // A null stored value writes an empty section, so the row then tests the default of the key.
    Put(c.stored ? std::string(c.key) + "=" + c.stored + "\r\n" : "");
    EXPECT_EQ(ReadSetting(c.key), c.expected) << c.key << "=" << (c.stored ? c.stored : "(missing)");
  }
}

TEST_F(SettingsFixture, WindowCursorKeysAreWrittenBackCorrected) {
  Put("WindowCursorMove=0\r\nWindowCursorMoveShift=900\r\n");
  // Reading these keys has a side effect: the corrected value goes back into the file. 0 becomes
  // 1, 900 becomes 500, and the missing WindowCursorMoveSide is added as 40.
  EXPECT_EQ(ReadSetting("WindowCursorMove"), 1);
  EXPECT_EQ(ReadSetting("WindowCursorMoveShift"), 500);
  EXPECT_EQ(ReadSetting("WindowCursorMoveSide"), 40);
  // Opened after the three reads, so that it sees what they wrote.
  TIniFile ini(Folders().SettingsFile);
  EXPECT_EQ(ini.ReadString("Zelkor", "WindowCursorMove", ""), "1");
  EXPECT_EQ(ini.ReadString("Zelkor", "WindowCursorMoveShift", ""), "500");
  EXPECT_EQ(ini.ReadString("Zelkor", "WindowCursorMoveSide", ""), "40");
}

TEST_F(SettingsFixture, LibraryDefaultsDiffer) {
  SetSettingsModule(TSettingsModule::Library);
  // No file has been written, so these are plain defaults. CgExtendMode is 0 for the Library,
  // where the table above has 1 for the Viewer.
  EXPECT_EQ(ReadSetting("CgExtendMode"), 0);
  EXPECT_EQ(ReadSetting("ZoomBoxShiftKey"), 0);
  EXPECT_EQ(ReadSetting("DllSlideShowHistoryW"), 1920);
  EXPECT_EQ(ReadSettingText("NewFileNameInc3"), "image");
  EXPECT_EQ(ReadSettingText("SaveFileExt"), ".bmp");
}

TEST_F(SettingsFixture, RoutinesNeverRaise) {
  EXPECT_FALSE(FileExists(Folders().SettingsFile));
  EXPECT_EQ(ReadIniInteger("Zelkor", "BtnMode", 5), 5);  // no file: defaults
  WriteIniInteger("Zelkor", "BtnMode", 0);               // the first write creates the file
  EXPECT_EQ(ReadIniInteger("Zelkor", "BtnMode", 5), 0);
  // A line break inside a value would start a new line in the file and so make a second key; the
  // next read shows that none appeared.
  WriteIniString("Zelkor", "DllFileName", "bad\r\nInjected=1");  // refused, silently
  EXPECT_EQ(ReadIniString("Zelkor", "Injected", "none"), "none");
  TZelkorFolders broken = Folders();
  broken.SettingsFile = "/nonexistent-dir/Zelkor.ini";
  SetFolders(broken);
  // This folder does not exist, so the write fails without an exception and the read gives the
  // caller's own default, 3, not the 1 just passed.
  WriteIniInteger("Zelkor", "BtnMode", 1);
  EXPECT_EQ(ReadIniInteger("Zelkor", "BtnMode", 3), 3);
}

TEST_F(SettingsFixture, ReadersNamedInARowReadItAsStored) {
  // One stored value can read differently for each reader. CtrlSMode=5 stays 5 for OptionsResult
  // but is 1 for Viewer, and JpegQuality=0 stays 0 for Library while Viewer raises it to 1.
  // Defaults follow the reader too: a missing CgExtendMode is 1 for MenuChecks and 0 for Library.
  struct Case {
    const char* key;
    const char* stored;  // nullptr: key missing
    TSettingReader reader;
    Integer expected;
  } cases[] = {
      {"CtrlSMode", "5", TSettingReader::OptionsResult, 5},
      {"CtrlSMode", "5", TSettingReader::Viewer, 1},
      {"CtrlSMode", "5", TSettingReader::MenuChecks, 1},
      {"CgExtendMode", "2", TSettingReader::MenuChecks, 2},
      {"CgExtendMode", "2", TSettingReader::Library, 0},
      {"CgExtendMode", nullptr, TSettingReader::MenuChecks, 1},
      {"CgExtendMode", nullptr, TSettingReader::Library, 0},
      {"WheelRotationLock", "3", TSettingReader::MenuChecks, 3},
      {"WheelRotationLock", "3", TSettingReader::Library, 0},
      {"JpegQuality", "0", TSettingReader::Library, 0},
      {"JpegQuality", "0", TSettingReader::Viewer, 1},
      {"ZoomBoxShiftKey", nullptr, TSettingReader::Library, 0},
      {"ZoomBoxShiftKey", "7", TSettingReader::Library, 1},
  };
  for (const auto& c : cases) {
    Put(c.stored ? std::string(c.key) + "=" + c.stored + "\r\n" : "");
    EXPECT_EQ(ReadSetting(c.key, c.reader), c.expected) << c.key << "=" << (c.stored ? c.stored : "(missing)")
                                                        << " reader " << static_cast<unsigned>(c.reader);
  }
  // The settings dialog sees what is stored, with the libraries' defaults.
  Put("ChangeButton=9\r\n");
  // The stored 9 comes back uncorrected, whereas ReadSetting turned even 4 into 2. ZoomBoxShiftKey
  // is not in the file, so the next two lines show the default of each module.
  EXPECT_EQ(ReadStoredSetting("ChangeButton", TSettingsModule::Library), 9);
  EXPECT_EQ(ReadStoredSetting("ZoomBoxShiftKey", TSettingsModule::Library), 0);
  EXPECT_EQ(ReadStoredSetting("ZoomBoxShiftKey", TSettingsModule::Viewer), 1);
}

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry the
// state of a capturing lambda.
std::vector<std::string> g_settingsLog;
void CaptureSettingsLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
  // The category is tested for null before a string is made from it. Messages of other categories
  // are dropped, so unrelated Qt output cannot upset the count.
  if (context.category && std::string(context.category) == "zelkor.settings")
    g_settingsLog.push_back(text.toStdString());
}

TEST_F(SettingsFixture, FailedWritesAreLogged) {
  TZelkorFolders broken = Folders();
  broken.SettingsFile = "/nonexistent-dir/Zelkor.ini";
  SetFolders(broken);
  g_settingsLog.clear();
  const QtMessageHandler old = qInstallMessageHandler(CaptureSettingsLog);
  WriteIniInteger("Zelkor", "BtnMode", 1);
  WriteIniString("Zelkor", "DllFileName", "a.png");
  const bool wrote = WriteIniValues("Zelkor", {{"SlideShowRandom1a", "1"}});
  // The old handler goes back before the first check, so an ASSERT that leaves the test early
  // cannot leave the capture installed.
  qInstallMessageHandler(old);
  EXPECT_FALSE(wrote);
  // One message per failed write, in the order of the calls. This has to be an ASSERT because the
  // loop below indexes three entries.
  ASSERT_EQ(g_settingsLog.size(), 3u);
  const char* keys[] = {"BtnMode", "DllFileName", "SlideShowRandom1a"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(g_settingsLog[i].find(keys[i]), std::string::npos) << g_settingsLog[i];
    EXPECT_NE(g_settingsLog[i].find("/nonexistent-dir/Zelkor.ini"), std::string::npos) << g_settingsLog[i];
  }
}

// The list windows hand the chosen file over in DllFileName: any name a file can have comes through, and
// the keys written with it are not lost (a refused value would drop the whole write).
TEST_F(SettingsFixture, PathKeysCarryEveryNameLosslessly) {
  for (const auto& [what, name] : zktest::PathNames()) {
    SCOPED_TRACE(what);
    const std::string path = "/tmp/d ir/" + name;
    EXPECT_TRUE(WriteIniValues(zk::kSection, {{"FileListWidth", "777"}, {"DllFileName", path}}));
    EXPECT_EQ(ReadSettingText("DllFileName"), path);
    EXPECT_EQ(ReadSetting("FileListWidth"), 777);
    // Emptied first, so the next read proves that WriteIniString stored the path and does not just
    // find the value left by WriteIniValues.
    WriteIniString(zk::kSection, "DllFileName", "");
    WriteIniString(zk::kSection, "DllFileName", path);
    EXPECT_EQ(ReadSettingText("DllFileName"), path);
    // Read without decoding: whatever the name contains, the stored text has to fit on one line of
    // the file.
    const std::string stored = ReadIniString(zk::kSection, "DllFileName", "");
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    // Overwrites the 777, so that in the next round it must come from that round's own write.
    WriteIniString(zk::kSection, "FileListWidth", "1");
  }
  // A plain name is stored as it stands, for every reader of the file.
  WriteIniString(zk::kSection, "DllFileName", "/tmp/写真 1.jpg");
  EXPECT_EQ(ReadIniString(zk::kSection, "DllFileName", ""), "/tmp/写真 1.jpg");
  // A line break or a trailing space would not survive in an INI line, so such a path is stored as
  // a file URL with percent escapes. A plain path is neither encoded nor changed when decoded.
  EXPECT_EQ(PathSettingValue("/tmp/a\nb.jpg"), "file:///tmp/a%0Ab.jpg");
  EXPECT_EQ(PathSettingValue("/tmp/a.jpg "), "file:///tmp/a.jpg%20");
  EXPECT_EQ(PathFromSettingValue("/tmp/a.jpg"), "/tmp/a.jpg");
  EXPECT_EQ(PathFromSettingValue(""), "");
  // Other keys are written as given.
  WriteIniString(zk::kSection, "NewFileNameInc3", "/tmp/a.jpg ");
  // This key gets no encoding, so the trailing space does not survive the round trip.
  EXPECT_EQ(ReadIniString(zk::kSection, "NewFileNameInc3", ""), "/tmp/a.jpg");
}

TEST(SettingKeyTable, EveryKeyOnceAndTextsTyped) {
  std::set<std::string> seen;
  for (const auto& k : SettingKeys()) {
    // insert returns false in second when the name is already in the set, so a duplicate key fails
    // here with its name.
    EXPECT_TRUE(seen.insert(k.Name).second) << k.Name;
    if (k.Type == TSettingType::Text) {
      EXPECT_NE(k.TextDefault, nullptr);
    }
  }
  for (const char* k :
       {"CgOnlyMode", "ZoomBoxScale", "SystemButton", "MouseWheelClickWait", "SaveFileExt", "FillRectColorB",
        "SlideShowRandom8a", "SDPromptHeight", "FileListShortFileName", "CopyOpenOldZoomMode", "IconIndex"})
    EXPECT_TRUE(seen.count(k)) << k;
  // An unknown name gives null from the lookup but an exception from ReadSetting, so a misspelt
  // key cannot pass for one at its default.
  EXPECT_EQ(FindSettingKey("Nope"), nullptr);
  EXPECT_THROW(ReadSetting("Nope"), EInvalidOperation);
}

TEST(Folders, TableAndRefusals) {
  auto f = MakeFolders("/home/u/.config", "/opt/zk/bin");
  ASSERT_TRUE(f);
  // The program folder was given without a final slash and gets one. Each folder in this table
  // ends in a slash, so a file name can be appended directly.
  EXPECT_EQ(f->ProgramFolder, "/opt/zk/bin/");
  EXPECT_EQ(f->SettingsFolder, "/home/u/.config/Zelkor/");
  EXPECT_EQ(f->SettingsFile, "/home/u/.config/Zelkor/Zelkor.ini");
  EXPECT_EQ(f->WorkFolder, "/home/u/.config/Zelkor/PX/");
  EXPECT_EQ(f->TempFolder, "/home/u/.config/Zelkor/PX/Temp/");
  EXPECT_EQ(f->CacheFolder, "/home/u/.config/Zelkor/PX/Cache/");
  // An empty or relative configuration path yields no folders at all, rather than names that
  // depend on the current directory.
  EXPECT_FALSE(MakeFolders("", "/x/"));
  EXPECT_FALSE(MakeFolders("relative", "/x/"));
  EXPECT_EQ(zk::ToolImageFile(f->WorkFolder, 1234), "/home/u/.config/Zelkor/PX/ZelkorTemp1234.bmp");
  EXPECT_EQ(zk::IconCacheFolder(f->WorkFolder, 7), "/home/u/.config/Zelkor/PX/Icon/7/Folder/");
}

TEST(Folders, ComputedThroughTheRegistryWhichKeepsOnlyTheKey) {
  zktest::PrivateEnvironment env;
  auto f = ComputeFolders();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->SettingsFolder, env.configHome() + "/Zelkor/");
  TRegistry reg;
  // Passing false means the key is not created here, so success shows that ComputeFolders left it
  // behind, while its AppData value is gone.
  ASSERT_TRUE(reg.OpenKey("Software\\Brenmoor\\ZelkorPX", false));
  EXPECT_FALSE(reg.ValueExists("AppData"));
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", "", 1);
  // With both variables empty there is no base path, and the result is empty.
  EXPECT_FALSE(ComputeFolders());
}
}  // namespace
