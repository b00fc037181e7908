/*
 * Drives the viewer's save paths from end to end and checks the files, dialogs, message boxes and
 * document state they leave behind. The fixture replaces the save dialog and the message box with
 * hooks: a dialog is recorded and then answered by a function the test sets, and a box is recorded
 * and answered from its button type. A test first shows a generated pattern under a fixed clock,
 * then sets the answer, calls a save method and reads the written file back as 24-bit pixels. The
 * JPEG dialog is not covered by these hooks, so its OK button is pressed by something armed before
 * the save call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Text.h"
#include "platform/graphics/ImageService.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Clipboard.h"
#include "tests/support/JpegDialogOk.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/Loading.h"

namespace {
using loadtest::Pattern;

// Largest channel difference, or the mean one; -1 for another size.
int MaxDifference(const TBitmap& a, const TBitmap& b, bool mean = false) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int d = 0;
  Int64 sum = 0;
  // Compares raw bytes, three per pixel, so both bitmaps must be 24-bit.
  for (Integer y = 0; y < a.Height(); ++y)
    for (Integer x = 0; x < 3 * a.Width(); ++x) {
      const int e = std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
      d = std::max(d, e);
      sum += e;
    }
  // The Int64 factor keeps the channel count from overflowing. The division truncates: a mean of
  // 3.9 comes back as 3, so a limit of 3 accepts means below 4.
  return mean ? static_cast<int>(sum / (Int64{a.Width()} * a.Height() * 3)) : d;
}

// Records what the viewer asks and lets a test script the replies. By default the save dialog is
// cancelled and a yes/no question gets Yes.
struct Saving : ViewerFixture {
  std::vector<TSaveDialog> dialogs;  // what each dialog started with
  // Stands for the user in the save dialog: it may edit the dialog's fields, and returns true for
  // OK or false for Cancel.
  std::function<bool(TSaveDialog&)> answer = [](TSaveDialog&) { return false; };
  TSaveDialogHook oldSaveHook;
  Integer confirmAnswer = IDYES;

  void SetUp() override {
    ViewerFixture::SetUp();
    // The dialog is copied before the answer edits it, so dialogs holds the proposed name and
    // filter, not the chosen ones.
    oldSaveHook = SetSaveDialogHook([this](TSaveDialog& d) {
      dialogs.push_back(d);
      return answer(d);
    });
    SetMessageBoxHook([this](const TMessageBoxCall& c) {
      boxes.push_back(c);
      // The low four bits of Flags hold the button set; icon and default-button flags lie above
      // them and must be masked off before the comparison.
      return (c.Flags & 0xF) == MB_YESNO ? confirmAnswer : IDOK;
    });
  }
  void TearDown() override {
    // The installed hook captures this fixture, so it must not outlive it.
    SetSaveDialogHook(oldSaveHook);
    ViewerFixture::TearDown();
  }
  // A viewer showing a w x h BMP pattern.
  TForm1& Showing(Integer w, Integer h, Byte seed = 9) {
    const std::string path = files.file("shown.bmp");
    Pattern(w, h, seed)->SaveToFile(path);
    TForm1& f = Create({path});
    // The fixed clock makes generated names predictable: this moment gives 20240305_0708_09.
    f.Clock = [] { return EncodeDateTime(2024, 3, 5, 7, 8, 9, 45); };
    // Boxes raised while opening are dropped, so a test counts those of its own saves.
    boxes.clear();
    return f;
  }
  // A failed load is reported with its path but still returns a bitmap, so the calling test
  // carries on.
  static std::unique_ptr<TBitmap> Read(const std::string& path) {
    auto b = std::make_unique<TBitmap>();
    EXPECT_TRUE(LoadImageAs24Bit(path, *b)) << path;
    return b;
  }
  // Choose this name in the dialog.
  void Choose(const std::string& name, Integer filterIndex = 0) {
    // Name and index are captured by value because the lambda runs later, when the dialog opens.
    // An index of 0 keeps the filter the dialog started with.
    answer = [name, filterIndex](TSaveDialog& d) {
      d.FileName = name;
      if (filterIndex) d.FilterIndex = filterIndex;
      return true;
    };
  }
};

TEST_F(Saving, EveryFormatRoundTripsFromEveryHolder) {
  struct Case {
    Integer w, h;  // 1600 goes to the big image
    const char* ext;
    int tolerance;  // largest difference; for JPEG the mean one
  } cases[] = {
      {40, 30, ".bmp", 0},  {40, 30, ".png", 0},  {40, 30, ".gif", 8},  {40, 30, ".jpg", 3},
      {1600, 4, ".bmp", 0}, {1600, 4, ".png", 0}, {1600, 4, ".gif", 8}, {1600, 4, ".jpg", 3},
  };
  for (const auto& c : cases) {
    // The patterns fill fewer than 256 cells of the median cut, so GIF only loses the bits a cell drops.
    TForm1& f = Showing(c.w, c.h);
    EXPECT_EQ(Form1->Document().HoldsBig, c.w >= 1600);
    const auto expected = Pattern(c.w, c.h, 9);
    const std::string out = files.file(std::string("out") + c.ext);
    // Must be armed before the save, which does not return until the JPEG dialog has been closed.
    if (c.ext == std::string(".jpg")) zktest::PressOkInJpegDialog(20);
    ASSERT_TRUE(f.SaveImageAs(out, 0)) << c.ext;
    // The second letter of the extension picks the measure: the mean for .jpg, the largest
    // difference for the other formats.
    EXPECT_LE(MaxDifference(*Read(out), *expected, c.ext[1] == 'j'), c.tolerance) << c.w << c.ext;
    EXPECT_TRUE(boxes.empty()) << c.ext;
    // The JPEG went through the library's dialog and the tool result file, which is gone again.
    EXPECT_FALSE(FileExists(zk::ToolResultFile(Work(), InstanceNumber())));
    // The same names come round again for the 1600-wide cases, which must not find a file from the
    // 40-wide ones.
    DeleteFile(out);
    Destroy();
  }
}

// The JPEG dialog reads the picture itself: when it shows, nothing of the picture has gone through the
// work folder, whichever holder has it, and for the visible part and a screenshot too. After OK the file
// holds the picture, and the picture shown is untouched.
TEST_F(Saving, TheJpegDialogShowsWithoutThePictureWrittenToAFile) {
  const std::string jpegFile = files.file("holder.jpg");
  {
    std::unique_ptr<TBitmap> p = Pattern(64, 48, 5);
    ASSERT_TRUE(SaveBitmapAsJpegFile(*p, jpegFile, 100));
  }
  // One row per source of pixels: show prepares the viewer, save starts the matching call, and
  // expected gives the picture the file should hold.
  struct Case {
    const char* what;
    std::function<TForm1&()> show;
    std::function<bool(TForm1&, const std::string&)> save;
    std::function<std::unique_ptr<TBitmap>()> expected;
  } cases[] = {
      {"bitmap", [&]() -> TForm1& { return Showing(40, 30); },
       [](TForm1& f, const std::string& out) { return f.SaveImageAs(out, 0); },
       [] { return Pattern(40, 30, 9); }},
      {"big bitmap", [&]() -> TForm1& { return Showing(1600, 4); },
       [](TForm1& f, const std::string& out) { return f.SaveImageAs(out, 0); },
       [] { return Pattern(1600, 4, 9); }},
      {"JPEG holder", [&]() -> TForm1& { return Create({jpegFile}); },
       [](TForm1& f, const std::string& out) { return f.SaveImageAs(out, 0); },
       [&] {
         // The source is itself lossy, so the comparison is with its decoded pixels, not with the
         // pattern it was made from.
         auto b = std::make_unique<TBitmap>();
         LoadImageAs24Bit(jpegFile, *b);
         return b;
       }},
      {"visible part",
       [&]() -> TForm1& {
         TForm1& f = Showing(40, 30);
         // Set by hand to a pattern unlike the shown image, so saving the wrong one of the two
         // would be noticed. The 1 passed to SaveImageAs below selects it.
         f.View().VisiblePartBitmap = Pattern(20, 10, 4);
         return f;
       },
       [](TForm1& f, const std::string& out) { return f.SaveImageAs(out, 1); },
       [] { return Pattern(20, 10, 4); }},
      {"screenshot",
       [&]() -> TForm1& {
         TForm1& f = Showing(8, 6);
         f.Commands().ScreenshotBitmap->Assign(Pattern(50, 40, 3).get());
         return f;
       },
       [](TForm1& f, const std::string& out) { return f.SaveScreenshotAs(out); },
       [] { return Pattern(50, 40, 3); }},
  };
  for (const Case& c : cases) {
    TForm1& f = c.show();
    Integer w = 0, h = 0;
    CurrentImageSize(f.Document(), w, h);
    const std::string out = files.file("out.jpg");
    // The placeholder makes the later comparison with an empty list fail if the dialog never
    // appeared.
    std::vector<std::string> workFiles{"<the dialog did not show>"};
    QTimer poll;
    // Runs from the event loop while the save call is still waiting on its dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->windowTitle().endsWith(QString::fromUtf8("に保存"))) continue;
        auto* ok = top->findChild<QAbstractButton*>("BitBtn1");
        // True at the first sighting only: afterwards the list is empty or holds real names. The
        // folder is thus listed before OK is pressed, and later ticks cannot overwrite the result.
        if (workFiles.size() == 1 && workFiles[0][0] == '<') {
          workFiles.clear();
          for (const TDirEntry& e : ListFolder(Work()))
            if (UpperCase(ExtractExtensionW(e.Name)) == ".BMP") workFiles.push_back(e.Name);
        }
        // While OK is still disabled, the timer keeps running and a later tick tries again.
        if (ok && ok->isEnabled()) {
          poll.stop();
          ok->click();
        }
      }
    });
    poll.start(5);
    ASSERT_TRUE(c.save(f, out)) << c.what;
    EXPECT_EQ(workFiles, std::vector<std::string>{}) << c.what;
    EXPECT_LE(MaxDifference(*Read(out), *c.expected(), true), 3) << c.what;
    Integer w2 = 0, h2 = 0;
    CurrentImageSize(f.Document(), w2, h2);
    EXPECT_EQ(std::make_pair(w2, h2), std::make_pair(w, h)) << c.what;
    EXPECT_TRUE(boxes.empty()) << c.what;
    DeleteFile(out);
    Destroy();
  }
}

TEST_F(Saving, UnsupportedExtensionWritesNothing) {
  TForm1& f = Showing(8, 8);
  // Covers an unsupported extension, one in mixed case and a name with none; each must raise
  // exactly one box.
  for (const char* name : {"x.tga", "x.Tiff", "x"}) {
    boxes.clear();
    EXPECT_FALSE(f.SaveImageAs(files.file(name), 0));
    EXPECT_FALSE(FileExists(files.file(name)));
    ASSERT_EQ(boxes.size(), 1u);
  }
  f.SaveImageAs(files.file("x.tga"), 0);
  EXPECT_EQ(boxes.back().Text, "TGA形式の保存には対応していません。");
}

TEST_F(Saving, AFailedGifSaveLeavesTheShownImage) {
  TForm1& f = Showing(300, 200);  // more than 256 colours: the reduction would change pixels
  const auto before = Pattern(300, 200, 9);
  // The folder does not exist, so the failure comes from writing, after the dialog was accepted.
  // The colour reduction must not have reached the shown image by then.
  Choose(files.file("missing/folder/x.gif"));
  EXPECT_FALSE(f.SaveAsDialog(0, 0));
  EXPECT_EQ(MaxDifference(*Form1->Document().WorkBitmap, *before), 0);
  ASSERT_FALSE(boxes.empty());  // the writer's error was shown
  // Written, the shown image takes the file's colours.
  Choose(files.file("x.gif"));
  ASSERT_TRUE(f.SaveAsDialog(0, 0));
  EXPECT_GT(MaxDifference(*Form1->Document().WorkBitmap, *before), 0);
  EXPECT_EQ(MaxDifference(*Form1->Document().WorkBitmap, *Read(files.file("x.gif"))), 0);
}

TEST_F(Saving, SaveAsProposesNamesAndUpdatesTheViewer) {
  TForm1& f = Showing(20, 10);
  // A file of its own: the dialog starts with it; a chosen name without extension takes the filter's.
  Choose(files.file("chosen"), 3);
  ASSERT_TRUE(f.SaveAsDialog(0, 0));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].FileName, files.file("shown.bmp"));
  EXPECT_EQ(dialogs[0].FilterIndex, 1);
  const std::string png = files.file("chosen.png");
  EXPECT_TRUE(FileExists(png));
  EXPECT_EQ(Form1->Document().CurrentName, png);
  EXPECT_EQ(Form1->Document().SaveName, png);
  EXPECT_EQ(f.Caption(), "chosen.png  20x10");
  EXPECT_EQ(Application()->Title(), "chosen.png");
  EXPECT_EQ(ReadSettingText("SaveFileExt"), ".png");

  // An existing file asks first; No keeps everything.
  confirmAnswer = IDNO;
  Choose(png);
  EXPECT_FALSE(f.SaveAsDialog(0, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "「chosen.png」は存在します。\r\n上書きしますか？");
  EXPECT_EQ(Form1->Document().SaveName, png);
  // Cancelled: the old name is restored.
  answer = [](TSaveDialog&) { return false; };
  // With this setting the dialog proposes a name generated from the clock instead of the current
  // file's name.
  WriteIniInteger("Zelkor", "SaveAsToNewName", 1);
  EXPECT_FALSE(f.SaveAsDialog(0, 0));
  EXPECT_EQ(Form1->Document().SaveName, png);
  EXPECT_EQ(dialogs.back().FileName, "20240305_0708_09.png");
}

TEST_F(Saving, GeneratedNamesFollowTheModeAndCounters) {
  TForm1& f = Showing(4, 4);
  Form1->Document().NeedsNewName = true;  // as for a pasted image
  // No saving filter matches .tif, so the proposal falls back to .bmp, and the setting is
  // corrected even though the dialog is cancelled.
  WriteIniString("Zelkor", "SaveFileExt", ".tif");
  EXPECT_FALSE(f.SaveAsDialog(0, 0));
  EXPECT_EQ(dialogs.back().FileName, "20240305_0708_09.bmp");
  EXPECT_EQ(ReadSettingText("SaveFileExt"), ".bmp");

  WriteIniInteger("Zelkor", "NewFileNameMode", 9);
  // The counter's last three-digit value: the name becomes image999 and the stored counter wraps
  // to 1.
  WriteIniInteger("Zelkor", "NewFileNameInc3Count", 999);
  answer = [this](TSaveDialog& d) {
    // The proposal is a bare name, so the answer places it in the test's own folder.
    d.FileName = files.file(d.FileName);
    return true;
  };
  ASSERT_TRUE(f.SaveAsDialog(0, 0));
  EXPECT_TRUE(FileExists(files.file("image999.bmp")));
  EXPECT_EQ(ReadSetting("NewFileNameInc3Count"), 1);
  // The visible part keeps the current name and generates a name whatever the settings.
  WriteIniInteger("Zelkor", "NewFileNameMode", 10);
  const std::string current = Form1->Document().CurrentName;
  f.MakeVisiblePartBitmap();
  ASSERT_TRUE(f.SaveAsDialog(0, 1));
  EXPECT_TRUE(FileExists(files.file("img00001.bmp")));
  EXPECT_EQ(ReadSetting("NewFileNameInc5Count"), 2);
  EXPECT_EQ(Form1->Document().CurrentName, current);
  // A name with a control character is refused.
  Choose(files.file("a\nb.bmp"));
  boxes.clear();
  EXPECT_FALSE(f.SaveAsDialog(0, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "ファイル名とフォルダ名が長すぎます。");
}

TEST_F(Saving, ClipboardTextJoinsTheGeneratedName) {
  TForm1& f = Showing(4, 4);
  // The colon becomes an underscore, the inner line break a space, and the final break is dropped:
  // "a_b second" follows the timestamp directly.
  zktest::WriteFile(Work() + "ZelkorTempClipText.txt", "a:b\r\nsecond\r\n");
  EXPECT_FALSE(f.SaveAsDialog(3, 0));
  EXPECT_EQ(dialogs.back().FileName, "20240305_0708_09a_b second.bmp");
  // Without replacement the colon stays, so the name is refused before a dialog opens.
  WriteIniInteger("Zelkor", "SaveNameReplace", 0);
  EXPECT_FALSE(f.SaveAsDialog(3, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "クリップボード文字列 a:b second\r\nこれはファイル名に使えません。");
  EXPECT_EQ(dialogs.size(), 1u);  // no dialog after the error
}

TEST_F(Saving, OverwriteSaveWritesTheCurrentFileOrSaysItIsGone) {
  TForm1& f = Showing(6, 5);
  const std::string path = Form1->Document().CurrentName;
  ::chmod(path.c_str(), 0600);
  // Changes one byte in memory, so the file can only show 0x55 if the save really wrote it. The
  // 0600 mode set above must survive that write.
  Form1->Document().WorkBitmap->ScanLine(0)[0] = 0x55;
  ASSERT_TRUE(f.OverwriteSave());
  EXPECT_EQ(Read(path)->ScanLine(0)[0], 0x55);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the target was left in the folder.
  EXPECT_EQ(ListFolder(files.path()).size(), 1u);

  // Overwriting must not recreate a file that has vanished.
  DeleteFile(path);
  EXPECT_FALSE(f.OverwriteSave());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "上書き対象ファイル " + path + " が存在していません。");
}

TEST_F(Saving, AFileWithoutWriteBitsIsNeverReplaced) {
  TForm1& f = Showing(6, 5);
  const std::string path = Form1->Document().CurrentName, shot = files.file("shot.png");
  Pattern(4, 4, 1)->SaveToFile(shot);
  // Makes the image differ from its file, so a write that slipped through would change the bytes
  // compared below.
  Form1->Document().WorkBitmap->ScanLine(0)[0] = 0x55;
  const std::string before = zktest::ReadFile(path), shotBefore = zktest::ReadFile(shot);
  ::chmod(path.c_str(), 0444);
  ::chmod(shot.c_str(), 0444);
  const std::string message = "「" + path + "」は書き込みが禁止されているため保存出来ません。";
  // Overwrite-save, and Save As onto it in every format, once the overwrite was confirmed.
  EXPECT_FALSE(f.OverwriteSave());
  for (const char* ext : {".bmp", ".png", ".gif"}) {
    const std::string target = ChangeFileExt(path, ext);
    // The .bmp target is the shown file itself; the .png and .gif ones are created here so that
    // they too exist and are protected.
    if (target != path) {
      zktest::WriteFile(target, "old");
      ::chmod(target.c_str(), 0444);
    }
    Choose(target);
    EXPECT_FALSE(f.SaveAsDialog(0, 0)) << ext;
    EXPECT_EQ(zktest::ReadFile(target), target == path ? before : "old") << ext;
  }
  // Box 0 is the overwrite-save refusal; then come pairs for .bmp (1, 2), .png (3, 4) and .gif (5,
  // 6), which puts refusals at even indexes.
  ASSERT_EQ(boxes.size(), 7u);  // the refusal, then per Save As the overwrite question and the refusal
  EXPECT_EQ(boxes[0].Text, message);
  EXPECT_EQ(boxes[2].Text, message);
  EXPECT_EQ(boxes[6].Text,
            "「" + ChangeFileExt(path, ".gif") + "」は書き込みが禁止されているため保存出来ません。");
  EXPECT_EQ(Form1->Document().CurrentName, path);
  EXPECT_EQ(zktest::ReadFile(path), before);
  // A screenshot onto a protected file neither.
  boxes.clear();
  Form1->Commands().ScreenshotBitmap = Pattern(3, 3, 2);
  EXPECT_FALSE(f.SaveScreenshotAs(shot));
  EXPECT_EQ(zktest::ReadFile(shot), shotBefore);
  // Called directly, SaveScreenshotAs asks no overwrite question, so the single box is the
  // refusal.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ListFolder(files.path()).size(), 4u);  // the picture, the shot and the two others
}

TEST_F(Saving, ScreenshotsSaveTheShotUnderAGeneratedNameAndKeepTheImageCurrent) {
  TForm1& f = Showing(8, 6);
  const std::string current = Form1->Document().CurrentName;
  Form1->Commands().ScreenshotBitmap->Assign(Pattern(50, 40, 3).get());
  for (const char* ext : {".png", ".gif", ".bmp", ".jpg"}) {
    answer = [this, ext](TSaveDialog& d) {
      // The clock stands still, so each round proposes the same base name; the differing extension
      // keeps the files apart and avoids an overwrite question.
      d.FileName = files.file(ChangeFileExt(d.FileName, ext));
      return true;
    };
    if (ext == std::string(".jpg")) zktest::PressOkInJpegDialog(20);
    ASSERT_TRUE(f.SaveAsDialog(1, 0)) << ext;
    // The first 16 characters are the timestamp: 8 for the date, 4 and 2 for the time, and 2
    // underscores.
    EXPECT_EQ(dialogs.back().FileName.substr(0, 16), "20240305_0708_09") << ext;
    // Width 50 belongs to the screenshot; the shown image is 8 wide.
    EXPECT_EQ(Read(files.file(std::string("20240305_0708_09") + ext))->Width(), 50) << ext;
    EXPECT_EQ(Form1->Document().CurrentName, current);
  }
  boxes.clear();
  EXPECT_FALSE(f.SaveScreenshotAs(files.file("shot.tga")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "TGA形式の保存には対応していません。");
}

TEST_F(Saving, CanSaveFileByExtensionOutsideASlideshow) {
  TForm1& f = Showing(2, 2);
  for (const char* n : {"a.bmp", "a.GIF", "a.png", "a.jpg", "a.JPEG", "a.jpe"})
    EXPECT_TRUE(f.CanSaveFile(n)) << n;
  // The last extension decides, so a.bmp.txt counts as .txt.
  for (const char* n : {"a.tif", "a", "a.bmp.txt"}) EXPECT_FALSE(f.CanSaveFile(n)) << n;
  // The same name was accepted above, so the refusal comes from the running slideshow alone.
  Form1->Slideshow().Running = true;
  EXPECT_FALSE(f.CanSaveFile("a.bmp"));
}

}  // namespace
