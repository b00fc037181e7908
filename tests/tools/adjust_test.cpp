// The adjustment dialogs and the JPEG save dialog through the real library, driven by timers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/ToolsLibrary.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using zktest::DialogDriver;

struct Adjust : zktest::LibraryWindowTest {
  std::string image = work + "ZelkorTemp7.bmp";
  std::string result = work + "ZelkorTemp7.ini";

  void SetUp() override {
    LibraryWindowTest::SetUp();
    ASSERT_NE(lib.handle, nullptr);
    WriteImage(RGB(200, 100, 50));
  }
  void WriteImage(TColor c, Integer w = 60, Integer h = 40) {
    TBitmap b(w, h, pf24bit);
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) b.SetPixelColor(x, y, c);
    b.SaveToFile(image);
  }
  Integer Call(const char* name, const std::string& arg) { return lib.Call(name, arg); }
  std::string Result(const char* key) const {
    return TIniFile(result).ReadString("ZelkorTL", key, "<missing>");
  }
};

QScrollBar* Bar(QWidget* w, int i) {
  return w->findChild<QScrollBar*>(("ScrollBar" + std::to_string(i)).c_str());
}

// The colour of the middle of the preview area as the dialog shows it.
QRgb PreviewCentre(QWidget* w) {
  const QImage shot = w->grab().toImage();
  const QWidget* panel = w->findChild<QWidget*>("Panel1");
  return shot.pixel(shot.width() / 2, (panel->y() - 1) / 2);
}

TEST_F(Adjust, OkWritesEverySliderAndCancelWritesNothing) {
  struct Case {
    const char* exportName;
    const char* caption;
    std::vector<int> values;
  } cases[] = {{tl3::kLightContrast, "明るさ・コントラスト", {25, -40}},
               {tl3::kColorBalance, "カラーバランス", {-100, 0, 100}},
               {tl3::kHsvChange, "色相・彩度", {-180, 50, -5}},
               {tl3::kGammaRevise, "ガンマ補正", {-255}}};
  for (const Case& c : cases) {
    std::filesystem::remove(result);
    QString caption;
    DialogDriver cancel({[&](QWidget* w) {
      caption = w->windowTitle();
      Bar(w, 1)->setValue(3);
      zktest::Click(w, "BitBtn2");
    }});
    EXPECT_EQ(Call(c.exportName, image), 1) << c.exportName;
    EXPECT_EQ(caption, c.caption);
    EXPECT_FALSE(std::filesystem::exists(result)) << c.exportName;
    DialogDriver ok({[&](QWidget* w) {
      for (size_t i = 0; i < c.values.size(); ++i) Bar(w, static_cast<int>(i) + 1)->setValue(c.values[i]);
      zktest::Click(w, "BitBtn1");
    }});
    EXPECT_EQ(Call(c.exportName, image), 0) << c.exportName;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(Result(("ScrollBar" + std::to_string(i + 1)).c_str()), std::to_string(c.values[i]))
          << c.exportName;
  }
}

