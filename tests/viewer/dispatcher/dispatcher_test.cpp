/*
 * Checks the path from a menu item through CallToolsLibrary into the two tool libraries and back
 * into the picture. For most tests the first library is a fake, steered by ZK_FAKE_ environment
 * variables: the keys it leaves as a result, its return value, a callback to run meanwhile and a
 * log of its calls. The second library is the one built beside the tests. Picture and result
 * travel through exchange files in the work folder, settings through the ini. A test therefore
 * prepares libraries, picture and environment, triggers the call, and then checks pixels, message
 * boxes and leftover files.
 */
#include "viewer/commands/ToolsDispatcher.h"

#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/PixelKernels.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/core/DynamicLibrary.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/ui/Monitors.h"
#include "tests/viewer/PixelRgb.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/commands/Transforms.h"
#include "viewer/document/Loading.h"
#include "viewer/pointer/MouseRules.h"

namespace {
using namespace loadtest;

using pixeltest::At;
using pixeltest::Rgb;

// The viewer with a program folder of its own, holding the libraries a case asks for.
struct Dispatcher : ViewerFixture {
  // Points to the viewer that SetUp creates and is valid until the base's TearDown.
  TForm1* f = nullptr;
  zktest::TempDir program;
  // The base's temporary folder is already constructed when this initialiser runs, so the path can
  // be built here.
  std::string log = files.file("calls.log");
  void SetUp() override {
    ViewerFixture::SetUp();
    f = &Create({});
    ::setenv("ZK_FAKE_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the process, so a forced result or callback would otherwise carry
    // over into the next test.
    for (const char* k : {"ZK_FAKE_LOG", "ZK_FAKE_KEYS", "ZK_FAKE_RESULT", "ZK_FAKE_DURING"}) ::unsetenv(k);
    // The callback may hold references to locals of the finished test body, so it is dropped here.
    During() = nullptr;
    ViewerFixture::TearDown();
  }
  void Libraries(bool first, bool second) {
    // Old links are removed first, both because symlink fails on an existing name and because a
    // case may ask for fewer libraries than the one before.
    for (const char* name : {tl3::kLibraryFile, tl4::kLibraryFile}) DeleteFile(program.file(name));
    if (first) {
      ASSERT_EQ(::symlink(ZK_FAKE_TOOLS, program.file(tl3::kLibraryFile).c_str()), 0);
    }
    if (second) {
      ASSERT_EQ(::symlink((zktest::BinDir() + "/" + tl4::kLibraryFile).c_str(),
                          program.file(tl4::kLibraryFile).c_str()),
                0);
    }
    TZelkorFolders folders = Folders();
    // Pointing the program folder at the temporary one makes the viewer look for its libraries
    // there, where this helper decides what exists.
    folders.ProgramFolder = program.path() + "/";
    SetFolders(folders);
  }
  // A 2 x 1 image of known pixels in the chosen holder.
  void Hold(TImageHolderKind kind) {
    TBitmap b(2, 1, pf24bit);
    b.SetPixelColor(0, 0, RGB(200, 100, 3));
    b.SetPixelColor(1, 0, RGB(10, 128, 255));
    // The holder flags are cleared together before one is set, so that a holder left by the
    // previous round is not mistaken for the current one.
    Form1->Document().HoldsJpeg = Form1->Document().HoldsBig = Form1->Document().BigLoaded = false;
    Form1->Document().NoImage = false;
    if (kind == ihkBigBitmap) {
      Form1->Document().BigImage = NewBigImage();
      Form1->Document().BigImage->Assign(&b);
      Form1->Document().HoldsBig = Form1->Document().BigLoaded = true;
    } else if (kind == ihkJpeg) {
      // A JPEG holder whose decoded pixels are the ones above (set after decoding the file).
      const std::string path = files.file("holder.jpg");
      WriteJpeg(path, 2, 1);
      Form1->Document().JpegHolder = NewJpegHolder();
      Form1->Document().JpegHolder->LoadFromFile(path);
      // JPEG is lossy, so exact colours could not be expected from a decoded file. The decoded
      // bitmap is overwritten instead, while the holder itself stays a real one.
      TBitmap& d = Form1->Document().JpegHolder->Bitmap();
      d.SetPixelColor(0, 0, RGB(200, 100, 3));
      d.SetPixelColor(1, 0, RGB(10, 128, 255));
      Form1->Document().HoldsJpeg = true;
    } else {
      Form1->Document().WorkBitmap->Assign(&b);
      Form1->Document().WorkBitmap->SetPixelFormat(pf24bit);
    }
  }
  // Reads from the big image or the work bitmap, not from a JPEG holder. After Hold(ihkJpeg) it is
  // therefore meaningful once an operation has moved the picture into the work bitmap.
  Rgb Pixel(Integer x) {
    return Form1->Document().HoldsBig ? At(Form1->Document().BigImage->GetScanline(0), x)
                                      : At(Form1->Document().WorkBitmap->ScanLine(0), x);
  }
  std::string ToolImage() const { return zk::ToolImageFile(Folders().WorkFolder, InstanceNumber()); }
  std::string ToolResult() const { return zk::ToolResultFile(Folders().WorkFolder, InstanceNumber()); }
  // What the test does while the fake export runs.
  static std::function<void()>& During() {
    // A static local, because RunDuring has to be a plain function without an object and still
    // find the test's callback.
    static std::function<void()> during;
    return during;
  }
  static void RunDuring() {
    if (During()) During()();
  }
  void WhileTheExportRuns(std::function<void()> what) {
    During() = std::move(what);
    char address[32];
    // The function's address is passed as hexadecimal text in an environment variable. This works
    // because the library is loaded into this same process, where the address is valid.
    std::snprintf(address, sizeof address, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Dispatcher::RunDuring)));
    ::setenv("ZK_FAKE_DURING", address, 1);
  }
  // The window's pixel at a client point, as shown.
  TColor Shown(Integer x, Integer y) {
    // Grabbing the client renders it with its child controls, so a frame lying over the picture is
    // part of the colour returned.
    const QRgb p = f->Client()->grab().toImage().pixel(static_cast<int>(x), static_cast<int>(y));
    return RGB(static_cast<Byte>(qRed(p)), static_cast<Byte>(qGreen(p)), static_cast<Byte>(qBlue(p)));
  }
  // Comparing the complete list checks the number and order of the boxes as well as their text.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.Text);
    return t;
  }
};
}  // namespace

