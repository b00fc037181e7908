/*
 * Writes image files into a test folder, opens them through TForm1 and then checks which holder
 * has the picture, the zoom, the menu items and the message boxes. A test normally calls Start()
 * first, which creates the form and empties boxes; LoadImageFile then stops at the holder a file
 * belongs in, while OpenImage goes on to choose the zoom and decode. One form serves all cases of
 * a test, so state left by one case reaches the next unless the test resets it. Settings written
 * to the ini steer later loads. Smaller tests call the file name, icon and header helpers
 * directly, and the last ones cover private work copies and stop requests.
 */
#include "viewer/document/Loading.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "common/Folders.h"
#include "common/ReadCopy.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/graphics/JpegImage.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/Units.h"

namespace {
using namespace loadtest;

// Fixture for the tests that need a form or the test folder. The private copies a load makes are
// looked for in Work(), apart from the images the tests write through files.
struct Loading : ViewerFixture {
  // Sets the viewer count to one before the form is created, so creation already sees it. Boxes
  // shown during creation are dropped, which lets a test count from zero.
  TForm1& Start() {
    SetViewerCountSource([] { return 1; });
    TForm1& f = Create({});
    boxes.clear();
    return f;
  }
  // Collects the names in Work() that begin with "readfile"; rfind with position 0 matches only at
  // the start. An empty result after a load means its copy was removed, whether the load succeeded
  // or failed.
  std::vector<std::string> WorkFiles() {
    std::vector<std::string> names;
    for (const auto& e : ListFolder(Work()))
      if (e.Name.rfind("readfile", 0) == 0) names.push_back(e.Name);
    return names;
  }
  // The available area OpenImage compares with, for this window where it stands.
  void Available(TForm1& f, Integer& w, Integer& h) {
    // The work area is reduced by the window's frame, which is the outer size less the client
    // size, and the height by 19 more pixels. It depends on the monitor the window is on, so call
    // this after any move.
    auto a = f.GetWindowWorkArea();
    w = a.Width - (f.Width() - f.ClientWidth());
    h = a.Height - (f.Height() - f.ClientHeight() + 19);
  }
};

// Pins the size limits on both sides. A BMP goes to the strips once either side reaches 1600, a
// JPEG only above 1600: 1600 x 1600 stays in the JPEG holder while 1601 x 10 does not. The
// mixed-case extensions show that case plays no part in the choice.
TEST_F(Loading, EachImageGoesToItsHolderByFormatAndSize) {
  TForm1& f = Start();
  struct Case {
    const char* name;
    Integer w, h;
    TImageHolderKind holder;
  } cases[] = {
      {"a.jpg", 1600, 1600, ihkJpeg},     {"b.jpeg", 1601, 10, ihkBigBitmap},
      {"c.JFIF", 10, 1601, ihkBigBitmap}, {"d.bmp", 1600, 10, ihkBigBitmap},
      {"e.BMP", 10, 1600, ihkBigBitmap},  {"f.bmp", 1599, 1599, ihkBitmap},
      {"g.jpe", 20, 30, ihkJpeg},
  };
  for (const auto& c : cases) {
    std::string path = files.file(c.name);
    std::string ext = UpperCase(ExtractFileExt(path));
    if (ext == ".BMP")
      WriteBmp(path, c.w, c.h, 7);
    else
      WriteJpeg(path, c.w, c.h);
    // LoadImageFile leaves even the 20 x 30 JPEG compressed in its holder. Through OpenImage a
    // picture that small would end up decoded in WorkBitmap.
    ASSERT_TRUE(f.LoadImageFile(path)) << c.name;
    EXPECT_EQ(CurrentHolder(Form1->Document()), c.holder) << c.name;
    Integer w = 0, h = 0;
    CurrentImageSize(Form1->Document(), w, h);
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(Form1->Document().BigLoaded, c.holder == ihkBigBitmap) << c.name;
    // The holders that do not have the image hold nothing.
    if (c.holder != ihkJpeg) {
      // The form is shared, so this also catches a leftover: a.jpg fills the JPEG holder, and
      // b.jpeg must empty it when it goes to the strips.
      EXPECT_TRUE(Form1->Document().JpegHolder->Empty()) << c.name;
    }
    if (c.holder != ihkBigBitmap) {
      EXPECT_TRUE(Form1->Document().BigImage->Empty()) << c.name;
    }
  }
  // The big BMP's pixels arrived in its strips; the small one's in the working bitmap.
  ASSERT_TRUE(f.LoadImageFile(files.file("d.bmp")));
  // Pixel 300 starts at byte 900 of the row, and its blue is (300 + 7) modulo 256 = 51.
  EXPECT_EQ(Form1->Document().BigImage->GetScanline(5)[3 * 300], static_cast<Byte>(300 + 7));
  ASSERT_TRUE(f.LoadImageFile(files.file("f.bmp")));
  EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit);
  // Blue is (1000 + 7) modulo 256 = 239, green is the row 3 and red is the seed 7.
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(1000, 3), RGB(7, 3, static_cast<Byte>(1000 + 7)));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(WorkFiles().empty());  // no load copy stays behind
}

