/*
 * Drives the viewer's clipboard commands through a real form and the system clipboard, then
 * compares pixels, captions, files and messages. Tests that need a picture save a solid one, open
 * a viewer on it with its watcher timer off, put something on the clipboard and call the handler
 * directly. Results are read back from the clipboard or from Form1's document, view and command
 * state. The clipboard is shared by the whole process and is not reset here, so each test sets the
 * content it depends on before the command that reads it.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <tuple>
#include <utility>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageService.h"
#include "platform/ui/Clipboard.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/commands/ClipboardCommands.h"

namespace {
using loadtest::SamePixels;

// A w x h picture in one colour, stored as blue, green, red, so Solid(3, 3, 1, 2, 3) has blue 1
// and red 3. One flat colour lets a test recognise a picture from a single pixel.
std::unique_ptr<TBitmap> Solid(Integer w, Integer h, Byte b, Byte g, Byte r) {
  auto bmp = std::make_unique<TBitmap>(w, h, pf24bit);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      Byte* p = bmp->ScanLine(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return bmp;
}

void CopyToClipboard(TBitmap& b) { Clipboard().Assign(&b); }

// The format is forced to 24 bits after the assignment because callers compare raw rows and step
// through them by 3 bytes a pixel, whatever format the clipboard handed back.
std::unique_ptr<TBitmap> FromClipboard() {
  auto b = std::make_unique<TBitmap>();
  b->Assign(&Clipboard());
  b->SetPixelFormat(pf24bit);
  return b;
}

struct ClipboardCommands : ViewerFixture {
  Integer tick = 0;  // each stamp a millisecond later
  // Opens a viewer on a freshly saved picture. The file has to exist before Create, which gets its
  // path as an argument.
  TForm1& Showing(Integer w, Integer h) {
    const std::string path = files.file("shown.bmp");
    Solid(w, h, 1, 2, 3)->SaveToFile(path);
    TForm1& f = Create({path});
    f.Timer3()->SetEnabled(false);  // the tests run the watcher themselves
    // The first reading after this gives millisecond 000, the next 001, so two stamps taken from
    // separate readings always differ. The clock captures the fixture, which therefore has to
    // outlive its use.
    f.Clock = [this] { return EncodeDateTime(2024, 3, 5, 7, 8, 9, static_cast<Word>(tick++)); };
    // Messages from opening the file are dropped, so later checks of boxes count only what the
    // commands under test show.
    boxes.clear();
    return f;
  }
};

TEST_F(ClipboardCommands, CopyPutsTheImageOnTheClipboardAndPasteTakesItBack) {
  TForm1& f = Showing(12, 7);
  f.Copy1Click(nullptr);
  EXPECT_TRUE(SamePixels(*FromClipboard(), *Form1->Document().WorkBitmap));

  // Both the size and the colour differ from the 12x7 picture on show, so a paste that did nothing
  // cannot pass the comparison below.
  auto other = Solid(5, 4, 200, 100, 50);
  CopyToClipboard(*other);
  f.Paste1Click(nullptr);
  EXPECT_EQ(Form1->Document().CurrentName, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ");
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *other));
  EXPECT_TRUE(Form1->Document().NeedsNewName);
  // The ending 001 is the clock's second reading since Showing installed it.
  EXPECT_EQ(Form1->Commands().ClipboardStamp, "20240305_0708_09_001");
  for (TMenuId id :
       {mi::Reload1, mi::F1, mi::F2, mi::N5, mi::S1, mi::N49, mi::N55, mi::N56, mi::StableDiffusion1})
    EXPECT_FALSE(f.Item(id)->Enabled()) << id;
  EXPECT_TRUE(f.Item(mi::N19)->Enabled());
  EXPECT_TRUE(boxes.empty());
  // "/" is shown on the list it opens: the chooser, or the file list when CgSelectDefault is set.
  for (auto [select, n19, n20] :
       {std::tuple{0, "クリップボード - 画像選択(&/)\t/", "クリップボード - 画像ファイルリスト(&F)\tShift+/"},
        std::tuple{1, "クリップボード - 画像選択(&F)\tShift+/",
                   "クリップボード - 画像ファイルリスト(&/)\t/"}}) {
    // The setting is written before the paste because the paste is what sets the captions read
    // below.
    WriteIniInteger(zk::kSection, "CgSelectDefault", select);
    f.Paste1Click(nullptr);
    EXPECT_EQ(f.Item(mi::N19)->Caption(), n19) << select;
    EXPECT_EQ(f.Item(mi::N20)->Caption(), n20) << select;
  }
}

// A paste has to empty the other holders as well as fill the working bitmap, since a flag left set
// would keep the old picture current.
TEST_F(ClipboardCommands, PasteReplacesAJpegOrBigImage) {
  const std::string jpeg = files.file("held.jpg");
  ASSERT_TRUE(SaveBitmapAsJpegFile(*Solid(1600, 1600, 90, 90, 90), jpeg, 90));
  const std::string big = files.file("big.bmp");
  Solid(1700, 20, 70, 70, 70)->SaveToFile(big);
  for (const std::string& path : {jpeg, big}) {
    TForm1& f = Create({path});
    f.Timer3()->SetEnabled(false);
    // Makes sure the file really landed in one of the two holders; otherwise the checks after the
    // paste would prove nothing.
    ASSERT_TRUE(Form1->Document().HoldsJpeg || Form1->Document().HoldsBig) << path;
    auto pasted = Solid(5, 4, 200, 100, 50);
    CopyToClipboard(*pasted);
    f.Paste1Click(nullptr);
    EXPECT_FALSE(Form1->Document().HoldsJpeg || Form1->Document().HoldsBig) << path;
    EXPECT_TRUE(Form1->Document().BigImage->Empty()) << path;
    EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *pasted)) << path;
    Destroy();
  }
}

// The clipboard's block is made on a worker: the picture changed right after the copy, whichever holder
// shows it, leaves the copy as it was. A paste right after takes what was copied last.
TEST_F(ClipboardCommands, ACopyKeepsThePictureAsItWasWhenTheWindowChangesItRightAfter) {
  const std::string plain = files.file("plain.bmp"), jpeg = files.file("held.jpg"),
                    big = files.file("big.bmp");
  Solid(40, 30, 50, 60, 70)->SaveToFile(plain);
  ASSERT_TRUE(SaveBitmapAsJpegFile(*Solid(1600, 1600, 90, 90, 90), jpeg, 90));
  Solid(1700, 20, 70, 70, 70)->SaveToFile(big);
  const struct {
    std::string path;
    Integer w, h;
    Byte b, g, r;
  } cases[] = {{plain, 40, 30, 50, 60, 70}, {jpeg, 1600, 1600, 90, 90, 90}, {big, 1700, 20, 70, 70, 70}};
  for (const auto& c : cases) {
    TForm1& f = Create({c.path});
    f.Timer3()->SetEnabled(false);
    f.Copy1Click(nullptr);
    // The inversion comes straight after the copy, with no wait between. Had the copy followed it,
    // the plain picture's blue of 50 would read 205, far outside the tolerance of 3 below.
    f.I3Click(nullptr);  // inverted in place
    const auto copied = FromClipboard();
    ASSERT_EQ(copied->Width(), c.w) << c.path;
    ASSERT_EQ(copied->Height(), c.h) << c.path;
    // Opposite corners are enough for a solid picture: they show that both the first and the last
    // row arrived.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{c.w - 1, c.h - 1}}) {
      const Byte* p = copied->ScanLine(y) + 3 * x;
      // The margin is for the JPEG case, whose lossy coding may shift a value slightly.
      EXPECT_NEAR(p[0], c.b, 3) << c.path;
      EXPECT_NEAR(p[1], c.g, 3) << c.path;
      EXPECT_NEAR(p[2], c.r, 3) << c.path;
    }
    if (c.path == plain) {
      // A separate copy of the inverted pixels is needed because the paste overwrites the working
      // bitmap. The clipboard still holds the first, uninverted copy here, so a paste that did not
      // pick up the second one would bring back 50, 60, 70 instead of 205, 195, 185.
      TBitmap inverted;
      inverted.Assign(Form1->Document().WorkBitmap.get());
      f.Copy1Click(nullptr);
      f.Paste1Click(nullptr);
      EXPECT_EQ(Form1->Document().CurrentName, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ");
      EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, inverted));
    }
    EXPECT_TRUE(boxes.empty()) << c.path;
    Destroy();
  }
}

TEST_F(ClipboardCommands, VisiblePartNewViewerAndRangeCommandsWithoutARange) {
  TForm1& f = Showing(30, 20);
  // The displayed image, as large as the view.
  f.I1Click(nullptr);
  auto shown = FromClipboard();
  EXPECT_EQ(shown->Width(), 30);
  EXPECT_EQ(shown->Height(), 20);
  EXPECT_EQ(shown->ScanLine(5)[0], 1);  // the image's blue
  // A new viewer on the file, and C1 as it was.
  f.Item(mi::C1)->SetEnabled(false);
  f.N40Click(nullptr);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].back(), Form1->Document().CurrentName);
  EXPECT_FALSE(f.Item(mi::C1)->Enabled());
  // Saving the range without one: no dialog, the clipboard untouched.
  Clipboard().SetAsText("kept");
  bool asked = false;
  // The assignment both records the call and returns true, so a dialog that did open would be
  // noted and accepted.
  const TSaveDialogHook old = SetSaveDialogHook([&](TSaveDialog&) { return asked = true; });
  f.S3Click(nullptr);
  // Put back before the checks, because the hook refers to a local variable that is gone once the
  // test ends.
  SetSaveDialogHook(old);
  EXPECT_FALSE(asked);
  EXPECT_EQ(Clipboard().AsText(), "kept");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClipboardCommands, PasteWithoutAnImageChangesNothing) {
  TForm1& f = Showing(3, 3);
  Clipboard().SetAsText("just text");
  const std::string name = Form1->Document().CurrentName;
  f.Paste1Click(nullptr);
  EXPECT_EQ(Form1->Document().CurrentName, name);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClipboardCommands, TheWatcherKeepsTheTextAndPastesEachNewImageOnce) {
  TForm1& f = Showing(6, 6);
  Clipboard().SetAsText("名前 text");
  f.Timer3Timer(nullptr);
  // The file holds the text as UTF-8 with a CR LF added at the end.
  EXPECT_EQ(zktest::ReadFile(Work() + "ZelkorTempClipText.txt"), "名前 text\r\n");

  f.N38Click(nullptr);
  EXPECT_TRUE(f.Item(mi::N38)->Checked());
  auto first = Solid(30, 20, 9, 9, 9);
  CopyToClipboard(*first);
  f.Timer3Timer(nullptr);  // no size file yet: pasted
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *first));
  // A second paste of the same picture would leave the pixels equal, so the stamp is compared
  // instead: pasting again would take a later clock reading.
  const std::string stamp = Form1->Commands().ClipboardStamp;
  f.Timer3Timer(nullptr);  // the same bitmap: not again
  EXPECT_EQ(Form1->Commands().ClipboardStamp, stamp);

  // A new bitmap of the same size keeps the zoom; a new size starts afresh.
  f.ZoomClick(f.Item(mi::N2001));
  ASSERT_EQ(Form1->View().ZoomPercent, 200);
  // The size stays 30x20 and only the colour changes, so it has to be noticed by its content.
  auto second = Solid(30, 20, 1, 2, 3);
  CopyToClipboard(*second);
  f.Timer3Timer(nullptr);
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *second));
  EXPECT_EQ(Form1->View().ZoomPercent, 200);
  // One column wider with the same colour: the size alone makes the difference, and the zoom falls
  // from 200 to 100.
  auto third = Solid(31, 20, 1, 2, 3);
  CopyToClipboard(*third);
  f.Timer3Timer(nullptr);
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *third));
  EXPECT_EQ(Form1->View().ZoomPercent, 100);

  // Off again: nothing is read.
  f.N38Click(nullptr);
  auto fourth = Solid(8, 8, 0, 0, 0);
  CopyToClipboard(*fourth);
  f.Timer3Timer(nullptr);
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, *third));
}

TEST_F(ClipboardCommands, FileListsGoOutForFileManagersAndComeBackIn) {
  const std::vector<std::string> names = {"/a/b.png", "/c/画像.bmp", "/d"};
  const TClipboardData block = MakeDropFiles(names);
  // The length of 20 is passed explicitly because a plain C string would end at the first zero.
  // The first byte, 0x14, is 20 as well, the length of this header, after which the names begin.
  std::string expected("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  for (const auto& n : names) expected += n + std::string(1, '\0');
  // Each name ends in a zero byte, and one more zero closes the list.
  expected += std::string(1, '\0');
  EXPECT_EQ(std::string(block.begin(), block.end()), expected);

  PutFilesOnClipboard(names);
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->urls().size(), 3);
  EXPECT_EQ(m->urls()[1], QUrl::fromLocalFile(QString::fromStdString(names[1])));
  // File managers of the GNOME family read this format: the word copy, then one file URL a line.
  EXPECT_TRUE(m->data("x-special/gnome-copied-files").startsWith("copy\nfile:///a/b.png\n"));
  PutFilesOnClipboard({});  // nothing for an empty list
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 3);

  // The viewer's own file goes out the same way, and a pasted file list opens its first file.
  TForm1& f = Showing(4, 3);
  const std::string shown = Form1->Document().CurrentName;
  f.F4Click(nullptr);
  // Reading the block back through DropFileNames checks that the command and the parser agree on
  // the layout.
  EXPECT_EQ(DropFileNames(GetClipboardData(CF_HDROP)), std::vector<std::string>{shown});
  const std::string other = files.file("other.bmp");
  Solid(9, 9, 5, 5, 5)->SaveToFile(other);
  PutFilesOnClipboard({other, shown});
  // The list names the file already shown second, so opening the wrong entry would leave the 4x3
  // picture in place of the 9x9 one.
  f.N17Click(nullptr);
  EXPECT_EQ(Form1->Document().CurrentName, other);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 9);

  f.N43Click(nullptr);
  EXPECT_EQ(Clipboard().AsText(), "other.bmp");
  // The shown file is removed from disk while the viewer still has its picture, so the copy has to
  // look at the disk to refuse.
  DeleteFile(other);
  f.F4Click(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "元のファイルが存在しません。");
}

}  // namespace
