// The lists and loaders of the file list window and the chooser strip, without their windows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/SPIs/SPIs.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/StringList.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Dialogs.h"
#include "tests/platform/thumbnails/ThumbnailCacheFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"
#include "tools/Frame.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListWindows.h"
#include "tools/UnitDel.h"

namespace {

// A private settings folder with the library's paths set, as an export starts.
class ListTest : public ::testing::Test {
 protected:
  zktest::ThumbnailCache cache;  // private XDG folders and a thumbnail cache
  zktest::TempDir folder;
  // Texts of the message boxes raised during a test, in order; an empty list means that nothing
  // was reported to the user.
  std::vector<std::string> messages;
  TMessageBoxHook oldHook;

  // The state is reset first so that nothing from an earlier test survives, and the work folder is
  // made only after the calls that prepare the paths. The hook answers OK at once; a real box
  // would block the run.
  void SetUp() override {
    ResetLibraryState();
    InitializeLibraryUnits();
    InitAppDataPaths();
    ForceDirectories(Library().Paths.WorkFolder);
    oldHook = SetMessageBoxHook([this](const TMessageBoxCall& c) {
      messages.push_back(c.Text);
      return IDOK;
    });
  }
  // The plug-in manager is dropped while the library units are still initialised, and the state is
  // reset only after they are finalised.
  void TearDown() override {
    SetMessageBoxHook(oldHook);
    Library().Lists.Plugins.reset();
    FinalizeLibraryUnits();
    ResetLibraryState();
  }
  // Ends with a slash, because the tests append file names directly and the list builders receive
  // it as their folder.
  std::string Dir() const { return folder.path() + "/"; }
  // Writes a picture of one colour and returns its full path, so a test can tell by a single pixel
  // which file was drawn.
  std::string Bmp(const std::string& name, int w, int h, TColor c) {
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, c);
    b.SaveToFile(Dir() + name);
    return Dir() + name;
  }
  // The list holds full paths; cutting them to names keeps the expected values independent of the
  // temporary folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const std::string& p : Library().Lists.PathList.Items()) out.push_back(ExtractFileName(p));
    return out;
  }
};

using Strings = std::vector<std::string>;

// The preview at the panel's size is the picture resampled as the resampler does it in place on a copy:
// shrunk, enlarged smoothly, kept at its size, and from an indexed picture.
TEST(DisplayBitmap, IsThePictureResampledAsOnACopy) {
  const struct {
    int w, h;
    TPixelFormat pf;
    int dw, dh;
    bool smooth;
  } cases[] = {
      {300, 200, pf24bit, 90, 60, false},
      {40, 30, pf24bit, 100, 75, true},
      {50, 40, pf24bit, 50, 40, false},
      {120, 80, pf8bit, 45, 30, false},
  };
  // The byte pattern changes along both axes, and its x * y term gives each row a different slope,
  // so a shifted, swapped or repeated row shows up in the comparison.
  for (const auto& c : cases) {
    TBitmap source(c.w, c.h, c.pf);
    for (int y = 0; y < c.h; ++y) {
      Byte* row = source.ScanLine(y);
      // An indexed row has one byte per pixel, a 24-bit row three.
      const int bytes = c.pf == pf8bit ? c.w : 3 * c.w;
      for (int x = 0; x < bytes; ++x) row[x] = static_cast<Byte>((x * 37 + y * 101 + x * y) & 0xFF);
    }
    TBitmap want;
    want.Assign(&source);
    // The copy is made 24-bit before it is stretched, so the indexed case compares resampled
    // colours and not resampled palette indices.
    want.SetPixelFormat(pf24bit);
    StretchBitmap(&want, c.dw, c.dh);
    TBitmap display;
    MakeDisplayBitmap(source, display, c.dw, c.dh, c.smooth);
    ASSERT_EQ(display.Width(), c.dw);
    ASSERT_EQ(display.Height(), c.dh);
    ASSERT_EQ(display.PixelFormat(), pf24bit);
    // Only the pixel bytes are compared, 3 * 45 = 135 in the indexed case; padding at the end of a
    // row has no defined content.
    for (int y = 0; y < c.dh; ++y)
      ASSERT_EQ(std::memcmp(display.ScanLine(y), want.ScanLine(y), static_cast<size_t>(3 * c.dw)), 0)
          << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh << ", row " << y;
  }
}