// The scaled size must be smaller than the area, not equal: 1600 at 50 % is exactly 800 and drops
// to 33 %. That preset counts as 0.33 and not as a third, since 2424 x 0.33 = 799.92 fits while
// 2425 x 0.33 = 800.25 does not. The smallest preset, 4 %, is also the answer when nothing fits,
// as for a width of 80000, which would still be 3200.
TEST_F(Loading, FirstZoomIsTheFirstPresetAtWhichTheImageFitsStrictly) {
  struct Case {
    Integer w, h, availW, availH, zoom;
  } cases[] = {
      {799, 599, 800, 600, 100}, {800, 599, 800, 600, 75},  {799, 600, 800, 600, 75},
      {1066, 100, 800, 600, 75}, {1067, 100, 800, 600, 50}, {1599, 100, 800, 600, 50},
      {1600, 100, 800, 600, 33}, {2424, 100, 800, 600, 33}, {2425, 100, 800, 600, 25},
      {100, 9999, 800, 600, 4},  {80000, 10, 800, 600, 4},  {9999, 100, 800, 600, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseFirstZoom(c.w, c.h, c.availW, c.availH), c.zoom) << c.w << "x" << c.h;
}

TEST_F(Loading, OpenImageChoosesTheFirstZoomAndDecodesTheJpegsItShows) {
  TForm1& f = Start();
  Integer aw = 0, ah = 0;
  Available(f, aw, ah);
  // The cases below need this much room: the first must fit at 100 % with its width of 1000, and
  // 1600 x 1600 must fit at 50 %, which is 800 x 800.
  ASSERT_GT(aw, 1000);
  ASSERT_GT(ah, 700);
  struct Case {
    Integer w, h;
    bool decoded;  // in WorkBitmap afterwards, else still compressed
  } cases[] = {
      {1000, ah - 1, true},  // fits at 100 %
      {1599, 1599, true},    // below 1600 both ways: decoded at any zoom
      {1600, 1300, true},    // fits at 75 %: decoded
      {1600, 1600, false},   // fits only at 50 % or below: stays in its holder
  };
  for (const auto& c : cases) {
    std::string path = files.file("z" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg");
    WriteJpeg(path, c.w, c.h, 3);
    // The previous case leaves its zoom and its keep flag in the shared view, so both are put back
    // before each load.
    Form1->View().KeepZoomAtNextReset(false);
    Form1->View().ZoomPercent = 100;
    ASSERT_TRUE(f.OpenImage(path));
    const Integer zoom = ChooseFirstZoom(c.w, c.h, aw, ah);
    // The expected zoom comes from ChooseFirstZoom itself, so the 1600-wide cases are also pinned
    // to literal values. At 75 % they measure 1200 x 975 and 1200 x 1200, and only the first is
    // low enough for the area.
    if (c.w == 1600) {
      ASSERT_EQ(zoom, c.h == 1300 ? 75 : 50);
    }
    EXPECT_EQ(Form1->View().ZoomPercent, zoom) << c.w;
    // The flag is set only when the chosen zoom differs from 100, so that the next reset does not
    // discard it.
    EXPECT_EQ(Form1->View().KeepsZoomAtNextReset(), zoom != 100) << c.w;
    EXPECT_EQ(f.Item(mi::N18001)->Caption(), std::to_string(zoom) + "%");
    if (zoom != 100) {
      EXPECT_TRUE(f.Item(FirstZoomItem(zoom))->Checked()) << c.w;
    }
    // Holding the JPEG and having a working bitmap exclude each other: a picture still compressed
    // leaves WorkBitmap with width 0.
    EXPECT_EQ(Form1->Document().HoldsJpeg, !c.decoded) << c.w;
    EXPECT_EQ(Form1->Document().WorkBitmap->Width(), c.decoded ? c.w : 0) << c.w;
    if (c.decoded) {
      EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit);
    }
  }
  EXPECT_FALSE(Form1->Document().NoImage);
  // The last case stayed compressed in its holder, so these items must be enabled without a
  // decoded working bitmap.
  for (TMenuId id : {mi::SaveAs1, mi::Undo1, mi::Copy1, mi::S1, mi::N49, mi::N67, mi::Reload1, mi::F1, mi::F2,
                     mi::C1, mi::N5})
    EXPECT_TRUE(f.Item(id)->Enabled()) << id;
}

// The hand-over travels through the ini keys written below. The sender's zoom is used only if both
// old sizes equal the new picture's and the zoom is not 0, and it is then limited to 1..800: 5000
// becomes 800 and -7 becomes 1. A width of 301 against 300 falls back to the first zoom.
TEST_F(Loading, PlacementHandOverPlacesTheWindowAndKeepsTheSendersZoomForTheSameSize) {
  TForm1& f = Start();
  std::string path = files.file("same.jpg");
  WriteJpeg(path, 300, 200);
  struct Case {
    Integer oldW, oldH, oldZoom;
    Integer restored;  // the zoom to restore afterwards, 0: the first zoom was chosen
  } cases[] = {
      {300, 200, 33, 33}, {300, 200, 5000, 800}, {300, 200, -7, 1}, {301, 200, 33, 0}, {300, 200, 0, 0},
  };
  for (const auto& c : cases) {
    // Moves the window away again, so that the position checked after the load cannot be left over
    // from the previous case.
    f.SetBounds(100, 50, f.Width(), f.Height());
    for (auto [key, value] : {std::pair<const char*, Integer>{"CopyOpen", 1},
                              {"CopyOpenLeft", 200},
                              {"CopyOpenTop", 150},
                              {"CopyOpenOldWidth", c.oldW},
                              {"CopyOpenOldHeight", c.oldH},
                              {"CopyOpenOldZoomMode", c.oldZoom}})
      WriteIniInteger("Zelkor", key, value);
    Form1->View().ZoomPercent = 100;
    ASSERT_TRUE(f.OpenImage(path));
    // The window lands 20 pixels right of and below the position handed over: 200 + 20 and 150 +
    // 20.
    EXPECT_EQ(f.Left(), 220);
    EXPECT_EQ(f.Top(), 170);
    // The load resets the switch, so a hand-over serves one load only.
    EXPECT_EQ(ReadIniInteger("Zelkor", "CopyOpen", -1), 0);
    EXPECT_EQ(Form1->View().ZoomToRestore(), c.restored) << c.oldZoom;
    // With the sender's zoom the JPEG stays in its holder; the first-zoom path decodes it.
    EXPECT_EQ(Form1->Document().HoldsJpeg, c.restored != 0) << c.oldZoom;
  }
  // Without the hand-over the window stays where it is.
  f.SetBounds(100, 50, f.Width(), f.Height());
  // CopyOpen is still 0 from the last case and nothing has written it since.
  ASSERT_TRUE(f.OpenImage(path));
  EXPECT_EQ(f.Left(), 100);
}

// Each case first shows a good picture, then opens a bad file and expects one box and an unchanged
// picture. A loader must therefore not touch the current holders until the new image has been read
// completely. The list covers failures in the header, in the pixel data, by size and by unknown
// extension.
TEST_F(Loading, AFailedLoadKeepsTheImageShownInEveryBranch) {
  TForm1& f = Start();
  std::string good = files.file("good.jpg");
  WriteJpeg(good, 40, 30, 9);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bad header.jpg", "not a jpeg at all"},
      {"bad tables.jpg",
       [] {
         auto j = JpegWithUndefinedTables(64, 64);
         return std::string(j.begin(), j.end());
       }()},
      {"bad big.jpg",
       [] {
         // At 1700 pixels wide this goes down the big image branch, while the 64 x 64 file before
         // it fails in the ordinary JPEG branch.
         auto j = JpegWithUndefinedTables(1700, 16);
         return std::string(j.begin(), j.end());
       }()},
      {"many scans.jpg",
       [] {
         // This file is valid JPEG, yet it must be refused: it asks for 1135 passes over only 16 x
         // 16 pixels.
         auto j = JpegWithManyScans();
         return std::string(j.begin(), j.end());
       }()},
      {"huge.jpg",
       [] {
         // Only the header is large; the coded data is that of an 8 x 8 picture. At three bytes a
         // pixel the claimed size would need about 12.9 GB.
         auto j = JpegClaimingSize(65500, 65500);
         return std::string(j.begin(), j.end());
       }()},
      {"bad.png", "\x89PNG\r\n\x1a\nbroken"},
      {"bad.bmp", zktest::ReadFile(zktest::FixturePath("bmp/zero_width.bmp"))},
      {"bad.emf", "EMF?"},
      {"empty.gif", ""},
      {"any.ico", "icon"},
      {"doc.pmd", "doc"},
      {"bad.mag", "MAKI02  no header"},
      {"no extension", "x"},
      {"text.txt", "x"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(f.OpenImage(good));
    ASSERT_EQ(CurrentHolder(Form1->Document()), ihkBitmap);
    Form1->Document().CurrentName = good;
    // JPEG is lossy, so the decoded colour is sampled here instead of being derived from the
    // pattern and its seed.
    const TColor before = Form1->Document().WorkBitmap->GetPixelColor(5, 5);
    std::string path = files.file(c.name);
    zktest::WriteFile(path, c.bytes);
    boxes.clear();
    EXPECT_FALSE(f.OpenImage(path)) << c.name;
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    // The message names the file without its folder.
    EXPECT_EQ(boxes[0].Text, std::string(c.name) + "は開けません。");
    EXPECT_EQ(CurrentHolder(Form1->Document()), ihkBitmap) << c.name;
    EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 40) << c.name;
    EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(5, 5), before) << c.name;
    EXPECT_EQ(Form1->Document().CurrentName, good);
  }
  // A big image shown stays too.
  std::string big = files.file("big.bmp");
  // With 1700 columns this BMP is held in strips, so the failure below has to leave that holder
  // alone as well.
  WriteBmp(big, 1700, 20, 1);
  ASSERT_TRUE(f.OpenImage(big));
  zktest::WriteFile(files.file("bad2.jpg"), "junk");
  EXPECT_FALSE(f.OpenImage(files.file("bad2.jpg")));
  EXPECT_TRUE(Form1->Document().HoldsBig);
  EXPECT_EQ(Form1->Document().BigImage->Width(), 1700);
  EXPECT_TRUE(WorkFiles().empty());
}

