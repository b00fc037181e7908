// The delete confirmation through the real library: the hand-over bitmap, the thumbnail box, the answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <string>

#include "common/ToolsLibrary.h"
#include "platform/graphics/Bitmap.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using zktest::DialogDriver;

struct DeleteDialog : zktest::LibraryWindowTest {
  std::string handOver = work + "DeleteCgFile.bmp";

  // Must be called before each library call that should show the dialog, because the call removes
  // the bitmap whichever answer is given.
  void HandOver(int w, int h) {
    TBitmap b(w, h);
    b.SaveToFile(handOver);
  }
};

TEST_F(DeleteDialog, TheThumbnailIsFittedIntoItsPanelAndNoKeepsTheFileButConsumesTheHandOver) {
  HandOver(1000, 100);
  QRect panel, image;
  QString text, caption;
  DialogDriver driver({[&](QWidget* w) {
    panel = w->findChild<QWidget*>("Panel2")->geometry();
    image = w->findChild<QWidget*>("Image1")->geometry();
    text = w->findChild<QLabel*>("StaticText1")->text();
    caption = w->windowTitle();
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(lib.Call(tl3::kDeleteCgFile, "/pictures/a.jpg"), 1);
  EXPECT_EQ(panel.size(), QSize(452, 209));
  // The 1000x100 bitmap is scaled by 452/1000 to the panel's full width, which makes it 45 high.
  // It is centred vertically: (209 - 45) / 2 = 82.
  EXPECT_EQ(image, QRect(0, 82, 452, 45));
  EXPECT_EQ(caption, "ファイルの削除");
  EXPECT_EQ(text.toStdString(),
            "この画像ファイル\r\n/pictures/a.jpg を、削除します。\r\n（ファイルはゴミ箱に移動します）\r\n\r\n"
            "よろしいですか？ 削除後、このウィンドウを閉じます。");
  EXPECT_FALSE(std::filesystem::exists(handOver));
}

// Zero means delete and one means keep, so closing the window counts as a no.
TEST_F(DeleteDialog, DeleteAnswersZeroAndEveryOtherWayOutOne) {
  struct Case {
    const char* how;
    Integer result;
  } cases[] = {{"BitBtn1", 0}, {"close box", 1}, {"BitBtn2", 1}};
  for (const Case& c : cases) {
    // The previous round used up the bitmap, so each one needs a new one.
    HandOver(100, 100);
    const std::string how = c.how;
    DialogDriver driver({[&](QWidget* w) {
      if (how == "close box")
        w->close();
      else
        zktest::Click(w, how.c_str());
    }});
    EXPECT_EQ(lib.Call(tl3::kDeleteCgFile, "/pictures/b.jpg"), c.result) << c.how;
    // A call that shows no window also returns 1, so the result alone does not prove that the
    // dialog appeared. The finished driver does.
    EXPECT_TRUE(driver.Finished()) << c.how;
  }
  // Without the hand-over bitmap nothing is confirmed and no window shows.
  DialogDriver none({}, true);
  EXPECT_EQ(lib.Call(tl3::kDeleteCgFile, "/pictures/b.jpg"), 1);
  EXPECT_TRUE(zktest::ReadFile(log).empty());
}
}  // namespace
