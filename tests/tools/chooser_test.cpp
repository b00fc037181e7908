// The image chooser strip through the real library: timers read its panels and press its keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <string>

#include "common/ToolsLibrary.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/KeyState.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using zktest::DeleteAnswer;
using zktest::DialogDriver;
using zktest::kTwoFrameGif;
using zktest::NoisyPng;
namespace fs = std::filesystem;

// Gives each test its own images folder and settings file. A test fills both, sets up a
// DialogDriver and then makes the library call. The driver has to exist first, because the call
// returns only once the strip has closed, with the zero-based index of the chosen entry or -1 for
// none.
struct Chooser : zktest::LibraryWindowTest {
  std::string images = files.file("images") + "/";

  void SetUp() override {
    LibraryWindowTest::SetUp();
    fs::create_directories(images);
  }
  // n pictures "i0.bmp" .. in the images folder, the list starting at "i<current>.bmp".
  void Folder(int n, int current) {
    for (int i = 0; i < n; ++i) {
      // The widths differ by index, so a caption's size tells the pictures apart: i1.bmp is 31x20.
      TBitmap b(30 + i, 20);
      b.SaveToFile(images + "i" + std::to_string(i) + ".bmp");
    }
    // This writes the whole settings file. A test that needs further keys writes it again after
    // Folder, as the clipboard test does.
    zktest::WriteFile(settings,
                      "[Zelkor]\r\nDllFileName=" + images + "i" + std::to_string(current) + ".bmp\r\n");
  }
};

// Waits (pumping events) until the strip has filled its panels.
void WaitLoaded(QWidget* w) {
  QElapsedTimer t;
  t.start();
  // An empty title or the loading text means the strip is not ready. After ten seconds the loop
  // gives up without an error, so a strip that hangs shows up in the expectations of the test and
  // not as an endless run.
  while (t.elapsed() < 10000 && (w->windowTitle().isEmpty() || w->windowTitle() == "読込中…"))
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}
// sendEvent delivers the key before it returns, so the title can be read straight after a press.
// Only the press is sent, without a release.
void Press(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, m);
  QApplication::sendEvent(w, &e);
}
QString Position(QWidget* w) {
  const QString t = w->windowTitle();
  // Cuts out what lies between the first pair of brackets. From "画像選択[2/3] - i1.bmp [31x20]" it
  // takes "2/3", and the size in the second pair is left alone. A title without brackets comes
  // back whole, since both searches give -1 and a length of -1 means the rest.
  return t.mid(t.indexOf('[') + 1, t.indexOf(']') - t.indexOf('[') - 1);
}
QString PanelText(QWidget* w, int panel) {
  return w->findChild<QLabel*>(QString("Panel%1Caption").arg(panel))->text();
}

TEST_F(Chooser, KeysStepThroughSevenImagesAndEnterChoosesTheMiddle) {
  // Starts at index 5, shown as 6/7. Three steps right give 7/7, 1/7 and 2/7. Up then goes from
  // index 1 to -4, which wraps over seven entries to 3, shown as 4/7.
  Folder(7, 5);
  QStringList seen;
  QSize size;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    size = w->size();
    seen << Position(w);
    Press(w, Qt::Key_Right);
    seen << Position(w);
    Press(w, Qt::Key_Right);  // wraps to the first
    seen << Position(w);
    Press(w, Qt::Key_Right);
    seen << Position(w);
    Press(w, Qt::Key_Up);  // 1 - 5 wraps to 3
    seen << Position(w);
    Press(w, Qt::Key_Return);
  }});
  // The result counts from zero while the title counts from one, so 4/7 comes back as 3.
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), 3);
  EXPECT_EQ(seen, (QStringList{"6/7", "7/7", "1/7", "2/7", "4/7"}));
  EXPECT_EQ(size, QSize(1890, 361));
  EXPECT_EQ(Key("DllFileName"), images + "i3.bmp");
  EXPECT_EQ(Key("FileChangeOpenType"), "0");
}