// The keyword comparison ignores case, as "Parameters" and "parameters" show. The chunk with the
// wrong CRC is dropped along with its prompt, but the pixels still load.
TEST_F(Loading, PngLoadsOverTheBackgroundAndShowsItsPrompt) {
  TForm1& f = Start();
  struct Case {
    std::vector<TextChunk> texts;
    bool prompt;
  } cases[] = {
      {{}, false},
      {{{"Comment", "hello"}}, false},
      {{{"Parameters", "a cat"}}, true},
      {{{"novelai_metadata", "x"}, {"Software", "y"}}, true},
      // A text chunk the PNG reader refuses does not stop the image from loading.
      {{{"parameters", "a dog", true}}, false},
  };
  for (const auto& c : cases) {
    std::string path = files.file("p.png");
    zktest::WriteFile(path, PngBytes(5, 3, c.texts));
    // The item is first set to the opposite of what is expected, so the check passes only if the
    // load itself sets it.
    f.Item(mi::StableDiffusion1)->SetEnabled(!c.prompt);
    ASSERT_TRUE(f.OpenImage(path));
    EXPECT_EQ(f.Item(mi::StableDiffusion1)->Enabled(), c.prompt);
    EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 5);
    // PngBytes gives pixel (2, 1) red 2 x 40 = 80, green 1 x 40 = 40 and a constant blue of 0x80.
    EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(2, 1), RGB(80, 40, 0x80));
  }
  EXPECT_TRUE(boxes.empty());
}

