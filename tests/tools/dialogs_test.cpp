// The settings dialog, the fill colour, grid and prompt windows through the real library, driven by
// timers that read and press their controls the way a person would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <filesystem>
#include <string>

#include "common/ToolsLibrary.h"
#include "platform/core/IniFile.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using zktest::DialogDriver;

// Adds nothing to its base, which supplies the settings file, the library handle and the record of
// message boxes. A test stores its settings, builds the driver and then makes the library call.
// The driver must exist before the call, because the call returns after the window has closed and
// the steps run while it is open.
struct Dialogs : zktest::LibraryWindowTest {};

TEST_F(Dialogs, SettingsOpenByTheirRulesAndOkWritesTheCorrectedValues) {
  // Most values lie outside what their key takes and come back corrected: ChangeButton 7 becomes
  // 2, CurSorMode 9 becomes 4, SlideShowTime -3 becomes 7. BtnZoom 150 and MouseWheelMode 0 are
  // valid and must survive unchanged.
  Store(
      "ChangeButton=7\r\nSaveAsToNewName=2\r\nGifStartMode=2\r\nZoomBoxShiftKey=5\r\nCurSorMode=9\r\n"
      "NewFileNameMode=12\r\nSlideShowTime=-3\r\nBtnZoom=150\r\nMouseWheelMode=0\r\n");
  QString opened[8];
  // Both flags start as the opposite of what is expected, so a step that never ran would fail the
  // test.
  bool saveAsChecked = true, gifChecked = false;
  DialogDriver driver({[&](QWidget* w) {
    opened[0] = zktest::CheckedItem(w, "RadioGroup4");
    opened[1] = zktest::CheckedItem(w, "RadioGroup11");
    opened[2] = zktest::CheckedItem(w, "RadioGroup3");
    opened[3] = zktest::CheckedItem(w, "RadioGroup5");
    opened[4] = zktest::LineEdit(w, "Edit6")->text();
    opened[5] = zktest::CheckedItem(w, "RadioGroup19");
    opened[6] = zktest::CheckedItem(w, "RadioGroup1");
    opened[7] = w->windowTitle();
    saveAsChecked = zktest::IsChecked(w, "CheckBox3");
    gifChecked = zktest::IsChecked(w, "CheckBox2");
    zktest::Click(w, "BitBtn1");
  }});
  // The call answers 0 after BitBtn1 and 1 after BitBtn2.
  EXPECT_EQ(lib.Call(tl3::kOption), 0);
  EXPECT_EQ(opened[0], "部分的に隠す");
  EXPECT_EQ(opened[1], "押した時に表示");
  EXPECT_EQ(opened[2], "ウィンドウ移動");
  EXPECT_EQ(opened[3], "年月日_時分_秒");
  // The stored -3 already shows as 7 when the window opens, so the correction is made on reading
  // and not just on writing.
  EXPECT_EQ(opened[4], "7");
  EXPECT_EQ(opened[5], "150%");
  EXPECT_EQ(opened[6], "スクロール");
  EXPECT_EQ(opened[7], "設定");
  EXPECT_FALSE(saveAsChecked);  // only 1 checks it
  EXPECT_TRUE(gifChecked);      // anything but 0 does
  // Keys that were not in the stored text, such as CtrlSMode and ZoomBoxSize, are listed too: OK
  // writes the defaults of absent keys along with the corrected values.
  const std::pair<const char*, const char*> written[] = {
      {"ChangeButton", "2"},         {"SaveAsToNewName", "0"},
      {"GifStartMode", "1"},         {"ZoomBoxShiftKey", "1"},
      {"CurSorMode", "4"},           {"NewFileNameMode", "5"},
      {"SlideShowTime", "7"},        {"BtnZoom", "150"},
      {"MouseWheelMode", "0"},       {"CtrlSMode", "1"},
      {"UseExplorerSize", "200"},    {"NewFileNameInc3", "image"},
      {"NewFileNameInc5Count", "1"}, {"SlideShowRandom8a", "1"},
      {"BackGroundColorR", "192"},   {"ZoomBoxSize", "300"},
      {"ZoomBoxScale", "5"}};
  for (const auto& [key, value] : written) EXPECT_EQ(Key(key), value) << key;
  // Bad values from the file are corrected without a message, unlike a zero time typed into the
  // dialog.
  EXPECT_EQ(Boxes(), "");
}