TEST_F(Dispatcher, BrightnessAndContrastBecomeThePixelOperationOnEveryHolder) {
  Libraries(true, true);
  ::setenv("ZK_FAKE_KEYS", "ScrollBar1=150;ScrollBar2=-20", 1);
  kernel::TByteTable t;
  // The scroll bar values are percentages: 150 becomes 1.5 and -20 becomes -0.2. The expected
  // table comes from the kernel itself, so the test proves that these factors reach each holder's
  // pixels, not that the table is right.
  kernel::BrightnessContrastTable(1.5, -0.2, t);
  for (TImageHolderKind kind : {ihkBitmap, ihkBigBitmap, ihkJpeg}) {
    Hold(kind);
    boxes.clear();
    // The log is removed in each round, so that the exact comparison below sees one call and not
    // those of earlier holders.
    std::remove(log.c_str());
    f->Item(mi::N7)->Click();
    EXPECT_TRUE(boxes.empty()) << kind;
    EXPECT_EQ(Form1->Commands().OpParams.P1, 1.5);
    EXPECT_EQ(Form1->Commands().OpParams.P2, -0.2);
    EXPECT_EQ(Pixel(0), (Rgb{t[200], t[100], t[3]})) << kind;
    EXPECT_EQ(Pixel(1), (Rgb{t[10], t[128], t[255]})) << kind;
    // For the JPEG round this shows that the result is no longer held as a JPEG, which is also why
    // Pixel can read it from the work bitmap.
    EXPECT_EQ(Form1->Document().HoldsJpeg, false);
    // The export saw the image; afterwards both exchange files are gone.
    EXPECT_EQ(zktest::ReadFile(log), "LightContrast\t" + ToolImage() + "\t1\n");
    EXPECT_FALSE(PathEntryExists(ToolImage()));
    EXPECT_FALSE(PathEntryExists(ToolResult()));
  }
  // The settings keys every call writes.
  EXPECT_EQ(ReadIniInteger(zk::kSection, "DllSlideShowHistory", 7), 0);
  EXPECT_EQ(ReadIniInteger(zk::kSection, "MonitorNo", 7), MonitorNumberOfWindow(*f));
}