// Three of the five keywords count as generator chunks, in any letter case, and a later one
// replaces an earlier one. "Comment" and "Title" are passed over, even though "Title" comes last.
TEST_F(Loading, PromptIsTheTextOfTheLastGeneratorChunk) {
  std::string path = files.file("t.png");
  zktest::WriteFile(path, PngBytes(2, 2,
                                   {{"prompt", "first"},
                                    {"Comment", "no"},
                                    {"WORKFLOW", "second"},
                                    {"naifu", "third"},
                                    {"Title", "no"}}));
  EXPECT_EQ(ReadAiPromptText(path), "third");
  // The content is a PNG with a prompt, so it is the extension that decides here and not the
  // signature.
  zktest::WriteFile(files.file("t.jpg"), PngBytes(2, 2, {{"prompt", "x"}}));
  EXPECT_EQ(ReadAiPromptText(files.file("t.jpg")), "");  // only PNG files
  EXPECT_EQ(ReadAiPromptText(files.file("missing.png")), "");
}

// Whatever the source format and depth, the picture ends as 24 bits per pixel in the working
// bitmap; core_8bit.bmp, for one, stores 8.
TEST_F(Loading, MetafilesAndOtherBitmapsLoadIntoTheWorkingBitmap) {
  TForm1& f = Start();
  for (const char* rel : {"metafile/groups.emf", "metafile/groups.wmf", "bmp/info40_rle8.bmp",
                          "bmp/v4_565_bitfields.bmp", "bmp/core_8bit.bmp"}) {
    std::string path = files.file(ExtractFileName(rel));
    zktest::WriteFile(path, zktest::ReadFile(zktest::FixturePath(rel)));
    ASSERT_TRUE(f.OpenImage(path)) << rel;
    EXPECT_EQ(CurrentHolder(Form1->Document()), ihkBitmap);
    EXPECT_FALSE(Form1->Document().WorkBitmap->Empty()) << rel;
    EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit) << rel;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Loading, GifShowsItsFirstFrameAndOffersItsAnimation) {
  TForm1& f = Start();
  std::string one = files.file("one.gif"), two = files.file("two.gif");
  zktest::WriteFile(one, GifBytes(1));
  zktest::WriteFile(two, GifBytes(2));
  // The file with two frames is opened before the one with a single frame, so the later checks
  // prove that the menu items are hidden again and not merely never shown.
  ASSERT_TRUE(f.OpenImage(two));
  EXPECT_EQ(Form1->Document().GifFrameCount, 2);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(0, 0), RGB(255, 0, 0));
  EXPECT_TRUE(f.Item(mi::GIF1)->Visible());
  EXPECT_TRUE(f.Item(mi::GIF1)->Enabled());
  EXPECT_TRUE(f.Item(mi::GIF2)->Visible());
  EXPECT_TRUE(Form1->Document().GifAutoStart);  // "GifStartMode" defaults to 1

  // Undo asks once that the animation does not start by itself.
  Form1->Document().GifAutoStart = false;
  // Without this flag the load would turn GifAutoStart on, as it did above. The load also clears
  // the flag, so it holds for one opening only.
  Form1->Document().SuppressGifAutoStartOnce = true;
  ASSERT_TRUE(f.OpenImage(two));
  EXPECT_FALSE(Form1->Document().GifAutoStart);
  EXPECT_FALSE(Form1->Document().SuppressGifAutoStartOnce);

  ASSERT_TRUE(f.OpenImage(one));
  EXPECT_EQ(Form1->Document().GifFrameCount, 1);
  EXPECT_FALSE(f.Item(mi::GIF1)->Visible());
  EXPECT_FALSE(f.Item(mi::GIF2)->Visible());
  EXPECT_FALSE(Form1->Document().GifAutoStart);
}