// Sort 0 is by name, 1 by time; turn 1 reverses the finished order. In the last case step 0 takes
// "3", the earliest. Steps 1 and 2 then find their own entries among the equal times, and "0" is
// left for the end. Names that are exactly equal are listed once, even with sort 0.
TEST(ListOrder, NameTimeAndReverseOrders) {
  struct Case {
    std::vector<std::pair<const char*, double>> entries;  // in enumeration order
    Integer sort, turn;
    Strings order;
  } cases[] = {
      {{{"b.jpg", 1}, {"A.jpg", 2}}, 0, 0, {"A.jpg", "b.jpg"}},
      {{{"b.jpg", 1}, {"A.jpg", 2}}, 0, 1, {"b.jpg", "A.jpg"}},
      // Names compare exactly: both spellings list, in one fixed order.
      {{{"a.jpg", 1}, {"A.jpg", 1}, {"a.jpg", 1}}, 0, 0, {"A.jpg", "a.jpg"}},
      // Step q prefers entry q among the earliest, else the lowest index.
      {{{"0", 5}, {"1", 5}, {"2", 3}}, 1, 0, {"2", "1", "0"}},
      {{{"0", 5}, {"1", 3}, {"2", 5}}, 1, 0, {"1", "0", "2"}},
      {{{"0", 5}, {"1", 3}, {"2", 5}}, 1, 1, {"2", "0", "1"}},
      {{{"0", 4}, {"1", 4}, {"2", 4}, {"3", 1}}, 1, 0, {"3", "1", "2", "0"}},
  };
  for (const Case& c : cases) {
    std::vector<TListEntry> e;
    for (auto& [n, t] : c.entries) e.push_back({n, t});
    EXPECT_EQ(OrderListEntries(e, c.sort, c.turn), c.order) << c.order.front() << " sort " << c.sort;
  }
}

// The extension decides without regard to case, but the entry must also be a regular file once
// links are followed: link.gif leads to a file and is listed, while dirlink.bmp leads to a folder,
// dangling.bmp to nothing, and photo.jpg is itself a folder.
TEST_F(ListTest, FolderListTakesImageFilesOnlyAndReadsOnlyOneAsASortOrTurnSwitch) {
  for (const char* n : {"b.jpg", "A.jpg", "a.jpg", "c.PnG", "noext", "x.txt"})
    zktest::WriteFile(Dir() + n, "x");
  std::filesystem::create_directory(Dir() + "photo.jpg");
  ASSERT_EQ(::symlink((Dir() + "b.jpg").c_str(), (Dir() + "link.gif").c_str()), 0);
  ASSERT_EQ(::symlink((Dir() + "photo.jpg").c_str(), (Dir() + "dirlink.bmp").c_str()), 0);
  ASSERT_EQ(::symlink((Dir() + "gone").c_str(), (Dir() + "dangling.bmp").c_str()), 0);
  // Values other than 1 mean name order. Building repeatedly also shows that a build replaces the
  // previous list and does not append to it.
  for (Integer sort : {0, 7, -1}) {
    WriteIniInteger(zk::kSection, "FileSortType", sort);
    BuildFileList(Dir());
    EXPECT_EQ(Names(), (Strings{"A.jpg", "a.jpg", "b.jpg", "c.PnG", "link.gif"})) << sort;
    EXPECT_EQ(Library().Lists.PathList[0], Dir() + "A.jpg");
  }
  // Only 1 reverses the list; 2 leaves it ascending.
  WriteIniInteger(zk::kSection, "FileTurnType", 2);
  BuildChooserList(Dir());
  EXPECT_EQ(Names().front(), "A.jpg");
  WriteIniInteger(zk::kSection, "FileTurnType", 1);
  BuildChooserList(Dir());
  EXPECT_EQ(Names().front(), "link.gif");
}