TEST_F(Chooser, TheKeypadPointWithoutNumLockDeletesAndTheStripStays) {
  Folder(3, 1);
  // Starts as false, so the test also fails if the step never runs.
  bool open = false;
  {
    // Answers the delete confirmation with yes, so the driver needs only the one step for the
    // strip itself.
    DeleteAnswer yes(true);
    DialogDriver driver({[&](QWidget* w) {
      WaitLoaded(w);
      Press(w, Qt::Key_Delete, Qt::KeypadModifier);
      // Has to be read before Escape, which closes the strip whatever the delete key did.
      open = w->isVisible();
      Press(w, Qt::Key_Escape);
    }});
    // Escape still means that nothing was chosen, even though a picture was deleted in the
    // meantime.
    EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  }
  EXPECT_TRUE(open);
  EXPECT_FALSE(fs::exists(images + "i1.bmp"));
  EXPECT_TRUE(fs::exists(images + "i0.bmp"));
}

TEST_F(Chooser, AGifFirstSeenAtTheSidePlaysInTheMiddle) {
  TBitmap(30, 20).SaveToFile(images + "a.bmp");
  zktest::WriteFile(images + "b.gif", kTwoFrameGif);
  zktest::WriteFile(settings, "[Zelkor]\r\nDllFileName=" + images + "a.bmp\r\n");
  bool red = false, blue = false;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    Press(w, Qt::Key_Right);  // the GIF, shown at the right first, moves to the middle
    QWidget* image = w->findChild<QWidget*>("Image3");
    QElapsedTimer t;
    t.start();
    // Both frame colours have to turn up in the middle pixel. A GIF that stood still would show
    // only one of them and run into the time limit. Pumping events inside the loop is what lets
    // the animation go on between two grabs.
    while (t.elapsed() < 10000 && !(red && blue)) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      const QColor c = image->grab().toImage().pixelColor(image->width() / 2, image->height() / 2);
      red = red || c == QColor(255, 0, 0);
      blue = blue || c == QColor(0, 0, 255);
    }
    Press(w, Qt::Key_Escape);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  EXPECT_TRUE(red && blue) << "red " << red << ", blue " << blue;
}

TEST_F(Chooser, LargePicturesArriveInTheirOwnPanelsAfterTheStripShows) {
  // One picture is mostly red and the other mostly blue, so the colour of the middle panel tells
  // whose pixels arrived there.
  NoisyPng(images + "a.png", 250, 0, 0);
  NoisyPng(images + "b.png", 0, 0, 250);
  zktest::WriteFile(settings, "[Zelkor]\r\nDllFileName=" + images + "a.png\r\n");
  QColor middle;
  QString position;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    // Stepped on before a's decode is back: what a brings is not shown as b.
    Press(w, Qt::Key_Right);
    QWidget* image = w->findChild<QWidget*>("Image3");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && !image->isVisible()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Keeps pumping for another 300 ms after the image appears, so that a late result for a.png
    // has time to arrive. If it were painted into the middle panel, the pixel read next would be
    // red.
    t.restart();
    while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    middle = image->grab().toImage().pixelColor(image->width() / 2, image->height() / 2);
    position = Position(w);
    Press(w, Qt::Key_Return);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), 1);
  EXPECT_EQ(position, "2/2");
  // The pictures are noisy, so the colour is checked against limits and not for an exact value.
  EXPECT_LT(middle.red(), 16);
  EXPECT_GT(middle.blue(), 240);
  EXPECT_EQ(Key("DllFileName"), images + "b.png");
}

TEST_F(Chooser, FiveImagesIgnoreStepsOfFiveAndOneImageUsesOnlyTheMiddle) {
  Folder(5, 2);
  QStringList seen;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    Press(w, Qt::Key_Up);
    Press(w, Qt::Key_Down);
    // An angle delta of -120 is one wheel notch towards the user. It goes straight to the middle
    // panel, as a real wheel event over it would.
    QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->findChild<QWidget*>("Panel3"), &e);
    seen << Position(w) << PanelText(w, 1);
    Press(w, Qt::Key_Escape);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  EXPECT_EQ(seen, (QStringList{"3/5", ""}));
  EXPECT_EQ(Key("FileChangeOpenType"), "0");

  // Clears out the five pictures, since a leftover would be listed next to the single one.
  fs::remove_all(images);
  fs::create_directories(images);
  Folder(1, 0);
  // Each flag starts at the opposite of what is expected, so a step that never ran cannot pass.
  bool side = true, okShown = true, middleShown = false;
  DialogDriver one({[&](QWidget* w) {
    WaitLoaded(w);
    // One panel from each side of the middle; either of them being enabled fails the test.
    side = w->findChild<QWidget*>("Panel4")->isEnabled() || w->findChild<QWidget*>("Panel1")->isEnabled();
    okShown = w->findChild<QWidget*>("OK4")->isVisible();
    middleShown = w->findChild<QWidget*>("Image3")->isVisible();
    Press(w, Qt::Key_Right);  // nothing to move to
    w->findChild<QAbstractButton*>("OK3")->click();
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), 0);
  EXPECT_FALSE(side);
  EXPECT_FALSE(okShown);
  EXPECT_TRUE(middleShown);
}