TEST_F(Dispatcher, ResultsOtherThanZeroApplyNothingAndSayWhatWentWrong) {
  Libraries(true, true);
  ::setenv("ZK_FAKE_KEYS", "ScrollBar1=100;ScrollBar2=100;ScrollBar3=100", 1);
  struct Case {
    TMenuId item;
    const char* result;
    std::vector<std::string> texts;
  } cases[] = {
      {mi::B3, "1", {}},                    // cancelled
      {mi::B3, "-1", {"処理できません"}},   // failed
      {mi::H3, "0", {tl3::kNoExportText}},  // the export is missing
  };
  // Each case starts from a fresh picture, so the unchanged pixel proves that nothing was applied.
  // In the last case the fake would return 0, but the call fails earlier because the export cannot
  // be found.
  for (const Case& c : cases) {
    Hold(ihkBitmap);
    boxes.clear();
    ::setenv("ZK_FAKE_RESULT", c.result, 1);
    f->Item(c.item)->Click();
    EXPECT_EQ(Texts(), c.texts) << c.item << " " << c.result;
    EXPECT_EQ(Pixel(0), (Rgb{200, 100, 3})) << c.item << " " << c.result;
    // The exchange files and the busy flag must be cleaned up on the failure paths too; a flag
    // left set would outlive the call.
    EXPECT_FALSE(PathEntryExists(ToolImage()));
    EXPECT_FALSE(PathEntryExists(ToolResult()));
    EXPECT_FALSE(Form1->Commands().LibraryBusy);
  }
}