// The background colour shows where the first frame leaves the picture uncovered or transparent, and
// nowhere else.
TEST_F(Loading, GifBackgroundShowsOnlyWhereTheFirstFrameLeavesIt) {
  TForm1& f = Start();
  // The colour is written after the form exists, so the load has to take it from the settings and
  // not from a value kept since creation.
  WriteIniInteger(zk::kSection, "BackGroundColorR", 10);
  WriteIniInteger(zk::kSection, "BackGroundColorG", 20);
  WriteIniInteger(zk::kSection, "BackGroundColorB", 30);
  const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255), bg = RGB(10, 20, 30);
  // A 2 x 1 screen with red and blue in its table; one frame with a control extension.
  auto gif = [](char controlFlags, char left, char width, const std::string& lzw) {
    return std::string("GIF89a\x02\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF", 19) +
           std::string("\x21\xF9\x04", 3) + controlFlags + std::string("\x00\x00\x01\x00", 4) + "\x2C" +
           left + std::string("\x00\x00\x00", 3) + width + std::string("\x00\x01\x00\x00\x02\x02", 6) + lzw +
           '\0' + ';';
  };
  // Both streams must stay two bytes long, because gif() writes a fixed block length of 2 in front
  // of them.
  const std::string redBlue("\x44\x0A", 2), oneBlue("\x4C\x01", 2);
  const struct {
    const char* name;
    std::string bytes;
    TColor left, right;
  } cases[] = {
      {"opaque.gif", gif('\0', '\0', '\2', redBlue), red, blue},
      {"transparent.gif", gif('\1', '\0', '\2', redBlue), red, bg},  // index 1 is transparent
      {"offset.gif", gif('\0', '\1', '\1', oneBlue), bg, blue},      // a 1 x 1 frame at x = 1
  };
  for (const auto& c : cases) {
    const std::string path = files.file(c.name);
    zktest::WriteFile(path, c.bytes);
    ASSERT_TRUE(f.OpenImage(path)) << c.name;
    EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(0, 0), c.left) << c.name;
    EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(1, 0), c.right) << c.name;
  }
}

