/*
 * Checks the shared helpers group by group: rounding to a byte, path handling, colours, file
 * times, message boxes with the trash, and the constants of the second tools library. The tests
 * that write files do so in temporary or private folders. Those that install folders or a message
 * box hook clear or restore them before they end.
 */
#include "common/Helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/Folders.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/StringList.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"

namespace {
TEST(Helpers, ClampToByte) {
  // Halves go to the even neighbour, so 1.5 and 2.5 both give 2 and 254.5 gives 254. Values
  // outside 0 to 255 stop at the nearer end.
  struct Case {
    double in;
    Integer out;
  } cases[] = {{-3.2, 0},     {0.0, 0},     {0.5, 0},     {1.5, 2},     {2.5, 2},    {3.5, 4},
               {127.49, 127}, {254.5, 254}, {254.9, 255}, {255.0, 255}, {300.0, 255}};
  for (const auto& c : cases) EXPECT_EQ(ClampToByte(c.in), c.out) << c.in;
}

TEST(Helpers, NamesAndPaths) {
  zktest::TempDir dir;
  struct Case {
    // The extension keeps its dot and its case and starts at the last dot of the file name; a dot
    // in a folder name does not count.
    const char *name, *ext;
  } exts[] = {{"/a/b.c/file", ""}, {"/a/photo.JPG", ".JPG"}, {"x.tar.gz", ".gz"}, {"範囲指定1.bmp", ".bmp"}};
  for (const auto& c : exts) EXPECT_EQ(ExtractExtensionW(c.name), c.ext) << c.name;
  EXPECT_TRUE(FileExistsLongPath(dir.path()));  // folders count
  EXPECT_FALSE(FileExistsLongPath(""));
  EXPECT_FALSE(FileExistsLongPath(dir.file("missing")));
  // The relative name below is resolved against the current directory. The folder sub is never
  // created, so the result cannot depend on its being there.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(ExpandLongPathName("sub/../Name.JPG"), dir.path() + "/Name.JPG");
  zktest::WriteFile(dir.file("a"), "1");
  EXPECT_TRUE(CopyFileLongPath(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(CopyFileLongPath(dir.file("none"), dir.file("c")));
}

TEST(Helpers, ColoursAndBackground) {
  EXPECT_EQ(SwapRedBlue(RGB(1, 2, 3)), RGB(3, 2, 1));
  EXPECT_EQ(SwapRedBlue(clBtnFace), RGB(240, 240, 240));  // system colour resolved first
  zktest::PrivateEnvironment env;
  auto f = MakeFolders(env.configHome(), "/prog/");
  ForceDirectories(f->SettingsFolder);
  SetFolders(*f);
  // No settings file has been written yet, so each channel has its default of 192.
  EXPECT_EQ(ReadBackgroundColor(), RGB(192, 192, 192));
  zktest::WriteFile(f->SettingsFile,
                    "[Zelkor]\r\nBackGroundColorR=-9\r\nBackGroundColorG=999\r\nBackGroundColorB=16\r\n");
  // Each channel is corrected by itself: -9 is raised to 0, 999 is lowered to 255 and 16 is kept.
  EXPECT_EQ(ReadBackgroundColor(), RGB(0, 255, 16));
  SetFolders({});
}

// The first constant is the distance from 1601 to 1970 in ticks, and each millisecond of Unix time
// is 10000 ticks. TZ is set to UTC so that local time equals the expected text.
TEST(Helpers, FileTimeToLocalDateTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2001-02-03 04:05:06.789 UTC in 100 ns ticks since 1601.
  UInt64 ticks = 116444736000000000ull + 981173106789ull * 10000ull;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", FileTimeToLocalDateTime(ticks)),
            "2001-02-03 04:05:06.789");
  // The largest 64-bit count gives 0.0 instead of a date.
  EXPECT_EQ(FileTimeToLocalDateTime(~0ull), 0.0);
}

TEST(Helpers, ErrorBoxAndTrash) {
  zktest::PrivateEnvironment env;
  std::vector<TMessageBoxCall> calls;
  // The hook records each box and answers IDOK, so no dialog waits for a user. The previous hook
  // is kept and put back at the end.
  auto old = SetMessageBoxHook([&](const TMessageBoxCall& c) {
    calls.push_back(c);
    return IDOK;
  });
  ShowErrorMessage("x.jpgは開けません。");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Caption, "Zelkor Panomorph");
  EXPECT_EQ(calls[0].Flags, MB_OK | MB_ICONERROR);

  zktest::TempDir dir;
  zktest::WriteFile(dir.file("gone.jpg"), "x");
  TStringList paths;
  DeleteFilesToRecycleBin(paths, false);  // nothing for an empty list
  paths.Add(dir.file("gone.jpg"));
  DeleteFilesToRecycleBin(paths, false);
  EXPECT_FALSE(PathEntryExists(dir.file("gone.jpg")));
  // The file is moved, not erased: it turns up under its own name in the private trash.
  EXPECT_TRUE(FileExists(env.root() + "/data/Trash/files/gone.jpg"));
  // Still the one box from ShowErrorMessage: neither the empty list nor the successful delete
  // showed another.
  EXPECT_EQ(calls.size(), 1u);
  paths.Clear();
  paths.Add(dir.file("never-there.jpg"));
  DeleteFilesToRecycleBin(paths, true);  // a failure is reported, not hidden
  EXPECT_EQ(calls.size(), 2u);
  SetMessageBoxHook(old);
}

TEST(SecondToolsLibrary, Contract) {
  EXPECT_STREQ(tl4::kLibraryFile, "ZelkorTL4.so");
  EXPECT_TRUE(tl4::UsesSecondLibrary(19));
  EXPECT_TRUE(tl4::UsesSecondLibrary(23));
  EXPECT_FALSE(tl4::UsesSecondLibrary(18));
  EXPECT_EQ(tl4::IconSection(3), "Icon3");
  EXPECT_EQ(tl4::IconBitmapName(0), "Icon0.bmp");
  EXPECT_STREQ(tl4::kIconInformation.Name, "IconInformation");
  EXPECT_EQ(tl4::kIconInformation.Code, 21);
}
}  // namespace