TEST_F(Chooser, AFileRemovedWhileTheStripIsOpenShowsThatItIsGone) {
  Folder(3, 0);
  QString before, after;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    // With i0 in the middle, its right-hand neighbour i1 sits in panel 4. The caption is read
    // before the file goes, to show that it was empty until then.
    before = PanelText(w, 4);
    fs::remove(images + "i1.bmp");
    QElapsedTimer t;
    t.start();
    // No key is pressed here: the strip has to notice the missing file by itself while events are
    // pumped.
    while (t.elapsed() < 10000 && PanelText(w, 4).isEmpty())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    after = PanelText(w, 4);
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "この.BMPはありません");
}

TEST_F(Chooser, AnUnlistedNameStartsAtTheFirstEntryAndAnEmptyFolderClosesWithNone) {
  Folder(3, 0);
  // The name is not among the listed pictures, but its folder still decides what is listed.
  zktest::WriteFile(settings, "[Zelkor]\r\nDllFileName=" + images + "other.txt\r\n");
  QString position;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    position = Position(w);
    Press(w, Qt::Key_Return);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), 0);
  EXPECT_EQ(position, "1/3");

  zktest::WriteFile(settings, "[Zelkor]\r\nDllFileName=" + files.file("empty") + "/x.jpg\r\n");
  fs::create_directories(files.file("empty"));
  // Return, a step and the OK button must all leave the empty strip open, and Escape then ends it.
  DialogDriver empty({[&](QWidget* w) {
    WaitLoaded(w);
    Press(w, Qt::Key_Return);
    Press(w, Qt::Key_Right);
    w->findChild<QAbstractButton*>("OK3")->click();
    Press(w, Qt::Key_Escape);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  EXPECT_EQ(Boxes(), "");
}
TEST_F(Chooser, SlideshowEntriesMoveByPositionAndOpenInNewViewers) {
  // The same picture shown twice is two entries; the strip starts at the newest.
  TBitmap x(20, 10), y(10, 20);
  x.SaveToFile(images + "x.bmp");
  y.SaveToFile(images + "y.bmp");
  // The three lists run in parallel, with one line for each entry. Since x.bmp stands at indexes 0
  // and 2, a strip that looked entries up by name would confuse the two.
  zktest::WriteFile(work + "ZelkorTempSlideShow.txt",
                    images + "x.bmp\r\n" + images + "y.bmp\r\n" + images + "x.bmp\r\n");
  zktest::WriteFile(work + "ZelkorTempSlideShowType.txt", "1\r\n4\r\n8\r\n");
  zktest::WriteFile(work + "SlideShowHistoryNumber.txt", "0\r\n1\r\n2\r\n");
  zktest::WriteFile(settings,
                    "[Zelkor]\r\nDllSlideShowHistory=1\r\nCopyOpenLeft=100\r\nCopyOpenTop=50\r\n"
                    "CopyOpenOldWidth=64\r\nCopyOpenOldHeight=32\r\n");
  const std::string started = files.file("started.log");
  const std::string viewer = files.file("viewer.sh");
  // Stands in for the viewer: each start appends its first argument as one line, so the lines of
  // the log count the viewers and show their order.
  zktest::WriteFile(viewer, "#!/bin/sh\necho \"$1\" >> '" + started + "'\n");
  fs::permissions(viewer, fs::perms::owner_all);
  QStringList seen;
  QString join;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    seen << Position(w);
    join = w->findChild<QAbstractButton*>("New3")->text();
    Press(w, Qt::Key_Right);
    seen << Position(w);
    Press(w, Qt::Key_Right);
    seen << Position(w);
    Press(w, Qt::Key_Left);
    Press(w, Qt::Key_Left);
    seen << Position(w);
    w->findChild<QAbstractButton*>("OK3")->click();  // a new viewer; the strip stays
    seen << (w->isVisible() ? "open" : "closed");
    QElapsedTimer wait;
    // The first viewer must have written its line before the second is started, or the order of
    // the two lines compared below would be left to chance.
    wait.start();
    while (wait.elapsed() < 10000 && !fs::exists(started)) QThread::msleep(20);
    w->findChild<QAbstractButton*>("New3")->click();  // the joined page, at the placement of the next
    Press(w, Qt::Key_Escape);
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, viewer), -1);
  EXPECT_EQ(seen, (QStringList{"3/3", "1/3", "2/3", "3/3", "open"}));
  EXPECT_EQ(join, "結合コピー(3x4)");
  QElapsedTimer t;
  t.start();
  auto lines = [&] {
    const std::string all = fs::exists(started) ? zktest::ReadFile(started) : std::string();
    // A log that does not exist yet counts as zero lines.
    return std::count(all.begin(), all.end(), '\n');
  };
  while (t.elapsed() < 10000 && lines() < 2) QThread::msleep(20);
  EXPECT_EQ(zktest::ReadFile(started), images + "x.bmp\n" + settingsFolder + "PX/ZelkorClipTemp.bmp\n");
  EXPECT_EQ(Key("CopyOpenLeft"), "120");  // advanced once, by the image viewer only
  TBitmap page;
  page.LoadFromFile(settingsFolder + "PX/ZelkorClipTemp.bmp");
  // The joined page has the size stored under CopyOpenOldWidth and CopyOpenOldHeight, 64x32.
  EXPECT_EQ(page.Width(), 64);
  EXPECT_EQ(page.Height(), 32);
  EXPECT_EQ(Key("CopyOpen"), "1");
}