// The choice goes to the viewer through the settings file; one that cannot be written there is said, and
// the window then counts as cancelled (the viewer would otherwise read the key it wrote itself).
TEST_F(ListTest, AChoiceThatCannotBeHandedOverIsReported) {
  // A line break and a byte that is not valid UTF-8 can both occur in a file name. Either would
  // damage a plain line of the settings file, yet the viewer must read back exactly the same path.
  const std::string chosen = folder.file("two\nlines \x8E.jpg");
  EXPECT_EQ(HandOverListResult(3, {{"FileListWidth", "640"}, {"DllFileName", chosen}}), 3);
  EXPECT_EQ(ReadSettingText("DllFileName"), chosen);
  EXPECT_EQ(ReadSetting("FileListWidth"), 640);
  EXPECT_TRUE(messages.empty());
  // The settings file's name taken by a folder: nothing can be written.
  DeleteFile(Folders().SettingsFile);
  ForceDirectories(Folders().SettingsFile);
  // A cancelled window hands over no choice, so its failed write stays silent. The same failure
  // with result 3 turns the result into -1 and shows one box.
  EXPECT_EQ(HandOverListResult(-1, {{"FileChangeOpenType", "0"}}), -1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(HandOverListResult(3, {{"DllFileName", chosen}}), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Zelkor.ini"), std::string::npos) << messages[0];
}

// A folder with an image extension and a file without an extension both drop out. An empty folder
// name gives an empty list too, not an error.
TEST_F(ListTest, AFolderWithoutOpenableFilesGivesAnEmptyList) {
  std::filesystem::create_directory(Dir() + "photo.jpg");
  zktest::WriteFile(Dir() + "picture", "x");
  BuildFileList(Dir());
  EXPECT_EQ(Library().Lists.PathList.Count(), 0);
  BuildFileList("");
  EXPECT_EQ(Library().Lists.PathList.Count(), 0);
}

TEST_F(ListTest, TimeOrderFollowsTheFilesLastWriteTimes) {
  WriteIniInteger(zk::kSection, "FileSortType", 1);
  // The times are out of step with the names, so name order (a, b, c) cannot pass for time order
  // (b, c, a).
  const long long times[] = {1700000500, 1700000100, 1700000300};
  const char* names[] = {"a.bmp", "b.bmp", "c.bmp"};
  for (int i = 0; i < 3; ++i) {
    zktest::WriteFile(Dir() + names[i], "x");
    // utimensat takes the access time first and the modification time second; setting both alike
    // leaves no doubt about which one is sorted by.
    const timespec t[2] = {{times[i], 0}, {times[i], 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Dir() + names[i]).c_str(), t, 0), 0);
  }
  BuildFileList(Dir());
  EXPECT_EQ(Names(), (Strings{"b.bmp", "c.bmp", "a.bmp"}));
  ASSERT_EQ(Library().Lists.Times.size(), 3u);
  EXPECT_LT(Library().Lists.Times[1], Library().Lists.Times[2]);
}

// 70,000 is more than a 16-bit index can hold (65,535). Time order is used because it has to read
// and keep a time for each file as well.
TEST_F(ListTest, SeventyThousandFilesListWithoutLimit) {
  constexpr int kFiles = 70000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string p = Dir() + std::to_string(i) + ".jpg";
    // The files are empty and closed at once, so the loop never holds more than one descriptor
    // open.
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  WriteIniInteger(zk::kSection, "FileSortType", 1);
  BuildFileList(Dir());
  EXPECT_EQ(Library().Lists.PathList.Count(), kFiles);
  EXPECT_EQ(Library().Lists.Times.size(), static_cast<size_t>(kFiles));
}

// Of the group "*.jpg;*.jpeg" only the last pattern is reported, in upper case.
// DetectPluginFormats works from the loaded plug-ins, so it has to follow Search, and spis must
// live until the picture has been loaded.
TEST_F(ListTest, APluginWhoseFirstGroupEndsInJpegClaimsJpegFiles) {
  TSPIs spis;
  spis.Search(std::string(ZK_SPI_DIR) + "/C.spi");  // "*.jpg;*.jpeg"
  ASSERT_EQ(LoadedPluginExtensions(), (Strings{".JPEG"}));
  DetectPluginFormats();
  EXPECT_TRUE(Library().Lists.ClaimsJpeg);
  EXPECT_FALSE(Library().Lists.ClaimsPng || Library().Lists.ClaimsWmf);
  // A 4-bit 2 x 1 picture of the test plug-in under a JPEG name: only the plug-in can read it.
  std::string zksp = std::string("ZKSP\0\4\2\0\1\0", 10);
  for (int i = 0; i < 16; ++i) zksp += std::string{char(i * 16), char(0), char(0), char(0)};
  zksp += std::string("\x12\0\0\0", 4);
  zktest::WriteFile(Dir() + "P.JPG", zksp);
  ASSERT_TRUE(LoadImageForList(Dir() + "P.JPG"));
  EXPECT_EQ(Library().Lists.PreviewSource->Width(), 2);
  EXPECT_EQ(Library().Lists.PreviewSource->Height(), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(IsSupportedImageExt("x.abc"));
  // Only a dot after the last slash starts an extension: the folder "a.b" does not hide ".jpeg",
  // and the folder "a.jpg" does not lend its own to "x".
  EXPECT_TRUE(IsSupportedImageExt("/a.b/x.jpeg"));
  EXPECT_FALSE(IsSupportedImageExt("/a.jpg/x"));
}

// The plug-in folder is read from the registry, so the key is written, and the TRegistry object
// gone, before the manager is created.
TEST_F(ListTest, TheListsKeepEveryPluginKindAndKnowMag) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Holmvard\\Susie\\Plug-in", true));
    reg.WriteString("Path", ZK_SPI_ARCHIVE_DIR);
  }
  CreateListPluginManager();
  TSPIs* spis = GetSPIs();
  ASSERT_NE(spis, nullptr);
  ASSERT_EQ(spis->GetCount(), 1);
  // The cast proves the kind: the archive plug-in stays in the list although it cannot decode
  // pictures.
  EXPECT_NE(dynamic_cast<TAmSPI*>(spis->GetItem(0)), nullptr);
  // An archive plug-in claims no picture format.
  DetectPluginFormats();
  EXPECT_FALSE(Library().Lists.ClaimsJpeg || Library().Lists.ClaimsPng || Library().Lists.ClaimsWmf);
  EXPECT_EQ(FindGraphicClassForExtension("MAG").name, "TMAGImage");
}