TEST_F(Adjust, EditsTakeNumbersInTheSliderRangeAndRefuseOtherKeys) {
  struct Step {
    const char* text;
    int slider;
  };
  int afterDash = 99, afterMinusFive = 99, after150 = 99;
  QString textAfter150;
  DialogDriver driver({[&](QWidget* w) {
    QLineEdit* e = zktest::LineEdit(w, "Edit1");
    e->setText("-");
    afterDash = Bar(w, 1)->value();
    e->setText("-5");
    afterMinusFive = Bar(w, 1)->value();
    e->setText("150");
    after150 = Bar(w, 1)->value();
    textAfter150 = e->text();
    // A letter is refused before it reaches the text.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(e, &letter);
    zktest::Click(w, "BitBtn1");
  }});
  EXPECT_EQ(Call(tl3::kLightContrast, image), 0);
  EXPECT_EQ(afterDash, 0);
  EXPECT_EQ(afterMinusFive, -5);
  EXPECT_EQ(after150, -5);
  EXPECT_EQ(textAfter150, "150");
  EXPECT_EQ(Result("ScrollBar1"), "-5");

  QString afterMinus;
  int after999 = -1;
  DialogDriver rop({[&](QWidget* w) {
    QLineEdit* e = zktest::LineEdit(w, "Edit2");
    e->setText("7");
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, "-");
    QApplication::sendEvent(e, &minus);
    afterMinus = e->text();
    e->setText("999");
    after999 = Bar(w, 2)->value();
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(Call(tl3::kRastaOperation, image), 1);
  EXPECT_EQ(afterMinus, "7");
  EXPECT_EQ(after999, 7);
}

TEST_F(Adjust, RasterOperationPreviewsItsOperationAndWritesItsName) {
  struct Case {
    const char* op;
    QRgb colour;  // the colour chosen with the sliders
    QRgb shown;   // the preview's middle for the image RGB(200, 100, 50)
  } cases[] = {{"Blackness", qRgb(10, 20, 30), qRgb(0, 0, 0)},
               {"Whiteness", qRgb(10, 20, 30), qRgb(255, 255, 255)},
               {"DstInvert", qRgb(10, 20, 30), qRgb(55, 155, 205)},
               {"SrcAnd", qRgb(255, 255, 255), qRgb(200, 100, 50)},
               {"SrcPaint", qRgb(0, 0, 255), qRgb(200, 100, 255)}};
  for (const Case& c : cases) {
    QRgb shown = 0;
    DialogDriver driver({[&](QWidget* w) {
      auto* combo = w->findChild<QComboBox*>("ComboBox1");
      combo->setCurrentIndex(combo->findText(c.op));
      Bar(w, 1)->setValue(qRed(c.colour));
      Bar(w, 2)->setValue(qGreen(c.colour));
      Bar(w, 3)->setValue(qBlue(c.colour));
      shown = PreviewCentre(w) & 0xFFFFFF;
      zktest::Click(w, "BitBtn1");
    }});
    EXPECT_EQ(Call(tl3::kRastaOperation, image), 0) << c.op;
    EXPECT_EQ(shown, c.shown & 0xFFFFFF) << c.op << " " << std::hex << shown;
    EXPECT_EQ(Result("ComboBox1"), c.op);
    EXPECT_EQ(Result("ScrollBar3"), std::to_string(qBlue(c.colour)));
  }
}

// The bytes a trial at this quality makes of the tool image.
std::string TrialOf(const std::string& image, Integer quality) {
  TBitmap b;
  b.LoadFromFile(image);
  const std::vector<Byte> bytes = EncodeJpegBgr(b, quality);
  return {bytes.begin(), bytes.end()};
}

// "#,##0byte ( #,##0KB )" of a size, written out here rather than taken from the library.
std::string SizeText(size_t n) {
  auto thousands = [](size_t v) {
    std::string d = std::to_string(v);
    for (int i = static_cast<int>(d.size()) - 3; i > 0; i -= 3) d.insert(static_cast<size_t>(i), ",");
    return d;
  };
  return thousands(n) + "byte ( " + thousands(n / 1024) + "KB )";
}

// Lets the dialog's event loop run until its size label says `text`, ten seconds at most.
QString WaitForSizeText(QWidget* w, const QString& text) {
  auto* label = w->findChild<QLabel*>("Label3");
  for (int i = 0; i < 1000 && label->text() != text; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  return label->text();
}

TEST_F(Adjust, JpegDialogShowsTheTrialSizeAndOkPutsTheTrialInPlaceOfTheTarget) {
  WriteImage(RGB(30, 140, 220), 320, 200);
  const std::string target = files.file("out.jpg");
  zktest::WriteFile(target, "old");
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", target);
  zktest::WriteFile(settingsFolder + "Zelkor.ini", "[Zelkor]\r\nJpegQuality=0\r\n");
  const std::string trial = TrialOf(image, 60);
  const QString wantSize = QString::fromStdString(SizeText(trial.size()));
  QString caption, sizeText, editText;
  bool okEnabled = false;
  int after101 = 0, afterEmpty = 0;
  DialogDriver driver({[&](QWidget* w) {
    caption = w->windowTitle();
    editText = zktest::LineEdit(w, "Edit1")->text();
    QLineEdit* e = zktest::LineEdit(w, "Edit1");
    e->setText("101");
    after101 = Bar(w, 1)->value();
    e->setText("");
    afterEmpty = Bar(w, 1)->value();
    Bar(w, 1)->setValue(60);
    sizeText = WaitForSizeText(w, wantSize);
    okEnabled = w->findChild<QAbstractButton*>("BitBtn1")->isEnabled();
    zktest::Click(w, "BitBtn1");
  }});
  EXPECT_EQ(Call(tl3::kJpgSave, image), 0);
  EXPECT_EQ(caption, "out.jpgに保存");
  EXPECT_EQ(editText, "1");  // a stored 0 opens at 1
  EXPECT_EQ(after101, 1);
  EXPECT_EQ(afterEmpty, 1);
  EXPECT_NE(Boxes().find("設定出来ない値です。"), std::string::npos) << Boxes();
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(sizeText, wantSize);
  EXPECT_EQ(zktest::ReadFile(target), trial);
  EXPECT_FALSE(std::filesystem::exists(settingsFolder + "PX/ZelkorTemp7.jpg"));
  EXPECT_NE(zktest::ReadFile(settingsFolder + "Zelkor.ini").find("JpegQuality=60"), std::string::npos);
}

// Trials run beside the dialog: OK pressed while the last quality is still being encoded waits for it
// and writes that trial, never an earlier one.
TEST_F(Adjust, JpegOkRightAfterQuickQualityStepsWritesTheLastQuality) {
  WriteImage(RGB(90, 20, 160), 1600, 1200);
  const std::string target = files.file("quick.jpg");
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", target);
  DialogDriver driver({[&](QWidget* w) {
    for (int q : {10, 90, 20, 80, 33}) Bar(w, 1)->setValue(q);
    zktest::Click(w, "BitBtn1");
  }});
  EXPECT_EQ(Call(tl3::kJpgSave, image), 0);
  EXPECT_EQ(zktest::ReadFile(target), TrialOf(image, 33));
  EXPECT_NE(zktest::ReadFile(settingsFolder + "Zelkor.ini").find("JpegQuality=33"), std::string::npos);
}

// A picture the viewer lends, read by the trial worker row by row. Row 0 waits (five seconds at most) until
// the test opens the gate, so the test sees the dialog before any of the picture has been read; after
// that every row costs a millisecond, so a trial outlives the steps that follow.
struct LentPicture {
  TBitmap pixels{90, 2000, pf24bit};
  std::atomic<int> rowsRead{0};
  std::atomic<bool> open{false};
  LentPicture() {
    for (Integer y = 0; y < pixels.Height(); ++y)
      for (Integer x = 0; x < 3 * pixels.Width(); ++x) pixels.ScanLine(y)[x] = static_cast<Byte>(x * 5 + y);
  }
  tl3::TToolPixels Lend() { return {pixels.Width(), pixels.Height(), &LentPicture::Row, this}; }
  static const Byte* Row(void* self, Integer y) {
    auto* p = static_cast<LentPicture*>(self);
    for (int i = 0; i < 5000 && !p->open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++p->rowsRead;
    return p->pixels.ConstScanLine(y);
  }
};

// Threads that carry the process's own name: the main thread and plain threads such as the trial worker
// (Qt names the threads it starts for itself, which come and go on their own).
int PlainThreadCount() {
  const std::string self = zktest::ReadFile("/proc/self/comm");
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    n += zktest::ReadFile((e.path() / "comm").string()) == self ? 1 : 0;
  return n;
}

// The dialog on a lent picture shows at once: before the first trial has read a row of it. OK waits for
// the quality chosen last; Cancel while a trial runs leaves the target as it was and no worker behind.
TEST_F(Adjust, JpegDialogOnALentPictureShowsBeforeItsFirstTrialAndStopsItsWorkerOnCancel) {
  const std::string target = files.file("lent.jpg");
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", target);
  auto save = [&](LentPicture& picture) {
    auto f = reinterpret_cast<tl3::TPixelsExport>(dlsym(lib.handle, tl3::kJpgSavePixels));
    EXPECT_NE(f, nullptr);
    const tl3::TToolPixels pixels = picture.Lend();
    return f ? f(image.c_str(), &pixels) : -100;
  };
  struct Shown {
    int rowsRead = -1;
    QString size = "<not shown>";
  };
  auto look = [](QWidget* w, LentPicture& picture, Shown& shown) {
    shown.rowsRead = picture.rowsRead;
    shown.size = w->findChild<QLabel*>("Label3")->text();
  };
  {
    LentPicture picture;
    Shown shown;
    DialogDriver ok({[&](QWidget* w) {
      look(w, picture, shown);
      picture.open = true;
      Bar(w, 1)->setValue(40);
      Bar(w, 1)->setValue(70);
      zktest::Click(w, "BitBtn1");
    }});
    EXPECT_EQ(save(picture), 0);
    EXPECT_EQ(shown.rowsRead, 0);
    EXPECT_EQ(shown.size, "");
    const std::vector<Byte> want = EncodeJpegBgr(picture.pixels, 70);
    EXPECT_EQ(zktest::ReadFile(target), std::string(want.begin(), want.end()));
    EXPECT_EQ(Key("JpegQuality"), "70");
  }
  zktest::WriteFile(target, "old");
  const int threads = PlainThreadCount();
  LentPicture picture;
  Shown shown;
  DialogDriver cancel({[&](QWidget* w) {
    look(w, picture, shown);
    zktest::Click(w, "BitBtn2");
    picture.open = true;
  }});
  EXPECT_EQ(save(picture), 1);
  EXPECT_EQ(shown.rowsRead, 0);
  EXPECT_EQ(zktest::ReadFile(target), "old");
  EXPECT_EQ(Key("JpegQuality"), "70");
  // The trial was stopped, not finished, and nothing reads the picture any more.
  const int read = picture.rowsRead;
  EXPECT_LT(read, picture.pixels.Height());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(picture.rowsRead, read);
  EXPECT_EQ(PlainThreadCount(), threads);
}

TEST_F(Adjust, JpegCancelAndAFailedCopyLeaveTheTargetAndAnswerOne) {
  const std::string target = files.file("keep.jpg");
  zktest::WriteFile(target, "old");
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", target);
  DialogDriver cancel({[&](QWidget* w) { zktest::Click(w, "BitBtn2"); }});
  EXPECT_EQ(Call(tl3::kJpgSave, image), 1);
  EXPECT_EQ(zktest::ReadFile(target), "old");
  EXPECT_FALSE(std::filesystem::exists(settingsFolder + "PX/ZelkorTemp7.jpg"));
  EXPECT_EQ(zktest::ReadFile(settingsFolder + "Zelkor.ini").find("JpegQuality"), std::string::npos);
  // A target that cannot be written is a failure, not a save, and the message says why.
  const std::string missing = files.file("missing/folder/x.jpg");
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", missing);
  DialogDriver ok({[&](QWidget* w) { zktest::Click(w, "BitBtn1"); }});
  EXPECT_EQ(Call(tl3::kJpgSave, image), 1);
  EXPECT_NE(
      Boxes().find("ファイル \"" + missing + "\" を作成できません。ファイルまたはフォルダがありません。"),
      std::string::npos)
      << Boxes();
  // No target at all: no dialog.
  TIniFile(result).WriteString("ZelkorTL", "JpgFileName", "");
  EXPECT_EQ(Call(tl3::kJpgSave, image), 1);
}
}  // namespace