TEST_F(Chooser, ClipboardImagesMoveTheOwnerForward) {
  Folder(3, 1);
  zktest::WriteFile(settings, "[Zelkor]\r\nClipboardFileList=1\r\nDllFileName=" + images + "i1.bmp\r\n");
  QString ok, copy, caption;
  DialogDriver driver({[&](QWidget* w) {
    WaitLoaded(w);
    ok = w->findChild<QAbstractButton*>("OK4")->text();
    copy = w->findChild<QAbstractButton*>("New4")->text();
    caption = w->windowTitle();
    // Chooses the right-hand neighbour directly, without stepping to it: i1 is in the middle, so
    // panel 4 holds i2 and the call returns 2.
    w->findChild<QAbstractButton*>("OK4")->click();
  }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), 2);
  EXPECT_EQ(ok, "移動");
  EXPECT_EQ(copy, "コピー");
  EXPECT_EQ(caption, "クリップボード - 画像選択[2/3] - i1.bmp [31x20]");
  EXPECT_EQ(Key("FileChangeOpenType"), "4");
  EXPECT_EQ(Key("DllFileName"), images + "i2.bmp");
  // The call resets the clipboard flag that the settings had at 1.
  EXPECT_EQ(Key("ClipboardFileList"), "0");
}

TEST_F(Chooser, TheMiddlePressThatOpenedTheStripIsSpentForTheViewer) {
  // The viewer's key state, fed by its tracker, holds the press of the hold that opened the strip.
  InstallKeyStateTracker();
  // No release follows, so the button counts as held until something clears it.
  NoteKeyEvent(VK_MBUTTON, true);
  Folder(2, 0);
  // Escape is sent without waiting for the panels to load, so the strip has to accept it at once.
  DialogDriver driver({[&](QWidget* w) { Press(w, Qt::Key_Escape); }});
  EXPECT_EQ(lib.Call(tl3::kFileChange, "/usr/bin/true"), -1);
  // The library has its own copy of the key-state code, yet it cleared the viewer's.
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 0);
}
}  // namespace
