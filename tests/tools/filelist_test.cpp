// The file list window through the real library: timers read its controls and press its buttons.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ToolsLibrary.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using zktest::DeleteAnswer;
using zktest::DialogDriver;
using zktest::kTwoFrameGif;
using zktest::NoisyPng;
namespace fs = std::filesystem;

// Gives each test a picture folder of its own and helpers that make pictures, a slideshow history
// and a recording viewer. The tests read the controls inside a driver step and check what was read
// after the library call has returned.
struct FileList : zktest::LibraryWindowTest {
  // files belongs to the base class, which is constructed first, so it can be used in this
  // initialiser.
  std::string images = files.file("images") + "/";

  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base's preparation has to be called by
    // hand.
    LibraryWindowTest::SetUp();
    fs::create_directories(images);
  }
  // Writes a picture of one colour and hands the path back, so that the call can stand inside an
  // expression.
  std::string Bmp(const std::string& path, int w, int h, TColor c) {
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, c);
    b.SaveToFile(path);
    return path;
  }
  // A stand-in viewer: records its argument and the placement it was handed.
  std::string FakeViewer() {
    const std::string p = files.file("viewer.sh");
    // The script reads the settings when it starts, so it records the placement as the viewer
    // would find it. grep -a keeps a file with non-ASCII bytes from being treated as binary, and
    // tr drops the carriage return that ends each INI line.
    zktest::WriteFile(p, "#!/bin/sh\nleft=$(grep -a '^CopyOpenLeft=' '" + settings +
                             "' | tr -d '\\r')\n"
                             "top=$(grep -a '^CopyOpenTop=' '" +
                             settings +
                             "' | tr -d '\\r')\n"
                             "echo \"$left $top $1\" >> '" +
                             files.file("started.log") + "'\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // The viewers are separate processes, so their lines arrive some time after the press. Polls for
  // up to ten seconds and then returns whatever is there, which may be fewer than n lines; the
  // caller has to check the size. It sleeps without handling events, so windows stand still
  // meanwhile.
  std::vector<std::string> Started(size_t n) const {
    QElapsedTimer t;
    t.start();
    std::vector<std::string> lines;
    while (t.elapsed() < 10000) {
      // The whole log is read again on each pass, so the lines of the previous pass must go first.
      lines.clear();
      if (fs::exists(files.file("started.log"))) {
        std::string all = zktest::ReadFile(files.file("started.log")), line;
        for (char ch : all)
          if (ch == '\n') {
            // A line counts once its newline is there; a half-written last line is left for the
            // next pass.
            lines.push_back(line);
            line.clear();
          } else {
            line += ch;
          }
      }
      if (lines.size() >= n) break;
      QThread::msleep(20);
    }
    return lines;
  }
  // Slideshow history of `pages` pages, page k showing one picture in layout 1.
  void History(int pages) {
    // Four texts run in parallel: line k of each describes page k. They must get the same number
    // of lines, which is why one loop builds them all.
    std::string join, type, number, shown;
    for (int k = 0; k < pages; ++k) {
      // The red value 10 * k stays within a byte up to page 25.
      const std::string pic = Bmp(images + "p" + std::to_string(k) + ".bmp", 16, 8, RGB(10 * k, 0, 0));
      join += "page " + std::to_string(k) + "\r\n";
      type += "1\r\n";
      number += std::to_string(k) + "\r\n";
      shown += pic + "\r\n";
    }
    zktest::WriteFile(work + "SlideShowHistoryJoinName.txt", join);
    zktest::WriteFile(work + "ZelkorTempSlideShowType.txt", type);
    zktest::WriteFile(work + "SlideShowHistoryNumber.txt", number);
    zktest::WriteFile(work + "ZelkorTempSlideShow.txt", shown);
  }
};

// Returns the names in the order the list shows them, selected or not.
QStringList Items(QWidget* w) {
  QStringList out;
  auto* v = w->findChild<QListView*>("ListBox1");
  for (int i = 0; i < v->model()->rowCount(); ++i) out << v->model()->index(i, 0).data().toString();
  return out;
}
// Gives -1 when no entry is current, because an invalid model index has row -1.
int Current(QWidget* w) { return w->findChild<QListView*>("ListBox1")->currentIndex().row(); }
void Select(QWidget* w, int row) {
  auto* v = w->findChild<QListView*>("ListBox1");
  v->setCurrentIndex(v->model()->index(row, 0));
}

TEST_F(FileList, FolderListOpensInANewWindowAndStoresTheShrunkSize) {
  // "A.bmp" and "a.bmp" are two files on a case-sensitive file system, and both must be listed.
  for (const char* n : {"b.bmp", "A.bmp", "a.bmp"}) Bmp(images + n, 40, 20, RGB(0, 128, 0));
  zktest::WriteFile(images + "notes.txt", "x");
  // A folder with a picture's extension checks that the list does not go by the name alone.
  fs::create_directory(images + "dir.bmp");
  Store("DllFileName=" + images + "a.bmp\r\nFileListWidth=5000\r\n");
  QStringList items;
  QString caption;
  // The starting values cannot be results: even an empty list gives -1 for the current row, not
  // -2.
  int current = -2, width = 0, left = -9999;
  DialogDriver driver({[&](QWidget* w) {
    items = Items(w);
    current = Current(w);
    caption = w->windowTitle();
    width = w->frameGeometry().width();
    left = w->frameGeometry().left();
    // Moves away from the entry the window opened with, so the stored name must come from the
    // selection and not from the old setting.
    Select(w, 0);
    zktest::Click(w, "BitBtn3");
  }});
  // BitBtn3 answers 0 and leaves 2 in FileChangeOpenType; closing the window without opening
  // anything answers -1. The program named here exits at once, so nothing else appears.
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), 0);
  EXPECT_EQ(items, (QStringList{"A.bmp", "a.bmp", "b.bmp"}));  // both spellings, no folder, no text file
  EXPECT_EQ(current, 1);
  EXPECT_EQ(caption.toStdString(), "画像ファイルリスト - " + images + "a.bmp [40x20]");
  EXPECT_EQ(width, 1900);
  // A left edge of 10 with a width of 1900 fits a screen 1920 wide: (1920 - 1900) / 2 = 10.
  // Centring with the stored 5000 would have given a negative edge.
  EXPECT_EQ(left, 10);  // centred as shrunk, on the screen
  EXPECT_EQ(Key("FileChangeOpenType"), "2");
  EXPECT_EQ(Key("DllFileName"), images + "A.bmp");
  EXPECT_EQ(Key("FileListWidth"), "1900");
  EXPECT_EQ(Key("ClipboardFileList"), "0");
  EXPECT_EQ(Boxes(), "");
}