// The list and chooser loaders fill PreviewSource, the page loader fills PageCell. Each reports
// failure by returning false, so callers must check the result before using the target.
TEST_F(ListTest, LoadersDecodeIntoTheirTargetsAndRecordTheChoosersSize) {
  const std::string bmp = Bmp("red.bmp", 30, 20, clRed);
  TListState& s = Library().Lists;
  ASSERT_TRUE(LoadImageForChooser(bmp));
  EXPECT_EQ(s.PreviewSource->Width(), 30);
  EXPECT_EQ(s.PreviewSource->GetPixelColor(29, 19), clRed);
  EXPECT_EQ(s.DecodedWidth, 30);
  EXPECT_EQ(s.DecodedHeight, 20);
  EXPECT_EQ(s.FrameCount, 1);
  ASSERT_TRUE(LoadImageForPage(bmp));
  EXPECT_EQ(s.PageCell->Height(), 20);
  // The private copy is gone after the load: nothing named "readfile" stays behind.
  for (const TDirEntry& e : ListFolder(Library().Paths.WorkFolder))
    EXPECT_NE(e.Name.rfind("readfile", 0), 0u) << e.Name;

  // A PNG through the image service records no size.
  QImage png(7, 5, QImage::Format_RGB32);
  png.fill(Qt::blue);
  ASSERT_TRUE(png.save(QString::fromStdString(Dir() + "b.png")));
  ASSERT_TRUE(LoadImageForChooser(Dir() + "b.png"));
  EXPECT_EQ(s.PreviewSource->Width(), 7);
  // The 30 recorded for the bitmap must not survive: a zero tells that no size is known for the
  // picture now shown.
  EXPECT_EQ(s.DecodedWidth, 0);

  // Broken files: false from every loader, and the list preview alone names a broken JPEG or BMP.
  zktest::WriteFile(Dir() + "bad.png", "not a png");
  zktest::WriteFile(Dir() + "bad.ico", "not an icon");
  zktest::WriteFile(Dir() + "bad.jpg", "not a jpeg");
  for (const char* n : {"bad.png", "bad.ico", "bad.jpg"}) {
    const std::string p = Dir() + n;
    EXPECT_FALSE(LoadImageForPage(p)) << n;
    EXPECT_FALSE(LoadImageForChooser(p)) << n;
    EXPECT_FALSE(LoadImageForChooserPage(p)) << n;
  }
  EXPECT_TRUE(messages.empty());
  // The PNG fails silently, the JPEG adds one box with the bare file name, and the missing file
  // adds none, so the count stays at one.
  EXPECT_FALSE(LoadImageForList(Dir() + "bad.png"));
  EXPECT_FALSE(LoadImageForList(Dir() + "bad.jpg"));
  EXPECT_EQ(messages, (Strings{"bad.jpgは開けません。"}));
  EXPECT_FALSE(LoadImageForList(Dir() + "missing.jpg"));
  EXPECT_EQ(messages.size(), 1u);
}