// The fixed half-width name stands for the clipboard and is not looked up as a file. A clipboard
// without an image gives its own message instead of the one for files, and the picture shown
// stays.
TEST_F(Loading, TheClipboardImageLoadsAndAnEmptyClipboardFails) {
  TForm1& f = Start();
  QImage img(7, 4, QImage::Format_RGB32);
  img.fill(qRgb(10, 20, 30));
  QApplication::clipboard()->setImage(img);
  ASSERT_TRUE(f.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 7);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(3, 2), RGB(10, 20, 30));

  QApplication::clipboard()->setText("no picture");
  EXPECT_FALSE(f.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "クリップボードへ画像を貼り付ける事が出来ません。");
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 7);

  // A reload of the clipboard image takes what the working bitmap holds.
  Form1->Document().ClipboardReload = true;
  // The clipboard still holds only text at this point, so success shows that it is not consulted.
  EXPECT_TRUE(f.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  Form1->Document().ClipboardReload = false;
}

TEST_F(Loading, APastedPngIsComposedOverTheBackgroundAsItsFileIs) {
  TForm1& f = Start();
  // Transparent, half-transparent red and opaque green, offered as another program offers a PNG.
  QImage img(3, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(0, 0, 0, 0));
  img.setPixel(1, 0, qRgba(255, 0, 0, 128));
  img.setPixel(2, 0, qRgba(0, 255, 0, 255));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buffer, "PNG"));
  // The clipboard takes ownership of the object in setMimeData, so the test must not delete it.
  auto* offer = new QMimeData;
  offer->setData("image/png", png);
  offer->setImageData(img);
  QApplication::clipboard()->setMimeData(offer);
  ASSERT_TRUE(f.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  const TBitmap& b = *Form1->Document().WorkBitmap;
  ASSERT_EQ(b.Width(), 3);
  // Over the default background (192, 192, 192): a x colour + (255 - a) x background, rounded.
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(192, 192, 192));
  // With a = 128, red is (128 x 255 + 127 x 192) / 255 = 223.6, rounded to 224, and green and blue
  // are 127 x 192 / 255 = 95.6, rounded to 96. Cutting off the fraction would give 223 and 95.
  EXPECT_EQ(b.GetPixelColor(1, 0), RGB(224, 96, 96));
  EXPECT_EQ(b.GetPixelColor(2, 0), RGB(0, 255, 0));
  // Another background colour, as the same file opened.
  WriteIniValues(zk::kSection,
                 {{"BackGroundColorR", "0"}, {"BackGroundColorG", "0"}, {"BackGroundColorB", "255"}});
  zktest::WriteFile(files.file("same.png"), png.toStdString());
  ASSERT_TRUE(f.OpenImage(files.file("same.png")));
  const TColor opened = Form1->Document().WorkBitmap->GetPixelColor(1, 0);
  ASSERT_TRUE(f.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  // Compares the pasted picture with the opened file, so the two paths must blend alike, rounding
  // included.
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(1, 0), opened);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(0, 0), RGB(0, 0, 255));
  // The private file the PNG went through is gone.
  for (const auto& e : ListFolder(Work())) EXPECT_EQ(e.Name.find(".png"), std::string::npos) << e.Name;
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Loading, FileNameRules) {
  TForm1& f = Start();
  const std::string temp = Folders().TempFolder;
  struct Range {
    std::string path;
    bool range;
  } ranges[] = {
      {temp + "範囲指定20240101.bmp", true}, {temp + "範囲指定", true},     {temp + "範囲.bmp", false},
      {temp + "sub/範囲指定1.bmp", false},   {"/tmp/範囲指定1.bmp", false}, {"", false},
  };
  // A range file lies directly in the temp folder and its name begins with the full marker; the
  // extension does not matter. A subfolder, another folder or a shortened marker does not qualify.
  // The paths are joined without a separator, so TempFolder has to end in one.
  for (const auto& r : ranges) EXPECT_EQ(IsRangeTempFile(r.path), r.range) << r.path;

  std::string jpg = files.file("x.JpEg");
  zktest::WriteFile(jpg, "x");
  // CanOpenFileQuiet also wants the file to exist and shows no box when it does not. CanOpenFile
  // below accepts names that were never written, so it judges by extension alone, and it shows a
  // box when it refuses.
  EXPECT_TRUE(f.CanOpenFileQuiet(jpg));
  EXPECT_FALSE(f.CanOpenFileQuiet(files.file("missing.jpg")));
  for (const char* name :
       {"a.bmp", "a.JPG", "a.jpe", "a.mag", "a.ico", "a.wmf", "a.emf", "a.pmd", "a.png", "a.gif", "a.jfif"})
    EXPECT_TRUE(f.CanOpenFile(files.file(name))) << name;
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(f.CanOpenFile(files.file("a.tiff")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "a.tiffは開けません。");

  // Loading a range image file leaves "open with" off.
  ForceDirectories(temp);
  WriteBmp(temp + "範囲指定1.bmp", 4, 4);
  ASSERT_TRUE(f.OpenImage(temp + "範囲指定1.bmp"));
  EXPECT_FALSE(f.Item(mi::N5)->Enabled());
}

// The bit count sits at a different offset in the old core header than in the info headers, so the
// header size has to be read first. A file too short to hold it gives 0 instead of an error.
TEST_F(Loading, BmpBitDepthComesFromEitherHeader) {
  struct Case {
    const char* fixture;
    Integer bits;
  } cases[] = {{"bmp/core_8bit.bmp", 8},
               {"bmp/info40_1bit.bmp", 1},
               {"bmp/v5_topdown_24.bmp", 24},
               {"bmp/info40_bitfields_32.bmp", 32}};
  for (const auto& c : cases) EXPECT_EQ(GetBmpBitDepth(zktest::FixturePath(c.fixture)), c.bits) << c.fixture;
  zktest::WriteFile(files.file("short.bmp"), "BM");
  EXPECT_EQ(GetBmpBitDepth(files.file("short.bmp")), 0);
}

TEST_F(Loading, IconEntryIsTheDeepestOfItsSizePreferringPng) {
  const std::string dir = files.path() + "/";
  zktest::WriteFile(dir + "icon.ini",
                    "[Info]\r\nIconCount=6\r\n"
                    "[Icon0]\r\nBpp=8\r\nWidth=48\r\nHeight=48\r\n"
                    "[Icon1]\r\nBpp=32\r\nWidth=48\r\nHeight=48\r\n"
                    "[Icon2]\r\nBpp=4\r\nWidth=48\r\nHeight=48\r\n"
                    "[Icon3]\r\nBpp=32\r\nWidth=16\r\nHeight=16\r\nIsPNG=1\r\n"
                    "[Icon4]\r\nBpp=32\r\nWidth=16\r\nHeight=16\r\n"
                    "[Icon5]\r\nBpp=24\r\nWidth=32\r\nHeight=16\r\n");
  // Among the three 48 x 48 entries the depths are 8, 32 and 4, so Icon1 wins.
  EXPECT_EQ(PickIconEntry(dir, 48), dir + "Icon1.bmp");
  EXPECT_EQ(PickIconEntry(dir, 16), dir + "Icon3.bmp");  // equal depth: the PNG entry
  // The only entry 32 wide is 16 high, and both sides have to match the size asked for.
  EXPECT_EQ(PickIconEntry(dir, 32), "");
  EXPECT_EQ(ChooseIconBitmap(dir), dir + "Icon1.bmp");  // 48 comes before 16
  zktest::WriteFile(dir + "icon.ini",
                    "[Info]\r\nIconCount=1\r\n[Icon0]\r\nBpp=8\r\nWidth=20\r\nHeight=20\r\n");
  // With neither a 48 nor a 16 entry present, the choice falls back to the icon that is there.
  EXPECT_EQ(ChooseIconBitmap(dir), dir + "Icon0.bmp");
  EXPECT_EQ(IconNumberOf(dir + "Icon12.bmp"), 12);
  // A name without digits gives 0, which cannot be told from the number of Icon0.bmp.
  EXPECT_EQ(IconNumberOf(dir + "Icon.bmp"), 0);
  EXPECT_EQ(IconNumberOf(dir + "Iconx.bmp"), 0);
}

// Expects a desktop with a 1920 x 1080 primary monitor and a 1280 x 1024 one to its right. For the
// second monitor the origin is still reported as 0, 0, so only the size may be used there and not
// the position.
TEST_F(Loading, WorkAreaIsThePrimaryWorkAreaOrTheFullSizeOfAnotherMonitor) {
  TForm1& f = Start();
  f.SetBounds(100, 100, 400, 300);
  auto a = f.GetWindowWorkArea();
  EXPECT_EQ(a.Left, 0);
  EXPECT_EQ(a.Width, 1920);
  EXPECT_EQ(a.Height, 1080);
  f.SetBounds(2000, 100, 400, 300);
  a = f.GetWindowWorkArea();
  EXPECT_EQ(a.Left, 0);
  EXPECT_EQ(a.Top, 0);
  EXPECT_EQ(a.Width, 1280);
  EXPECT_EQ(a.Height, 1024);
  // Mostly on the second monitor counts as there.
  f.SetBounds(1800, 100, 400, 300);
  EXPECT_EQ(f.GetWindowWorkArea().Width, 1280);
}

TEST_F(Loading, ReleasedJpegHolderIsEmpty) {
  TForm1& f = Start();
  std::string path = files.file("r.jpg");
  // A width of 1600 is the largest that still goes to the JPEG holder; one more column would go to
  // the strips and leave nothing to release.
  WriteJpeg(path, 1600, 20);
  ASSERT_TRUE(f.LoadImageFile(path));
  ASSERT_FALSE(Form1->Document().JpegHolder->Empty());
  f.ReleaseJpegImage();
  EXPECT_TRUE(Form1->Document().JpegHolder->Empty());
  EXPECT_EQ(Form1->Document().JpegHolder->Width(), 0);
}

// Two processes copying and decoding files of one extension at the same moment each get their own file.
TEST(ReadCopyTest, ConcurrentViewersNeverShareACopy) {
  zktest::TempDir dir;
  const std::string work = dir.path() + "/";
  std::vector<std::string> sources;
  for (int i = 0; i < 2; ++i) {
    sources.push_back(dir.file("src" + std::to_string(i) + ".jpg"));
    // The seed is the red of every pixel, here 1 and 41, so a child that decodes the other's copy
    // sees the wrong red.
    WriteJpeg(sources.back(), 64, 48, static_cast<Byte>(40 * i + 1));
  }
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failed expectations in a child would not reach the parent's test result, so the child
      // counts its failures and reports them through its exit status.
      int failures = 0;
      for (int round = 0; round < 200; ++round) {
        // The copy lives for one round, and its destructor removes the file. Each child thus
        // creates and deletes 200 copies while the other does the same in the same folder.
        TReadCopy copy(sources[static_cast<size_t>(i)], work, 7);
        if (copy.Failed() || UpperCase(ExtractFileExt(copy.Path())) != ".JPG") {
          ++failures;
          continue;
        }
        try {
          TJPEGImage j;
          j.LoadFromFile(copy.Path());
          if (j.Bitmap().ScanLine(0)[2] != static_cast<Byte>(40 * i + 1)) ++failures;
        } catch (...) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Both parts are needed, since a child killed by a signal has no valid exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ListFolder(work).size(), 2u);  // only the sources: every copy was removed

  // A pipe named like an image is refused at once, never waited on.
  std::string fifo = dir.file("pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody opens the writing end, so an ordinary blocking open for reading would hang here.
  TReadCopy refused(fifo, work, 7);
  EXPECT_TRUE(refused.Failed());
}
// A 4 x h RLE8 bitmap whose rows are all empty lines.
std::string EmptyRleBmp(int h) {
  // Writes the low byte first, as BMP fields require: le(1078, 4) gives 36 04 00 00 in
  // hexadecimal.
  auto le = [](int64_t v, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return out;
  };
  // File header, info header and a palette of 256 four-byte entries, 1078 bytes in all. The pixel
  // data must start exactly there.
  const int offBits = 14 + 40 + 4 * 256;
  std::string data;
  // Two zero bytes end a line, so each row costs two bytes without setting a pixel. With the end
  // mark that follows, 600 rows take 1202 bytes.
  for (int y = 0; y < h; ++y) data += std::string("\x00\x00", 2);
  data += std::string("\x00\x01", 2);
  std::string b = "BM" + le(offBits + static_cast<int64_t>(data.size()), 4) + le(0, 4) + le(offBits, 4);
  b += le(40, 4) + le(4, 4) + le(h, 4) + le(1, 2) + le(8, 2) + le(1, 4) +
       le(static_cast<int64_t>(data.size()), 4) + le(2835, 4) + le(2835, 4) + le(256, 4) + le(0, 4);
  for (int i = 0; i < 256; ++i)
    b += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
  return b + data;
}

// A stop request (SIGTERM) ends a load at the decoder's next check: no picture, no box (nobody is there
// to answer it), and no work copy left behind.
TEST_F(Loading, AStopRequestEndsALoadMidwayAndLeavesNoWorkFiles) {
  InitializeViewerUnits();
  TForm1& f = Start();
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"photo.jpg",
       [] {
         const auto j = JpegBytes(64, 200);
         return std::string(j.begin(), j.end());
       }()},
      {"drawing.png", PngBytes(64, 200)},
      {"lines.bmp", EmptyRleBmp(600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = files.file(c.name);
    zktest::WriteFile(path, c.bytes);
    // The request is raised before the load, so the first check the decoder makes already finds
    // it.
    RaiseStopRequest();
    const bool opened = f.OpenImage(path);
    // The request stays in force until it is reset. This comes before the checks and above all
    // before the second OpenImage, which would otherwise be stopped too.
    ResetStopRequest();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(WorkFiles().empty());
    EXPECT_TRUE(f.OpenImage(path));  // the file itself was fine
    boxes.clear();
  }
}
}  // namespace