TEST_F(FileList, AnUnreadableEntryShowsItsTextAndCannotBeOpened) {
  zktest::WriteFile(images + "broken.bmp", "not a bitmap");
  // ClipboardFileList is 1 here and is back at 0 once the window has closed.
  Store("DllFileName=" + images + "broken.bmp\r\nClipboardFileList=1\r\n");
  QString panel, open;
  bool imageShown = true;
  DialogDriver driver({[&](QWidget* w) {
    panel = w->findChild<QLabel*>("Panel2Caption")->text();
    imageShown = w->findChild<QWidget*>("Image1")->isVisible();
    open = w->findChild<QAbstractButton*>("BitBtn1")->text();
    // Opening the broken file brings a message and leaves the window up, so the step has to close
    // it itself.
    zktest::Click(w, "BitBtn1");
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(panel, "このBMPは開けません");
  EXPECT_FALSE(imageShown);
  EXPECT_EQ(open, "移動");
  EXPECT_NE(Boxes().find("broken.bmpは開けません"), std::string::npos) << Boxes();
  EXPECT_EQ(Key("FileChangeOpenType"), "0");
  EXPECT_EQ(Key("ClipboardFileList"), "0");
}

TEST_F(FileList, TheShortNameBoxIsStoredAtOnceAndNamesStayAsTheyAre) {
  Bmp(images + "a long name.bmp", 4, 4, 0);
  Store("DllFileName=" + images + "a long name.bmp\r\n");
  std::string stored;
  QStringList items;
  DialogDriver driver({[&](QWidget* w) {
    zktest::SetChecked(w, "CheckBox1", true);
    // Read while the window is still open, which shows that the box is stored when it is clicked
    // and not on closing.
    stored = Key("FileListShortFileName");
    items = Items(w);
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(stored, "1");
  EXPECT_EQ(items, QStringList{"a long name.bmp"});  // Linux keeps no short names
}

TEST_F(FileList, AnEmptyFolderKeepsTheWindowUsable) {
  // The named file is never created, so the folder exists but holds nothing to list.
  Store("DllFileName=" + images + "gone.jpg\r\n");
  int count = -1;
  DialogDriver driver({[&](QWidget* w) {
    count = static_cast<int>(Items(w).size());
    zktest::Click(w, "BitBtn1");  // nothing selected: nothing happens
    // The other buttons get the same treatment: with no entry they must neither end the window
    // with a result nor show a message.
    zktest::Click(w, "BitBtn3");
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(FileList, WithTheWheelLockTheListDoesNotScroll) {
  // This many long names do not fit the list, which gives the scroll bar room to move. Without it
  // the unlocked round could not scroll either.
  for (int i = 0; i < 300; ++i)
    Bmp(images + "image_with_a_long_name_" + std::to_string(1000 + i) + ".bmp", 2, 2, 0);
  for (const char* lock : {"1", "0"}) {
    Store(std::string("DllFileName=") + images +
          "image_with_a_long_name_1000.bmp\r\nWheelRotationLock=" + lock + "\r\n");
    int before = -1, after = -1;
    DialogDriver driver({[&](QWidget* w) {
      auto* v = w->findChild<QListView*>("ListBox1");
      QScrollBar* bar = v->horizontalScrollBar();
      before = bar->value();
      const QPoint at(10, 10);
      // One notch of a vertical wheel. The unlocked list turns it into horizontal movement, so the
      // horizontal bar is the one compared.
      QWheelEvent e(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      // Sent to the viewport because that is where a Qt scroll area receives its wheel events.
      QApplication::sendEvent(v->viewport(), &e);
      after = bar->value();
      w->close();
    }});
    EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
    if (std::string(lock) == "1")
      EXPECT_EQ(after, before);
    else
      EXPECT_GT(after, before);
  }
}

TEST_F(FileList, SlidePagesOpenInViewersTwentyPixelsApart) {
  History(3);
  // The pictures are 16 by 8, while the pages are to be 64 by 32; the caption and the width of the
  // saved page must follow the latter.
  Store(
      "DllSlideShowHistory=1\r\nDllSlideShowHistoryW=64\r\nDllSlideShowHistoryH=32\r\nCopyOpenLeft=100\r\n"
      "CopyOpenTop=50\r\nCopyOpenOldWidth=64\r\nCopyOpenOldHeight=32\r\n");
  const std::string viewer = FakeViewer();
  int current = -1, afterF5 = -1;
  QString caption;
  DialogDriver driver({[&](QWidget* w) {
    current = Current(w);
    caption = w->windowTitle();
    // F5 builds the list again: the history it was read from is kept.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(w->findChild<QWidget*>("ListBox1"), &f5);
    afterF5 = static_cast<int>(Items(w).size());
    zktest::Click(w, "BitBtn1");
    // Both presses use the same two keys. Without this wait the second press could move the
    // placement on before the first viewer had read it, and both would record the same position.
    Started(1);  // the first viewer has read its placement
    zktest::Click(w, "BitBtn1");
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, viewer), -1);
  EXPECT_EQ(current, 2);  // the newest page
  EXPECT_EQ(afterF5, 3);
  EXPECT_EQ(caption, "スライドショー(3/3) - page 2 [64x32]");
  // The second viewer may still be starting when the call returns, so its line is waited for here.
  const auto started = Started(2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], "CopyOpenLeft=100 CopyOpenTop=50 " + work + "ZelkorClipTemp.bmp");
  // One step further in both directions: 100 + 20 = 120 and 50 + 20 = 70.
  EXPECT_EQ(started[1], "CopyOpenLeft=120 CopyOpenTop=70 " + work + "ZelkorClipTemp.bmp");
  TBitmap page;
  page.LoadFromFile(work + "ZelkorClipTemp.bmp");
  EXPECT_EQ(page.Width(), 64);
  EXPECT_FALSE(fs::exists(work + "SlideShowHistoryJoinName.txt"));  // the library consumed the history
}

TEST_F(FileList, BatchSaveNamesPagesByOneStampAndChecksTheQuality) {
  // Twelve pages take the numbering past 9, which is where missing zero padding would show.
  History(12);
  Store("DllSlideShowHistory=1\r\nDllSlideShowHistoryW=32\r\nDllSlideShowHistoryH=16\r\nJpegQuality=60\r\n");
  const std::string out = files.file("out");
  fs::create_directories(out);
  // The folder chooser is answered as soon as it shows.
  QTimer chooser;
  // The folder chooser blocks the driver's step inside the click on BitBtn3, so it has to be
  // answered from a timer of its own that fires in the chooser's event loop.
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
        d->setDirectory(QString::fromStdString(out));
        // QFileDialog makes accept() protected, while it is public in QDialog; the cast allows the
        // call, and the virtual function still runs.
        static_cast<QDialog*>(d)->accept();
      }
  });
  chooser.start(20);
  QString restored;
  DialogDriver driver({[&](QWidget* w) {
    // 101 is above the quality range. The text is back at the stored 60 by the next line, so the
    // check runs on the change itself.
    zktest::LineEdit(w, "Edit1")->setText("101");
    restored = zktest::LineEdit(w, "Edit1")->text();
    w->findChild<QListView*>("ListBox1")->selectAll();
    w->findChild<QComboBox*>("ComboBox1")->setCurrentIndex(3);
    zktest::Click(w, "BitBtn3");
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(restored, "60");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  // A directory is read in no particular order. The padded numbers make the order of the strings
  // the order of the pages.
  std::sort(names.begin(), names.end());
  // Has to stop the test on failure, because the lines below index twelve names.
  ASSERT_EQ(names.size(), 12u) << Boxes();
  // The first 15 characters come from the files themselves, so the clock does not matter. What
  // counts is that all twelve names share them, even if saving runs into the next second.
  const std::string stamp = names[0].substr(0, 15);
  for (int n = 1; n <= 12; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d.gif", n);
    EXPECT_EQ(names[static_cast<size_t>(n - 1)], stamp + suffix);
  }
  const std::string boxes = Boxes();
  EXPECT_NE(boxes.find("設定出来ない値です。"), std::string::npos);
  EXPECT_NE(boxes.find(stamp + "_01.gifから"), std::string::npos) << boxes;
}
TEST_F(FileList, AGifPlaysInThePreview) {
  zktest::WriteFile(images + "anim.gif", kTwoFrameGif);
  Store("DllFileName=" + images + "anim.gif\r\n");
  bool red = false, blue = false;
  DialogDriver driver({[&](QWidget* w) {
    QWidget* image = w->findChild<QWidget*>("Image1");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && !(red && blue)) {
      // The animation needs the event loop, which stands still while this step runs, so events are
      // handled here. The loop ends as soon as both colours have been seen, or after ten seconds.
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      // Takes the pixel from the drawn widget, so the frames must reach the screen and not just be
      // decoded.
      const QColor c = image->grab().toImage().pixelColor(image->width() / 2, image->height() / 2);
      red = red || c == QColor(255, 0, 0);
      blue = blue || c == QColor(0, 0, 255);
    }
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_TRUE(red);
  EXPECT_TRUE(blue);
}

TEST_F(FileList, DeleteMovesTheFileToTheTrashAfterTheConfirmation) {
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) Bmp(images + n, 8, 8, RGB(1, 2, 3));
  Store("DllFileName=" + images + "b.bmp\r\n");
  QStringList after, kept;
  {
    // The answer has to be in place before the button is pressed, so it is made ahead of the call.
    // With a refusal the file and the list both stay as they were.
    DeleteAnswer no(false);
    DialogDriver driver({[&](QWidget* w) {
      zktest::Click(w, "BitBtn4");
      kept = Items(w);
      w->close();
    }});
    EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  }
  EXPECT_EQ(kept, (QStringList{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_TRUE(fs::exists(images + "b.bmp"));
  {
    DeleteAnswer yes(true);
    DialogDriver driver({[&](QWidget* w) {
      // The Delete key on the list takes the same path as BitBtn4 in the round before.
      QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
      QApplication::sendEvent(w->findChild<QWidget*>("ListBox1"), &del);
      after = Items(w);
      w->close();
    }});
    EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  }
  EXPECT_EQ(after, (QStringList{"a.bmp", "c.bmp"}));
  EXPECT_FALSE(fs::exists(images + "b.bmp"));
  // The keypad's "." with NumLock off is Delete too.
  {
    DeleteAnswer yes(true);
    DialogDriver driver({[&](QWidget* w) {
      // b.bmp is gone by now and a.bmp is the entry deleted, which leaves c.bmp alone in the list.
      QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::KeypadModifier);
      QApplication::sendEvent(w->findChild<QWidget*>("ListBox1"), &del);
      after = Items(w);
      w->close();
    }});
    EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  }
  EXPECT_EQ(after, (QStringList{"c.bmp"}));
  const std::string trash = env.root() + "/data/Trash/";
  // The desktop trash keeps the file under files and its origin under info; both must exist for it
  // to be restorable.
  EXPECT_TRUE(fs::exists(trash + "files/b.bmp"));
  EXPECT_TRUE(fs::exists(trash + "info/b.bmp.trashinfo"));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(FileList, AFileThatCannotGoToTheTrashStaysListedWithTheError) {
  for (const char* n : {"a.bmp", "b.bmp"}) Bmp(images + n, 8, 8, RGB(1, 2, 3));
  Store("DllFileName=" + images + "a.bmp\r\n");
  // A trash that cannot be made: its place holds a file (this holds for root too).
  fs::create_directories(env.root() + "/data");
  zktest::WriteFile(env.root() + "/data/Trash", "not a folder");
  QStringList after;
  int current = -1;
  {
    DeleteAnswer yes(true);
    DialogDriver driver({[&](QWidget* w) {
      zktest::Click(w, "BitBtn4");
      // The deletion was confirmed but failed. The entry must stay and remain current, because the
      // file is still in the folder.
      after = Items(w);
      current = Current(w);
      w->close();
    }});
    EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  }
  EXPECT_TRUE(fs::exists(images + "a.bmp"));
  EXPECT_EQ(after, (QStringList{"a.bmp", "b.bmp"}));
  EXPECT_EQ(current, 0);
  EXPECT_NE(Boxes().find("ごみ箱に移動できませんでした。"), std::string::npos) << Boxes();
}
// Handles events while waiting, so finished decodes can arrive and the window can repaint. With
// the default condition it is a plain delay of ms milliseconds; with one it ends as soon as that
// holds. It does not tell the caller which of the two ended it.
void Wait(
    int ms, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !done()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Declared ahead because the next test uses it before its definition.
QColor PreviewCentre(QWidget* w);

TEST_F(FileList, ALargePictureArrivesAfterTheWindowAndTheLatestEntryWins) {
  const std::string a = NoisyPng(images + "a.png", 250, 0, 0);
  // A large bitmap goes the same way.
  const std::string b = Bmp(images + "b.bmp", 700, 500, RGB(0, 0, 250));
  Store("DllFileName=" + a + "\r\n");
  QString caption;
  QColor centre;
  DialogDriver driver({[&](QWidget* w) {
    // The other entry asked for at once: whatever a's decode brings later is not shown under it.
    Select(w, 1);
    const QString want = QString::fromStdString("画像ファイルリスト - " + b + " [700x500]");
    // The caption contains the picture's size, so it matches once b itself has been read.
    Wait(10000, [&] { return w->windowTitle() == want; });
    // Gives a late result for a the time to arrive. Without this pause the check could pass before
    // the wrong picture had replaced b.
    Wait(300);
    caption = w->windowTitle();
    centre = PreviewCentre(w);
    // Back to a and closed while it decodes: the window goes without waiting for a picture nobody sees.
    Select(w, 0);
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(caption.toStdString(), "画像ファイルリスト - " + b + " [700x500]");
  // The bounds leave some room around the picture's 0 and 250; a's red of 250 would miss both.
  EXPECT_LT(centre.red(), 16);
  EXPECT_GT(centre.blue(), 240);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(FileList, OpeningBeforeTheLargePreviewArrivesOpensIt) {
  const std::string a = NoisyPng(images + "a.png", 250, 0, 0);
  Store("DllFileName=" + a + "\r\n");
  // Pressed in the first step, without waiting for the preview. The name stored must therefore
  // come from the list entry and not from the loaded picture.
  DialogDriver driver({[&](QWidget* w) { zktest::Click(w, "BitBtn3"); }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), 0);
  EXPECT_EQ(Key("FileChangeOpenType"), "2");
  EXPECT_EQ(Key("DllFileName"), a);
  EXPECT_EQ(Boxes(), "");
}

// The centre belongs to the picture even when its shape leaves empty edges in the widget.
QColor PreviewCentre(QWidget* w) {
  QWidget* image = w->findChild<QWidget*>("Image1");
  return image->grab().toImage().pixelColor(image->width() / 2, image->height() / 2);
}
// The file's bytes replaced while its size and time stay as they were, or with a later time.
void Rewrite(const std::string& path, const std::string& from, bool later) {
  // The times are taken before the copy, which changes them, and are put back afterwards. The size
  // stays the same just because callers pass a replacement of equal length. A failed assertion
  // leaves this helper but does not stop the test that called it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  timespec times[2] = {st.st_atim, st.st_mtim};
  // Moves the modification time alone, by two whole seconds, so the file counts as changed
  // although its size is the same.
  if (later) times[1].tv_sec += 2;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileList, ANewWindowSizeScalesTheLoadedPreviewAndReadsOnlyAChangedFile) {
  const std::string a = Bmp(images + "a.bmp", 40, 20, RGB(255, 0, 0));
  // Lies outside the picture folder, so it is not listed. The same dimensions give it the same
  // length as a.bmp.
  const std::string green = Bmp(files.file("green.bmp"), 40, 20, RGB(0, 255, 0));
  Store("DllFileName=" + a + "\r\n");
  QColor afterResize, afterChange;
  DialogDriver driver({[&](QWidget* w) {
    // The bytes are green now, but size and time match what was loaded. The preview must still be
    // red after the resize, which shows it was scaled from memory.
    Rewrite(a, green, false);
    w->resize(w->width() + 40, w->height() + 30);
    // The resize and the repaint have to be handled before the pixel is taken, otherwise it would
    // show the state before them.
    QApplication::processEvents();
    afterResize = PreviewCentre(w);
    Rewrite(a, green, true);
    // A different size again, so that a second resize really takes place; this time the later time
    // makes the file be read and the centre turns green.
    w->resize(w->width() - 20, w->height() - 10);
    QApplication::processEvents();
    afterChange = PreviewCentre(w);
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kCgFileList, "/usr/bin/true"), -1);
  EXPECT_EQ(afterResize, QColor(255, 0, 0)) << "the unchanged file was read again";
  EXPECT_EQ(afterChange, QColor(0, 255, 0));
}
}  // namespace