// The file holds no picture data, so a green 64 x 48 result can only come from the cache. The list
// preview tries to decode first and raises its box only when the thumbnail is missing as well.
TEST_F(ListTest, ABrokenJpegFallsBackOnTheDesktopsThumbnailOfTheOriginal) {
  const std::string broken = cache.File("broken.jpg", "not a jpeg");
  cache.Put(broken, tcsXLarge, 64, 48, QColor(0, 255, 0));
  ASSERT_TRUE(LoadImageForList(broken));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Library().Lists.PreviewSource->Width(), 64);
  EXPECT_EQ(Library().Lists.PreviewSource->GetPixelColor(3, 3), clLime);
  // The chooser asks the desktop first, so even a good file shows the cached thumbnail.
  ASSERT_TRUE(LoadImageForChooser(broken));
  EXPECT_EQ(Library().Lists.DecodedWidth, 0);
}

// Cell k is in column k div rows and row k mod rows. Code "8" has 4 columns and 3 rows, so cell 5
// is in column 1, row 2: left 480, top 2 * 360 = 720. Sizes are cut to whole pixels, so code "5"
// leaves one of 1000 pixels unused at the right. Unknown codes give one cell over the whole page.
TEST(PageLayout, CellsRunDownEachColumnThenRight) {
  struct Case {
    std::string code;
    Integer w, h, cellW, cellH, cells, k, left, top;
  } cases[] = {{"8", 1920, 1080, 480, 360, 12, 5, 480, 720},
               {"5", 1000, 501, 333, 250, 6, 3, 333, 250},
               {"4", 100, 100, 50, 50, 4, 1, 0, 50},
               {"9", 640, 480, 640, 480, 1, 0, 0, 0},
               {"x", 640, 480, 640, 480, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    const TPageLayout l = PageLayout(c.code, c.w, c.h);
    EXPECT_EQ(l.CellWidth, c.cellW) << c.code;
    EXPECT_EQ(l.CellHeight, c.cellH) << c.code;
    EXPECT_EQ(l.Cells(), c.cells) << c.code;
    EXPECT_EQ(PageCellLeft(l, c.k), c.left) << c.code;
    EXPECT_EQ(PageCellTop(l, c.k), c.top) << c.code;
  }
  // Scaled to the cell height and centred: only the middle 480 of 3600 pixels show.
  const TCellPlacement p = PlaceInPageCell(1000, 100, 480, 360);
  EXPECT_EQ(p.Width, 3600);
  EXPECT_EQ(p.Height, 360);
  EXPECT_EQ(p.Left, 240 - 1800);
  EXPECT_EQ(p.Top, 0);
  // A picture without size must not reach the division by its height.
  const TCellPlacement empty = PlaceInPageCell(0, 0, 480, 360);
  EXPECT_EQ(empty.Width, 0);
}

TEST_F(ListTest, SlideHistoryPagesAreComposedFromTheHistoryFilesWhichAreThenDeleted) {
  const std::string& work = Library().Paths.WorkFolder;
  const std::string red = Bmp("red.bmp", 100, 100, clRed), blue = Bmp("blue.bmp", 100, 100, clBlue);
  // Frame 0 shows two images side by side; frame 1 one image that cannot be opened.
  zktest::WriteFile(work + zk::kSlideShowFile, red + "\r\n" + Dir() + "missing.bmp\r\n" + blue + "\r\n");
  zktest::WriteFile(work + zk::kSlideShowTypeFile, "2\r\n2\r\n1\r\n");
  zktest::WriteFile(work + zk::kSlideShowHistoryNumberFile, "0\r\n0\r\n1\r\n");
  zktest::WriteFile(work + zk::kSlideShowHistoryJoinNameFile, "page 0\r\npage 1\r\n");
  WriteIniInteger(zk::kSection, "DllSlideShowHistoryW", 200);
  WriteIniInteger(zk::kSection, "DllSlideShowHistoryH", 100);
  TListState& s = Library().Lists;
  // With this flag set the list is built from the history files and the folder argument is not
  // used, which is why it is empty below.
  s.SlideHistory = true;
  BuildFileList("");
  EXPECT_EQ(s.PathList.Items(), (Strings{"page 0", "page 1"}));
  EXPECT_EQ(s.ImagePathList.Count(), 3);
  for (const char* f : {zk::kSlideShowFile, zk::kSlideShowTypeFile, zk::kSlideShowHistoryNumberFile,
                        zk::kSlideShowHistoryJoinNameFile})
    EXPECT_FALSE(FileExists(work + f)) << f;
  // The page bitmap already has the size from the two settings before anything is composed. The
  // reference stays in use across the calls, so composing has to paint into this bitmap and not
  // replace it.
  TBitmap& page = *s.PreviewSource;
  ASSERT_EQ(page.Width(), 200);
  ASSERT_EQ(page.Height(), 100);

  // Composing before FormReady is set leaves the page untouched.
  ComposeSlidePage(0);  // not ready: nothing
  EXPECT_NE(page.GetPixelColor(50, 50), clRed);
  Library().FormReady = true;
  ComposeSlidePage(0);
  EXPECT_EQ(page.GetPixelColor(50, 50), clRed);
  // The second cell cannot be opened: black with white text.
  EXPECT_EQ(page.GetPixelColor(195, 95), clBlack);
  bool text = false;
  // The glyphs depend on the installed font, so one white pixel within the right-hand cell is
  // enough.
  for (int y = 50; y < 75 && !text; ++y)
    for (int x = 110; x < 200 && !text; ++x) text = page.GetPixelColor(x, y) == clWhite;
  EXPECT_TRUE(text);
  ComposeSlidePage(1);
  // One cell of 200 x 100 holds the 100 x 100 picture centred at x = 50 to 149, so x = 100 lies
  // inside it.
  EXPECT_EQ(page.GetPixelColor(100, 50), clBlue);
  // A page without lines is one black cell with the text, not a crash.
  ComposeSlidePage(7);
  EXPECT_EQ(page.GetPixelColor(150, 5), clBlack);
}

TEST_F(ListTest, TheChooserComposesThePageOfAnEntryOnABlackPageAndStartsAtTheNewest) {
  const std::string& work = Library().Paths.WorkFolder;
  const std::string red = Bmp("red.bmp", 50, 100, clRed), blue = Bmp("blue.bmp", 100, 100, clBlue);
  zktest::WriteFile(work + zk::kSlideShowFile, red + "\r\n" + blue + "\r\n");
  zktest::WriteFile(work + zk::kSlideShowTypeFile, "1\r\n2\r\n");
  zktest::WriteFile(work + zk::kSlideShowHistoryNumberFile, "0\r\n1\r\n");
  TListState& s = Library().Lists;
  // The page size is taken from the state here; no size settings are written as in the list
  // window's test.
  s.Owner = TListOwner::Chooser;
  s.SlideHistory = true;
  s.PageWidth = 200;
  s.PageHeight = 100;
  BuildChooserList("");
  // Two images give the indexes 0 and 1; the last line is the newest, so the chooser starts there.
  EXPECT_EQ(s.CurrentIndex, 1);
  EXPECT_EQ(s.CurrentEntry, blue);
  Library().FormReady = true;
  ComposeChooserPage(0);
  TBitmap& page = *s.ChooserPage;
  // Scaled to the cell height the picture stays 50 wide and starts at (200 - 50) div 2 = 75. x =
  // 100 is inside it, x = 10 is on the black page.
  EXPECT_EQ(page.GetPixelColor(100, 50), clRed);
  EXPECT_EQ(page.GetPixelColor(10, 50), clBlack);  // a 50-wide image in a 200-wide cell
  // Layout 2: the blue image in the first cell, the second cell past the end of the history.
  ComposeChooserPage(1);
  EXPECT_EQ(page.GetPixelColor(50, 50), clBlue);
  EXPECT_EQ(page.GetPixelColor(150, 95), clBlack);
}

}  // namespace