TEST_F(Dispatcher, EachMissingLibraryIsNamedForEveryCode) {
  struct Case {
    bool first, second;
    const char* text;
  } cases[] = {
      {false, true, tl3::kMissingText}, {true, false, tl4::kMissingText}, {false, false, tl3::kMissingText}};
  // Both libraries are required whichever code is called, and when both are missing the first one
  // is named. The absent log shows that no export of the fake ran before the check.
  for (const Case& c : cases) {
    Libraries(c.first, c.second);
    for (Integer code : {tcLightContrast, tcIconLoad, tcOption, tcDeleteCgFile}) {
      boxes.clear();
      std::remove(log.c_str());
      EXPECT_FALSE(f->CallToolsLibrary(code));
      EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << code;
      EXPECT_FALSE(FileExists(log)) << code;
    }
  }
  // Codes without an export call nothing.
  Libraries(true, true);
  // These numbers have no export behind them, so with both libraries present the call returns
  // false without a message.
  for (Integer code : {0, 18, 26}) {
    boxes.clear();
    EXPECT_FALSE(f->CallToolsLibrary(code));
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(Dispatcher, RasterOperationNameAndColourComeFromTheResult) {
  Libraries(true, true);
  ::setenv("ZK_FAKE_KEYS", "ScrollBar1=255;ScrollBar2=255;ScrollBar3=255;ComboBox1=SrcInvert", 1);
  for (TImageHolderKind kind : {ihkBitmap, ihkBigBitmap}) {
    Hold(kind);
    f->Item(mi::O2)->Click();
    // SRCINVERT combines by exclusive or. With 255 in each channel it inverts the pixel: 200
    // becomes 55, 100 becomes 155 and 3 becomes 252.
    EXPECT_EQ(Form1->Commands().OpParams.Rop, SRCINVERT);
    EXPECT_EQ(Pixel(0), (Rgb{55, 155, 252})) << kind;
  }
  ::setenv("ZK_FAKE_KEYS", "ScrollBar1=1;ScrollBar2=2;ScrollBar3=3;ComboBox1=NoSuchOperation", 1);
  Hold(ihkBitmap);
  f->Item(mi::O2)->Click();
  // An unknown name falls back to SRCCOPY, which replaces the picture with the chosen colour.
  EXPECT_EQ(Form1->Commands().OpParams.Rop, SRCCOPY);
  EXPECT_EQ(Pixel(1), (Rgb{1, 2, 3}));
}

namespace {
// An icon file of 24-bit entries, each filled with one colour (blue, green, red bytes).
std::string IconFile(const std::vector<std::pair<int, Rgb>>& entries) {
  // The icon format stores numbers with the low byte first, so they are written byte by byte and
  // the result does not depend on the machine's byte order.
  auto put16 = [](std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
  };
  auto put32 = [&](std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  std::vector<std::string> images;
  for (const auto& [size, c] : entries) {
    std::string e;
    put32(e, 40);
    put32(e, size);
    // The height in an icon's bitmap header covers the colour rows and the mask rows together,
    // hence twice the size.
    put32(e, 2 * size);
    put16(e, 1);
    put16(e, 24);
    // Six zero fields of four bytes fill the header up to the 40 bytes announced at its start: 12
    // + 4 + 24.
    for (int i = 0; i < 6; ++i) put32(e, 0);
    // Rows are padded to four bytes. For 16 pixels that gives 48 bytes of colour and 4 of mask,
    // for 32 pixels 96 and 4.
    const int stride = (size * 3 + 3) / 4 * 4, mask = (size + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
      std::string row(stride, '\0');
      for (int x = 0; x < size; ++x) {
        row[x * 3] = char(c.b);
        row[x * 3 + 1] = char(c.g);
        row[x * 3 + 2] = char(c.r);
      }
      e += row;
    }
    // Zero bits in the mask mean opaque, so the whole square shows its colour.
    e += std::string(size * mask, '\0');
    images.push_back(e);
  }
  std::string f;
  put16(f, 0);
  put16(f, 1);
  put16(f, static_cast<unsigned>(entries.size()));
  // The pictures follow the 6 byte header and 16 bytes for each entry. With two entries the first
  // starts at 38; a 16 pixel one takes 40 + 768 + 64 = 872 bytes, so the second starts at 910.
  unsigned offset = 6 + 16 * static_cast<unsigned>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Width and height have one byte each in the directory, so this helper suits sizes below 256.
    f += char(entries[i].first);
    f += char(entries[i].first);
    f += '\0';
    f += '\0';
    put16(f, 1);
    put16(f, 24);
    put32(f, static_cast<unsigned>(images[i].size()));
    put32(f, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& e : images) f += e;
  return f;
}
}  // namespace

TEST_F(Dispatcher, IconsOpenThroughTheSecondLibraryStandIn) {
  // The real libraries beside the test program, as beside the viewer.
  const std::string path = files.file("two sizes.ico");
  zktest::WriteFile(path, IconFile({{16, {255, 0, 0}}, {32, {0, 0, 255}}}));
  ASSERT_TRUE(f->OpenImage(path)) << (boxes.empty() ? "" : boxes[0].Text);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 32);  // 32 is preferred to 16
  // The number counts from 0, so the 32 pixel entry, second in the file, is 1.
  EXPECT_EQ(Form1->Document().IconNumber, 1);
  EXPECT_EQ(At(Form1->Document().WorkBitmap->ScanLine(5), 5), (Rgb{0, 0, 255}));
  const std::string folder = zk::IconFolder(Folders().WorkFolder, InstanceNumber());
  TIniFile ini(folder + tl4::kIconIni);
  EXPECT_EQ(ini.ReadInteger(tl4::kInfoSection, tl4::kKeyIconCount, 0), 2);
  EXPECT_EQ(ini.ReadInteger("Icon0", tl4::kKeyWidth, 0), 16);
  EXPECT_EQ(ini.ReadInteger("Icon1", tl4::kKeyBpp, 0), 24);
  // The default of 9 tells a stored 0 from a missing key.
  EXPECT_EQ(ini.ReadInteger("Icon1", tl4::kKeyIsPng, 9), 0);
  EXPECT_TRUE(FileExists(folder + "Icon0.bmp"));

  // The details replace the image with the picture of the entries.
  Form1->Document().CurrentName = path;
  boxes.clear();
  f->Item(mi::I5)->Click();
  EXPECT_TRUE(boxes.empty()) << boxes[0].Text;
  EXPECT_GT(Form1->Document().WorkBitmap->Width(), 32);
  // The file name handed over through the ini must be blank again after the call; the default "x"
  // shows that the key exists and is empty.
  EXPECT_EQ(ReadIniString(zk::kSection, tl4::kKeyFileName, "x"), "");

  // A file that is no icon fails to open with the loader's message only.
  zktest::WriteFile(files.file("not.ico"), "icon");
  boxes.clear();
  EXPECT_FALSE(f->OpenImage(files.file("not.ico")));
  EXPECT_EQ(Texts(), std::vector<std::string>{"not.icoは開けません。"});
}

// Right and bottom name the last pixel inside, so {0, 0, 0, 0} is one pixel and not an empty area.
// The expected values fit position and size divided by the zoom, less 2: at 200% the right is 5 +
// 26 - 2 = 29 and the bottom 10 + 16 - 2 = 24. A width of 2 leaves one pixel, a width of 1 leaves
// none.
TEST(DispatcherRules, FillRectangleFollowsTheZoomAndStaysOnTheImage) {
  struct Case {
    Integer l, t, w, h, zoom, iw, ih;
    bool any;
    TRect r;
  } cases[] = {
      {10, 20, 52, 32, 100, 100, 100, true, {10, 20, 60, 50}},
      {10, 20, 52, 32, 200, 100, 100, true, {5, 10, 29, 24}},
      {90, 90, 52, 32, 100, 100, 100, true, {90, 90, 99, 99}},  // cut at the image's edge
      {200, 0, 52, 32, 100, 100, 100, false, {}},
      {0, 0, 2, 2, 100, 100, 100, true, {0, 0, 0, 0}},
      {0, 0, 1, 1, 100, 100, 100, false, {}},
  };
  for (const Case& c : cases) {
    TRect r;
    EXPECT_EQ(FillRectangle(c.l, c.t, c.w, c.h, c.zoom, c.iw, c.ih, r), c.any) << c.l << "," << c.zoom;
    // The rectangle is compared only where one is expected; the table gives no values to rely on
    // for the other cases.
    if (c.any) {
      EXPECT_EQ(r, c.r) << c.l << "," << c.zoom;
    }
  }
}

TEST_F(Dispatcher, GifFramesAreSplitIntoBitmapsOfTheirOwnFolder) {
  const std::string gifPath =
      files.file("two\tframes.gif");  // a control character stays out of the folder name
  {
    TGIFImage gif;
    for (TColor c : {clRed, clBlue}) {
      TBitmap b(3, 2, pf24bit);
      b.Canvas().Brush().Color = c;
      b.Canvas().FillRect({0, 0, 3, 2});
      gif.AddFrame(&b);
    }
    gif.SaveToFile(gifPath);
  }
  // The variable shares its name with the namespace. A name in front of :: is looked up among
  // namespaces and types only, so tl4::TExport still means the namespace, while tl4.Symbol means
  // the variable.
  TDynamicLibrary tl4;
  ASSERT_TRUE(tl4.Load(zktest::BinDir() + "/" + tl4::kLibraryFile, TDynamicLibrary::Resident)) << tl4.Error();
  auto split = reinterpret_cast<tl4::TExport>(tl4.Symbol(tl4::kGifAnimeSave.Name));
  ASSERT_NE(split, nullptr);
  // The export gets its input through this ini key rather than its argument, and it answers in the
  // same key with the folder it wrote to.
  WriteIniString(zk::kSection, tl4::kKeyFileName, gifPath);
  ASSERT_EQ(split(""), 0);
  const std::string folder = Folders().WorkFolder + zk::kGifFolder + "two_frames/";
  EXPECT_EQ(ReadIniString(zk::kSection, tl4::kKeyFileName, ""), folder);
  for (const auto& [name, colour] :
       {std::pair{"two_frames_1.bmp", clRed}, std::pair{"two_frames_2.bmp", clBlue}}) {
    TBitmap b;
    b.LoadFromFile(folder + name);
    // (2, 1) is the last pixel of a 3 x 2 frame, so it would show a frame that was cut short.
    EXPECT_EQ(b.GetPixelColor(2, 1), colour) << name;
  }
  // Not a GIF: nothing is written and the answer is a failure.
  WriteIniString(zk::kSection, tl4::kKeyFileName, files.file("a.png"));
  EXPECT_NE(split(""), 0);
  EXPECT_EQ(reinterpret_cast<tl4::TExport>(tl4.Symbol(tl4::kPngLoad.Name))(""), 1);
}

// While the fill-colour dialog is open the range frame shows its colour: first the stored fill colour,
// then whatever the dialog writes to the work colour file, as the refresh reads it.
TEST_F(Dispatcher, TheRangeFrameShowsTheFillColourWhileTheDialogRuns) {
  Libraries(true, true);
  const std::string path = files.file("a.bmp");
  WriteBmp(path, 200, 150);
  ASSERT_TRUE(f->OpenImage(path));
  TShape& frame = *f->ShapeR();
  // Clear of the button column, which a visible frame sends away at the next refresh.
  frame.SetBounds(120, 30, 60, 40);
  frame.Show();
  // Taken before the call, while the frame's inside is still transparent, to compare with the same
  // point once the dialog has closed.
  const TColor below = Shown(150, 50);
  for (auto [key, value] : {std::pair{"FillRectColorR", 250}, {"FillRectColorG", 10}, {"FillRectColorB", 20}})
    WriteIniInteger(zk::kSection, key, value);
  std::vector<TColor> seen;
  // The callback runs inside CallToolsLibrary further down, so capturing seen by reference is
  // fine: it is still alive then.
  WhileTheExportRuns([&] {
    seen.push_back(Shown(150, 50));
    seen.push_back(Shown(120, 30));  // the corner: no outline while the colour shows
    zktest::WriteFile(
        zk::WorkColourFile(Folders().WorkFolder, InstanceNumber()),
        "[Zelkor]\r\nFillRectColorWorkR=1\r\nFillRectColorWorkG=200\r\nFillRectColorWorkB=3\r\n");
    // The timer handler is called directly, because the refresh has to happen while the export has
    // not yet returned. It reads the colours just written to the work file.
    f->Timer1Timer(nullptr);
    seen.push_back(Shown(150, 50));
  });
  ::setenv("ZK_FAKE_RESULT", "1", 1);  // cancelled: nothing filled
  EXPECT_FALSE(f->CallToolsLibrary(tcRangeColor));
  // The first two samples show the stored colour inside and at the corner, the third the one from
  // the work file.
  EXPECT_EQ(seen, (std::vector<TColor>{RGB(250, 10, 20), RGB(250, 10, 20), RGB(1, 200, 3)}));
  // Afterwards the rubber band again: the picture shows inside, the outline inverts it.
  EXPECT_EQ(Shown(150, 50), below);
  EXPECT_EQ(frame.Brush().Style, bsClear);
  EXPECT_EQ(frame.Pen().Mode, pmXor);
  EXPECT_EQ(frame.Pen().Style, psSolid);
}

// The fill's range ends with it: the frame and the mode are gone, the colour is in the picture.
TEST_F(Dispatcher, AFillInWindowModeEndsTheRange) {
  Libraries(true, true);
  const std::string path = files.file("a.bmp");
  WriteBmp(path, 200, 150);
  ASSERT_TRUE(f->OpenImage(path));
  f->Item(mi::M4)->Click();
  ASSERT_EQ(Form1->Chrome().WindowMode, wmoWindow);
  f->Item(mi::Range1)->Click();
  // Press, move and release go through the handlers in the order of a real drag. The release
  // reaches the form's handler and fixes the frame, and the fill needs that fixed range.
  f->Image1MouseDown(f, mbLeft, ssLeft, 20, 30);
  f->Image1MouseMove(f, ssLeft, 80, 70);
  f->FormMouseUp(f, mbLeft, 0, 80, 70);
  ASSERT_EQ(f->Pointer().RangeFrameState, rfsFixed);
  for (auto [key, value] : {std::pair{"FillRectColorR", 250}, {"FillRectColorG", 10}, {"FillRectColorB", 20}})
    WriteIniInteger(zk::kSection, key, value);
  EXPECT_TRUE(f->CallToolsLibrary(tcRangeColor));
  // (40, 50) lies well inside the dragged area from (20, 30) to (80, 70).
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(40, 50), RGB(250, 10, 20));
  EXPECT_FALSE(Form1->Pointer().RangeMode);
  EXPECT_FALSE(f->Item(mi::Range1)->Checked());
  EXPECT_FALSE(f->ShapeR()->Visible());
  EXPECT_EQ(f->Pointer().RangeFrameState, rfsNone);
}

// The settings dialog's OK leaves only the chosen button set and redraws the title-bar buttons for it.
TEST_F(Dispatcher, SettingsOkKeepsTheChosenButtonSetAndRedrawsTheTitleButtons) {
  Libraries(true, true);
  const std::string path = files.file("a.bmp");
  WriteBmp(path, 200, 150);
  ASSERT_TRUE(f->OpenImage(path));
  TViewerControls& c = f->Controls();
  struct Case {
    Integer from, to, changeFrom, changeTo;
  };
  // The third case keeps the button set and changes only ChangeButton from 2 to 1, so the panels
  // must be put right even when the mode stays the same.
  for (const Case k : {Case{1, 0, 1, 1}, Case{0, 1, 1, 1}, Case{1, 1, 2, 1}}) {
    Form1->Chrome().BtnMode = k.from;
    Form1->Chrome().ChangeButton = k.changeFrom;
    // All three panels are shown first, so a hidden one afterwards was hidden by the call.
    for (TPanel* p : {c.PanelBaseChange.get(), c.PanelBase1.get(), c.PanelBase2.get()}) p->Show();
    // The new settings are written while the export runs, as the dialog would do it, so the viewer
    // has to read them after the export returns.
    WhileTheExportRuns([k] {
      WriteIniInteger(zk::kSection, "BtnMode", k.to);
      WriteIniInteger(zk::kSection, "ChangeButton", k.changeTo);
    });
    ASSERT_TRUE(f->CallToolsLibrary(tcOption));
    const std::string label = std::to_string(k.from) + "->" + std::to_string(k.to);
    if (k.to == 1) {
      EXPECT_FALSE(c.PanelBaseChange->Visible()) << label;
      EXPECT_TRUE(c.PanelBase1->Visible()) << label;
    } else {
      EXPECT_TRUE(c.PanelBaseChange->Visible()) << label;
      EXPECT_FALSE(c.PanelBase1->Visible()) << label;
      EXPECT_FALSE(c.PanelBase2->Visible()) << label;
    }
    // Set 1 has flat buttons 34 high and a system panel of 3 x 34 = 102; set 0 has raised ones 17
    // high and 3 x 17 = 51.
    EXPECT_EQ(c.SpdBtnMax->Flat(), k.to == 1) << label;
    EXPECT_EQ(c.SpdBtnMax->Height(), k.to == 1 ? 34 : 17) << label;
    EXPECT_EQ(Form1->Chrome().PanelSystemWidth, k.to == 1 ? 102 : 51) << label;
  }
}
