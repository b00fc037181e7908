/*
 * Checks how the viewer deals with the desktop around it: wallpaper, file properties, help and
 * screenshots. The outside world is replaced at two points, a command runner that records each
 * command line and a capture source that supplies the screenshot. The tests click menu items and
 * then look at the recorded commands, the files on disk, the clipboard and the message boxes
 * collected by the fixture.
 */
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/shell/Runner.h"
#include "platform/shell/ScreenCapture.h"
#include "platform/ui/Clipboard.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"

namespace {
using namespace loadtest;

// Holds the recorded commands and the desktop variable as it was before the test, so that TearDown
// can restore it.
struct Shell : ViewerFixture {
  std::vector<std::vector<std::string>> commands;
  std::string oldDesktop;
  bool hadDesktop = false;
  void SetUp() override {
    ViewerFixture::SetUp();
    // The runner reports a successful start and exit code 0 without running anything, so the
    // machine's real desktop settings stay as they are. It captures this and must be removed
    // before the fixture dies.
    SetCommandRunner([this](const std::vector<std::string>& argv) {
      commands.push_back(argv);
      TRunResult r;
      r.Started = true;
      r.ExitCode = 0;
      return r;
    });
    // An unset variable and an empty one are told apart by hadDesktop, because TearDown must
    // remove the first and restore the second. The fixed value makes the expected commands
    // independent of the machine.
    if (const char* d = std::getenv("XDG_CURRENT_DESKTOP")) {
      hadDesktop = true;
      oldDesktop = d;
    }
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  }
  void TearDown() override {
    // The base goes first, so that commands issued while the viewer closes still reach the
    // recorder and not the real desktop.
    ViewerFixture::TearDown();
    SetCommandRunner(nullptr);
    if (hadDesktop)
      ::setenv("XDG_CURRENT_DESKTOP", oldDesktop.c_str(), 1);
    else
      ::unsetenv("XDG_CURRENT_DESKTOP");
  }
  std::string WallpaperFile() const { return env.root() + "/data/Zelkor/ZelkorWallPaper.bmp"; }
  TForm1& WithImage() {
    std::string path = files.file("a.bmp");
    WriteBmp(path, 32, 16);
    TForm1& f = Create({path});
    commands.clear();  // what start-up asked the desktop
    return f;
  }
};

TEST_F(Shell, WallpaperFileIsWrittenBeforeTheDesktopIsTold) {
  TForm1& f = WithImage();
  f.Item(mi::Tile2)->Click();
  // The streamed text is evaluated only when the assertion fails, so boxes[0] is not touched while
  // the list is empty.
  ASSERT_TRUE(boxes.empty()) << boxes[0].Text;
  ASSERT_TRUE(FileExistsLongPath(WallpaperFile()));
  TBitmap written;
  written.LoadFromFile(WallpaperFile());
  EXPECT_EQ(written.Width(), 32);
  EXPECT_EQ(written.Height(), 16);
  const std::string uri = "file://" + WallpaperFile();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], (std::vector<std::string>{"gsettings", "set", "org.gnome.desktop.background",
                                                   "picture-uri", uri}));
  EXPECT_EQ(commands[2].back(), "wallpaper");

  commands.clear();
  f.Item(mi::N59)->Click();
  EXPECT_FALSE(FileExistsLongPath(WallpaperFile()));
  // Removing the wallpaper takes a single command, ending in "none", and deletes the file as well.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].back(), "none");
}

TEST_F(Shell, AFailedWallpaperWriteLeavesTheDesktopAlone) {
  TForm1& f = WithImage();
  // A folder stands where the file would go: the write fails.
  ForceDirectories(WallpaperFile());
  f.Item(mi::C4)->Click();
  // No command may be sent after a failed write, or the desktop would be pointed at a picture that
  // does not exist.
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].Text.find("壁紙ファイルを保存できませんでした。"), std::string::npos);
}

TEST_F(Shell, PropertiesAndHelpExplainWhatIsMissing) {
  TForm1& f = Create({});
  Form1->Document().CurrentName = zk::kClipboardName;
  f.DisplayProperty();
  // The path lies in the test's folder but no file is created there, which leads to the second
  // message.
  Form1->Document().CurrentName = files.file("gone.png");
  f.DisplayProperty();
  f.Item(mi::H2)->Click();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].Text, "クリップボードにはファイルのプロパティはありません。");
  EXPECT_EQ(boxes[1].Text, "読込みファイルが存在しません。");
  EXPECT_EQ(boxes[2].Text, "ヘルプファイルが存在しません。");
  // Without a file manager on the bus the viewer's own box answers, later: the window never waits.
  const std::string shown = files.file("shown.png");
  zktest::WriteFile(shown, "12345");
  Form1->Document().CurrentName = shown;
  boxes.clear();
  f.DisplayProperty();
  // The box must not be there yet when DisplayProperty returns. The loop below then runs the event
  // loop until it appears, for at most 10 seconds, so a missing answer fails instead of hanging.
  EXPECT_TRUE(boxes.empty());
  QElapsedTimer t;
  t.start();
  while (boxes.empty() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 asks whether the text starts this way; whatever follows the size is left
  // open.
  EXPECT_EQ(boxes[0].Text.rfind("名前: shown.png\rフォルダ: " + files.path() + "\rサイズ: 5 バイト", 0), 0u)
      << boxes[0].Text;
}

TEST_F(Shell, AFailedOrEmptyScreenshotGoesNowhere) {
  TForm1& f = WithImage();
  // The second round is the subtle one: the source claims success but leaves the bitmap empty, and
  // this must count as a failure too.
  for (bool reportsSuccess : {false, true}) {
    boxes.clear();
    SetCaptureSource([reportsSuccess](int, TBitmap&) { return reportsSuccess; });  // nothing captured
    // The text is a marker: if it survives, the failed capture did not overwrite the clipboard.
    Clipboard().SetAsText("kept");
    f.Item(mi::N39)->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "指定されたモニターが見つかりませんでした。");
    EXPECT_EQ(Clipboard().AsText(), "kept") << reportsSuccess;
    EXPECT_TRUE(Form1->Commands().ScreenshotBitmap->GetEmpty());
    EXPECT_FALSE(Form1->Chrome().ScreenshotRunning);
    EXPECT_TRUE(f.Controls().PanelSystem->Visible());  // shown again
  }
  // A real capture reaches the clipboard.
  SetCaptureSource([](int, TBitmap& out) {
    out.SetPixelFormat(pf24bit);
    out.SetSize(5, 4);
    return true;
  });
  boxes.clear();
  f.Item(mi::N39)->Click();
  SetCaptureSource(nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Form1->Commands().ScreenshotBitmap->Width(), 5);
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
}
}  // namespace