namespace {
// For 1000 x 100 the width decides: 452 wide, Trunc(100 * 452 / 1000) = 45 high, top (209 - 45)
// div 2 = 82. The square takes the height, with left (452 - 209) div 2 = 121. If either side is 0,
// the whole rectangle is zero.
TEST(DeleteFit, TheThumbnailTakesThePanelHeightOrWidthAndIsCentred) {
  struct Case {
    Integer w, h, left, top, width, height;
  } cases[] = {
      {1000, 100, 0, 82, 452, 45}, {100, 100, 121, 0, 209, 209}, {0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const TDeleteFit f = FitDeleteRect(c.w, c.h, 452, 209);
    EXPECT_EQ(f.Left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(f.Top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(f.Width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(f.Height, c.height) << c.w << "x" << c.h;
  }
}

TEST_F(ListTest, AConfirmedListDeleteShowsTheFittedThumbnailAndTheFileGoesToTheTrashOrStays) {
  const std::string wide = Bmp("wide.bmp", 1000, 100, clRed);
  QRect image;
  QString text;
  bool pressed = false;
  // The driver must exist before the call below, which blocks until the dialog closes. Geometry
  // and text are read before the click, while the window is still open.
  zktest::DialogDriver driver({[&](QWidget* w) {
    image = w->findChild<QWidget*>("Image1")->geometry();
    text = w->findChild<QLabel*>("StaticText1")->text();
    pressed = true;
    zktest::Click(w, "BitBtn1");
  }});
  ASSERT_TRUE(ConfirmListedFileDelete(wide, 0));
  // Proves that the answer came from the button and not from a path that skips the dialog.
  ASSERT_TRUE(pressed);
  EXPECT_EQ(image, QRect(0, 82, 452, 45));
  EXPECT_TRUE(text.endsWith("よろしいですか？"));
  TStringList one;
  one.Add(wide);
  // Confirming only asks; the file is moved by this separate call.
  DeleteFilesToRecycleBin(one, true);
  // XDG_DATA_HOME points into the fixture's private folders, so the user's own trash is not
  // touched. The desktop's trash keeps the file and its description apart, under "files" and
  // "info".
  const std::string trash = GetEnvironmentString("XDG_DATA_HOME") + "/Trash/";
  EXPECT_TRUE(FileExists(trash + "files/wide.bmp"));
  EXPECT_TRUE(FileExists(trash + "info/wide.bmp.trashinfo"));
  EXPECT_TRUE(messages.empty());

  // A trash that cannot be made: the error box, and the file stays.
  std::filesystem::remove_all(trash);
  // A plain file under the trash's name keeps the folder from being created.
  zktest::WriteFile(GetEnvironmentString("XDG_DATA_HOME") + "/Trash", "not a folder");
  const std::string kept = Bmp("kept.bmp", 10, 10, clRed);
  one.Clear();
  one.Add(kept);
  DeleteFilesToRecycleBin(one, true);
  EXPECT_TRUE(FileExists(kept));
  ASSERT_EQ(messages.size(), 1u);
  // The box has to name the file, so the user knows which one is still there.
  EXPECT_NE(messages[0].find(kept), std::string::npos);
}
}  // namespace

namespace {
// A 2 x 1 GIF: its left pixel transparent, its right one blue.
std::string TransparentGif() {
  const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9', 'a',  2, 0, 1, 0,
                                 0x80, 0,    0,                                  // screen, 2-colour table
                                 0xFF, 0,    0,    0,    0,   0xFF,              // red, blue
                                 0x21, 0xF9, 4,    1,    0,   0,    0, 0,        // index 0 transparent
                                 0x2C, 0,    0,    0,    0,   2,    0, 1, 0, 0,  // the frame
                                 2,    2,    0x44, 0x0A, 0,   0x3B};             // clear 0 1 end
  // Built from pointer and size, since the data contains zero bytes.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(ListTest, AGifAnimatesInTheDeleteDialogWithThePanelBehindItsTransparency) {
  zktest::WriteFile(Dir() + "clear.gif", TransparentGif());
  QRect image;
  QImage shown;
  zktest::DialogDriver driver({[&](QWidget* w) {
    QWidget* box = w->findChild<QWidget*>("Image1");
    image = box->geometry();
    // The painter draws the first frame on its own schedule.
    QElapsedTimer clock;
    clock.start();
    // Events are handled in slices of at most 20 ms so that the painter can run, and the loop ends
    // as soon as the right half is blue. The ten seconds are only an upper limit for slow
    // machines.
    while (clock.elapsed() < 10000) {
      shown = box->grab().toImage();
      if (!shown.isNull() && shown.pixelColor(300, 100) == QColor(0, 0, 255)) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Clicked even when the time ran out, because the modal dialog would otherwise stay open and
    // the test would hang.
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_FALSE(ConfirmListedFileDelete(Dir() + "clear.gif", 0));
  // Two to one at the full height gives 418 x 209, with left (452 - 418) div 2 = 17. Each source
  // pixel covers 209 columns, so x = 50 is in the transparent half and x = 300 in the blue one.
  EXPECT_EQ(image, QRect(17, 0, 418, 209));
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(300, 100), QColor(0, 0, 255));
  EXPECT_EQ(shown.pixelColor(50, 100), QColor(240, 240, 240));  // the panel's button face
  EXPECT_TRUE(FileExists(Dir() + "clear.gif"));
}
}  // namespace
