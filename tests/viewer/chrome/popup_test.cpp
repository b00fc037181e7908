/*
 * Checks the context menu as the user would read it, by comparing captions and item states after
 * BuildViewerMenu has filled it in. Each test first puts the viewer into a situation (a file, a
 * clipboard picture, a paused slideshow) and then builds the menu. Building works on the same menu
 * items each time, so a second call must not add to what the first one left.
 */
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"

namespace {
using namespace loadtest;

// Every item's caption and state, indented by depth.
std::string Tree(const TMenuItem& m, int depth = 0) {
  std::string s;
  for (Integer i = 0; i < m.Count(); ++i) {
    const TMenuItem& c = *m.Items(i);
    // The state marks are part of the text, so comparing two trees also catches an item that was
    // left disabled, checked or hidden by the earlier build.
    s += std::string(depth * 2, ' ') + c.Caption() + (c.Enabled() ? "" : " [off]") +
         (c.Checked() ? " [x]" : "") + (c.Visible() ? "" : " [hidden]") + "\n" + Tree(c, depth + 1);
  }
  return s;
}

// Every item is listed whatever its state, so the fixed positions used by the tests also count
// entries that are not visible.
std::vector<std::string> TopCaptions(const TMenuItem& m) {
  std::vector<std::string> s;
  for (Integer i = 0; i < m.Count(); ++i) s.push_back(m.Items(i)->Caption());
  return s;
}

struct Popup : ViewerFixture {
  void Ini(const std::string& body) {
    ForceDirectories(env.configHome() + "/Zelkor/");
    zktest::WriteFile(env.configHome() + "/Zelkor/Zelkor.ini", "[Zelkor]\r\n" + body);
  }
};

TEST_F(Popup, OpeningTwiceGivesTheSameMenu) {
  std::string path = files.file("a.bmp");
  WriteBmp(path, 200, 100);
  TForm1& f = Create({path});
  const std::string first = Tree(*f.BuildViewerMenu()->Items());
  const std::string second = Tree(*f.BuildViewerMenu()->Items());
  // Comparing the whole tree finds doubled items and captions that grow with each build, at any
  // depth.
  EXPECT_EQ(first, second);
  const std::vector<std::string> top = TopCaptions(*f.PopupMenu(1)->Items());
  ASSERT_GE(top.size(), 9u);
  EXPECT_EQ(top[0], "ファイル(&F)");
  EXPECT_EQ(top[3], "ヘルプ(&H)");
  EXPECT_EQ(top[6], "[a.bmp]");
  EXPECT_EQ(top[7], "画像サイズ 200x100：100%");
  EXPECT_EQ(top[8], "表示サイズ 200x100");
  EXPECT_EQ(top[9], "拡大率(&Z)");
  EXPECT_EQ(top.back(), "終了(Esc)\tEsc");
}

TEST_F(Popup, ClipboardImageAndSlideshowTypeOutsideTheLayouts) {
  // 12 matches no slideshow layout, and the caption checked below shows that the menu then falls
  // back to the random slideshow.
  Ini("SlideShowType=12\r\nDisplayManual=0\r\n");
  TForm1& f = Create({});
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetSize(8, 6);
  Clipboard().Assign(&image);
  ASSERT_TRUE(f.OpenImage(zk::kClipboardName));
  Form1->Document().CurrentName = zk::kClipboardName;
  const std::vector<std::string> top = TopCaptions(*f.BuildViewerMenu()->Items());
  EXPECT_EQ(top[6], "[クリップボード]");
  EXPECT_EQ(f.Item(mi::S1)->Caption(), "スライドショー(ランダム)(&S)");
  EXPECT_TRUE(f.Item(mi::Paste1)->Enabled());
  EXPECT_FALSE(f.Item(mi::F4)->Enabled());  // no file to copy
  Clipboard().Clear();
}

TEST_F(Popup, SlideshowMenuPausedShowsResume) {
  std::string path = files.file("a.bmp");
  WriteBmp(path, 64, 64);
  TForm1& f = Create({path});
  Form1->Slideshow().Running = true;
  Form1->Slideshow().State.TimerState = 9;  // paused from the menu before
  Form1->Slideshow().State.IntervalMs = 4000;
  Form1->Slideshow().State.ImageNumberText = "5-8";
  Form1->Slideshow().State.CountText = "12";
  TPopupMenu* menu = f.BuildViewerMenu();
  // While a slideshow runs, the build returns popup 3 instead of the viewer's usual popup 1.
  EXPECT_EQ(menu, f.PopupMenu(3));
  EXPECT_EQ(f.Item(mi::N26)->Caption(), "再開(&P)\tSpace");
  // Building the menu must not resume a slideshow that was already paused before it opened.
  EXPECT_EQ(Form1->Slideshow().State.TimerState, 9);
  EXPECT_EQ(f.Item(mi::N25)->Caption(), "[" + files.path() + "] (5-8/12 1R)");
  // 4000 ms is shown as 4 seconds.
  EXPECT_EQ(f.Item(mi::xx1)->Caption(), "表示時間設定（現在4秒）(&T)");
  // The second build is the point here: the shortcut is appended to the caption, so building from
  // an already extended caption would double it.
  f.BuildViewerMenu();
  EXPECT_EQ(f.Item(mi::N110)->Caption(), "1秒短くする(&<)\t<");  // not "\t<\t<"
  Form1->Slideshow().Running = false;
}
}  // namespace