TEST_F(Dialogs, AMissingShiftKeyOpensUnlinkedAndCancelLeavesTheFileByteForByte) {
  // The comment line would be an easy loss if Cancel rewrote the file, so it is part of the byte
  // comparison.
  Store("GifStartMode=0\r\n; a comment\r\n");
  const std::string before = zktest::ReadFile(settings);
  QString shift;
  DialogDriver driver({[&](QWidget* w) {
    shift = zktest::CheckedItem(w, "RadioGroup11");
    // Something has to be changed before Cancel, otherwise there would be nothing to discard.
    zktest::SetChecked(w, "CheckBox2", true);
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(lib.Call(tl3::kOption), 1);
  // A missing key and an out-of-range one differ: without ZoomBoxShiftKey the dialog opens
  // unlinked, while the stored 5 of the test above opens as shown while pressed.
  EXPECT_EQ(shift, "連動しない");
  EXPECT_EQ(zktest::ReadFile(settings), before);
}

TEST_F(Dialogs, OkRepairsAnEmptyRandomSetAndAZeroTimeWithTheirMessages) {
  // "0" is replaced by 7 with a message, an empty time is replaced by 7 without one, and 12 is
  // kept. The random message is expected in all three rounds.
  struct Case {
    const char* time;
    const char* timeWritten;
    bool zeroMessage;
  } cases[] = {{"0", "7", true}, {"", "7", false}, {"12", "12", false}};
  for (const Case& c : cases) {
    // Each round starts without the log of the one before. Otherwise the zero message of the first
    // round would still be found in the second, which expects none.
    std::filesystem::remove(log);
    DialogDriver driver({[&](QWidget* w) {
      for (int i = 11; i <= 18; ++i) zktest::SetChecked(w, ("CheckBox" + std::to_string(i)).c_str(), false);
      zktest::LineEdit(w, "Edit6")->setText(c.time);
      // An emptied Edit5 is stored as 0; it does not fall back to the 200 that is written when the
      // key is absent.
      zktest::LineEdit(w, "Edit5")->setText("");
      zktest::Click(w, "BitBtn1");
    }});
    EXPECT_EQ(lib.Call(tl3::kOption), 0);
    EXPECT_EQ(Key("SlideShowTime"), c.timeWritten) << c.time;
    // With boxes 11 to 18 all cleared, the eight keys come back as 1: the empty set is replaced by
    // the full one.
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(Key(("SlideShowRandom" + std::to_string(i) + "a").c_str()), "1");
    EXPECT_EQ(Key("UseExplorerSize"), "0");
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("スライドショーランダム使用が全て無しに設定されています。\\n初期化します。"),
              std::string::npos)
        << boxes;
    // Comparing the search result with the flag checks both directions, so the message must appear
    // for "0" and must be absent for "" and "12".
    EXPECT_EQ(
        boxes.find("スライドショーの時間が0秒に設定されています。\\n7秒に設定します。") != std::string::npos,
        c.zeroMessage)
        << boxes;
    // The random message comes first.
    if (c.zeroMessage) {
      EXPECT_LT(boxes.find("スライドショーランダム"), boxes.find("スライドショーの時間"));
    }
  }
}

TEST_F(Dialogs, NameStemsRefuseTypedAndPastedSeparatorsDigitEditsTakeDigitsOnly) {
  QString afterDot, afterPaste, afterLetter, afterDigit;
  DialogDriver driver({[&](QWidget* w) {
    QLineEdit* stem = zktest::LineEdit(w, "Edit1");
    QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
    // sendEvent delivers the key before it returns and does not depend on which window is active,
    // so the text can be read on the next line.
    QApplication::sendEvent(stem, &dot);
    afterDot = stem->text();
    QApplication::clipboard()->setText("a/b");
    // The cursor goes to the end with nothing selected, so an accepted paste would append. The
    // result must be "image" and not "imageab": the paste is refused whole, not stripped of its
    // slash.
    stem->end(false);
    stem->paste();
    afterPaste = stem->text();
    QLineEdit* time = zktest::LineEdit(w, "Edit6");
    // Starting from an empty field makes both results plain: the refused "a" leaves "", the
    // accepted "5" leaves "5".
    time->setText("");
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(time, &letter);
    afterLetter = time->text();
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QApplication::sendEvent(time, &digit);
    afterDigit = time->text();
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(lib.Call(tl3::kOption), 1);
  EXPECT_EQ(afterDot, "image");
  EXPECT_EQ(afterPaste, "image");
  EXPECT_EQ(afterLetter, "");
  EXPECT_EQ(afterDigit, "5");
  EXPECT_NE(Boxes().find("エラー\tファイル名に \\/:;*?\"<>|. は使えません"), std::string::npos) << Boxes();
}

TEST_F(Dialogs, HelpWithoutItsFileSaysSoAndKeepsTheDialogOpen) {
  bool stillOpen = false;
  // The second step is what proves the dialog stayed open. Had Help closed it, the call would have
  // returned without that step and stillOpen would still be false.
  DialogDriver driver({[&](QWidget* w) { zktest::Click(w, "BitBtn3"); },
                       [&](QWidget* w) {
                         stillOpen = w->isVisible();
                         zktest::Click(w, "BitBtn2");
                       }});
  EXPECT_EQ(lib.Call(tl3::kOption), 1);
  EXPECT_TRUE(stillOpen);
  EXPECT_NE(Boxes().find("ヘルプファイルが存在しません。"), std::string::npos) << Boxes();
}

TEST_F(Dialogs, FillColourClampsItsStartAndPreviewsEveryChangeInTheWorkFile) {
  const std::string rectFile = settingsFolder + "PX/ZelkorRectTemp1.ini";
  // One value above the range, one below it and one inside: 300 opens as 255, -5 as 0, and 128
  // stays.
  Store("FillRectColorR=300\r\nFillRectColorG=-5\r\nFillRectColorB=128\r\n");
  int bars[3] = {};
  std::string workWhileOpen;
  QString caption;
  DialogDriver driver({[&](QWidget* w) {
    for (int i = 0; i < 3; ++i)
      bars[i] = w->findChild<QScrollBar*>(("ScrollBar" + std::to_string(i + 1)).c_str())->value();
    // Read before any control is touched, so the opening itself must have written the three
    // clamped values.
    workWhileOpen = zktest::ReadFile(rectFile);
    caption = w->windowTitle();
    // Text that is out of range or no number moves nothing.
    zktest::LineEdit(w, "Edit2")->setText("256");
    zktest::Click(w, "BitBtn1");
  }});
  EXPECT_EQ(lib.Call(tl3::kRangeColor, rectFile), 0);
  EXPECT_EQ(caption, "選択範囲を塗りつぶし");
  EXPECT_EQ(bars[0], 255);
  EXPECT_EQ(bars[1], 0);
  EXPECT_EQ(bars[2], 128);
  // The whole text is compared, which fixes the section name, the order of the keys and the CRLF
  // line ends as well as the numbers.
  EXPECT_EQ(workWhileOpen,
            "[Zelkor]\r\nFillRectColorWorkR=255\r\nFillRectColorWorkG=0\r\nFillRectColorWorkB=128\r\n");
  // OK stores the clamped values under the lasting keys, whose names lack "Work". The refused 256
  // has left no trace in them.
  EXPECT_EQ(Key("FillRectColorR"), "255");
  EXPECT_EQ(Key("FillRectColorG"), "0");
  EXPECT_EQ(Key("FillRectColorB"), "128");
}

TEST_F(Dialogs, FillColourOfBlackWritesNothingUntilASliderMovesAndCancelAnswersOne) {
  const std::string rectFile = settingsFolder + "PX/ZelkorRectTemp2.ini";
  // No colour is stored in this test, so the sliders start from the defaults. The flag starts true
  // so that the expected false must come from the step.
  bool existedAtOpen = true;
  std::string afterMove;
  DialogDriver driver({[&](QWidget* w) {
    existedAtOpen = std::filesystem::exists(rectFile);
    // Qt reports a changed slider value from inside setValue, so the work file can be read
    // straight afterwards, without waiting for a timer.
    w->findChild<QScrollBar*>("ScrollBar2")->setValue(40);
    afterMove = zktest::ReadFile(rectFile);
    zktest::Click(w, "BitBtn2");
  }});
  EXPECT_EQ(lib.Call(tl3::kRangeColor, rectFile), 1);
  EXPECT_FALSE(existedAtOpen);
  EXPECT_NE(afterMove.find("FillRectColorWorkG=40"), std::string::npos) << afterMove;
  // Cancel keeps the colour out of the settings even though the preview has already put 40 into
  // the work file.
  EXPECT_EQ(Key("FillRectColorG"), "<missing>");
}

TEST_F(Dialogs, GridKeysExistBeforeTheWindowAndOkTakesZeroButNotAnEmptySpacing) {
  // Cancel with 25 leaves the defaults 40 and 1. With OK, 0 is a valid spacing, but an empty text
  // and 99999999999, which does not fit 32 bits, keep 40. In those two rounds the cleared check
  // box is still stored as 0, so a refused spacing does not hold back the other key.
  struct Case {
    const char* text;
    bool ok;
    const char* space;
    const char* gridNo;
  } cases[] = {{"25", false, "40", "1"},
               {"0", true, "0", "0"},
               {"", true, "40", "0"},
               {"99999999999", true, "40", "0"}};
  for (const Case& c : cases) {
    // Without this the keys of the previous round would still be there, and finding them at
    // opening would prove nothing.
    std::filesystem::remove(settings);
    std::string atOpen;
    DialogDriver driver({[&](QWidget* w) {
      // Read while the window is open, so the defaults found here were written before OK or Cancel
      // was pressed.
      atOpen = zktest::ReadFile(settings);
      zktest::LineEdit(w, "Edit1")->setText(c.text);
      zktest::SetChecked(w, "CheckBox1", false);
      zktest::Click(w, c.ok ? "BitBtn1" : "BitBtn2");
    }});
    EXPECT_EQ(lib.Call(tl3::kGridPrint), c.ok ? 0 : 1) << c.text;
    EXPECT_NE(atOpen.find("GridSpace=40"), std::string::npos);
    EXPECT_NE(atOpen.find("GridNo=1"), std::string::npos);
    EXPECT_EQ(Key("GridSpace"), c.space) << c.text;
    EXPECT_EQ(Key("GridNo"), c.gridNo) << c.text;
  }
}

TEST_F(Dialogs, PromptWindowCopiesOnlyASelectionAndAlwaysAnswersOne) {
  zktest::WriteFile(settingsFolder + "PX/ZelkorTemp.txt", "一行目 masterpiece\n二行目\n");
  // Both sizes are below what the window accepts; it opens at 280 by 200.
  Store("SDPromptWidth=100\r\nSDPromptHeight=100\r\n");
  bool enabledAtOpen = true, enabledAfterSelect = false, enabledAfterCopy = true;
  QString caption, memo;
  QSize size;
  DialogDriver driver({[&](QWidget* w) {
    caption = w->windowTitle();
    size = w->size();
    auto* edit = w->findChild<QPlainTextEdit*>("Memo1");
    memo = edit->toPlainText();
    auto* copy = w->findChild<QAbstractButton*>("BitBtn1");
    enabledAtOpen = copy->isEnabled();
    QTextCursor cur = edit->textCursor();
    cur.setPosition(0);
    // Moving the position with the anchor kept at 0 selects the first three characters.
    // textCursor() hands out a copy, so the selection takes effect with setTextCursor below.
    cur.setPosition(3, QTextCursor::KeepAnchor);
    edit->setTextCursor(cur);
    // The key release stands for the end of a selection made with Shift, and the copy button is
    // checked after it.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
    enabledAfterSelect = copy->isEnabled();
    copy->click();
    // Copying disables the button again, although the test itself does not clear the selection.
    enabledAfterCopy = copy->isEnabled();
    zktest::Click(w, "BitBtn2");
  }});
  // The answer is 1 even though something was copied; this window has no separate result for
  // success.
  EXPECT_EQ(lib.Call(tl3::kSdProperty, "a.png"), 1);
  EXPECT_EQ(caption, "画像生成情報 - a.png");
  EXPECT_EQ(memo, "一行目 masterpiece\n二行目\n");
  EXPECT_EQ(size, QSize(280, 200));
  EXPECT_FALSE(enabledAtOpen);
  EXPECT_TRUE(enabledAfterSelect);
  EXPECT_FALSE(enabledAfterCopy);
  EXPECT_EQ(QApplication::clipboard()->text(), "一行目");
}

TEST_F(Dialogs, PromptWindowWithoutItsFileIsEmpty) {
  // The placeholder lets the empty text be told apart from a step that never read the field.
  QString memo = "x";
  DialogDriver driver({[&](QWidget* w) {
    memo = w->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    // Closing by the frame gives the same answer as the close button in the test above.
    w->close();
  }});
  EXPECT_EQ(lib.Call(tl3::kSdProperty, "b.png"), 1);
  EXPECT_EQ(memo, "");
}

// Return pressed where the keyboard's focus is, as a person presses it: the default button takes it.
TEST_F(Dialogs, ReturnPressesTheDefaultButtonOfEveryDialog) {
  const std::string image = work + "ZelkorTemp7.bmp";
  {
    QImage b(64, 48, QImage::Format_RGB888);
    b.fill(Qt::gray);
    ASSERT_TRUE(b.save(QString::fromStdString(image), "BMP"));
    ASSERT_TRUE(b.save(QString::fromStdString(work + "DeleteCgFile.bmp"), "BMP"));
  }
  const std::string target = files.file("out.jpg");
  // The JPEG dialog takes its target from this file, so the picture found at the end shows that
  // Return really saved and did not merely close the window.
  zktest::WriteFile(work + "ZelkorTemp7.ini", "[ZelkorTL]\r\nJpgFileName=" + target + "\r\n");
  zktest::WriteFile(work + "ZelkorTemp.txt", "masterpiece\n");
  // The argument depends on the dialog: a picture, a work file, a name or nothing. kDeleteCgFile
  // appears twice: Return answers 0 by default, but 1 when BitBtn2 has the focus.
  struct Case {
    const char* exportName;
    std::string argument;
    Integer result;
    const char* focus = nullptr;  // a button that has the focus takes Return itself
  } cases[] = {{tl3::kLightContrast, image, 0},
               {tl3::kColorBalance, image, 0},
               {tl3::kHsvChange, image, 0},
               {tl3::kGammaRevise, image, 0},
               {tl3::kRastaOperation, image, 0},
               {tl3::kJpgSave, image, 0},
               {tl3::kRangeColor, work + "ZelkorRectTemp1.ini", 0},
               {tl3::kGridPrint, "", 0},
               {tl3::kOption, "", 0},
               {tl3::kDeleteCgFile, "/pictures/a.jpg", 0},
               {tl3::kDeleteCgFile, "/pictures/a.jpg", 1, "BitBtn2"},
               // Its default button is its close button.
               {tl3::kSdProperty, "a.png", 1}};
  for (const Case& c : cases) {
    bool stillOpen = false;
    DialogDriver driver({[&](QWidget* w) {
                           if (c.focus) w->findChild<QWidget*>(c.focus)->setFocus();
                           // focusWidget() is null when no child has taken the focus; the key then
                           // goes to the window itself.
                           QWidget* focus = w->focusWidget() ? w->focusWidget() : w;
                           QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                           QApplication::sendEvent(focus, &press);
                           QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                           QApplication::sendEvent(focus, &release);
                         },
                         // Still open: closed by its frame, which cancels.
                         [&](QWidget* w) {
                           // Reached if Return did not close the dialog. Closing it here lets the
                           // call return, so a failure shows up as a failed check and not as a
                           // hanging test.
                           stillOpen = true;
                           w->close();
                         }});
    EXPECT_EQ(lib.Call(c.exportName, c.argument), c.result) << c.exportName;
    EXPECT_FALSE(stillOpen) << c.exportName;
  }
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(Boxes(), "");
}
}  // namespace
