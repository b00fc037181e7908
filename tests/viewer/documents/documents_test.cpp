/*
 * Drives the viewer form through picture files that need outside help: print-manager documents,
 * pictures decoded by Susie plug-ins, and printing through a separate program. Each test writes
 * its input into the fixture's temporary folder, creates the form, opens or prints, then checks
 * the state of Form1's document and the message boxes collected in boxes. Folder and registry
 * settings are process-wide, so the plug-in path must be stored before the form is created, and
 * the program folder before the print command runs.
 */
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/Folders.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/RegistryStore.h"
#include "platform/graphics/Bitmap.h"
#include "tests/common/pmd/PmdFixture.h"
#include "tests/imaging/STGMANGR/GsfWriter.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/commands/Print.h"
#include "viewer/document/Loading.h"

namespace {

struct Documents : ViewerFixture {
  std::string Good() {
    // The one coloured pixel at (5, 5) is a marker: the damaged-document test reads it back to
    // prove that this picture is still the one held.
    const std::string p = files.file("good.bmp");
    TBitmap b(40, 30, pf24bit);
    b.SetPixelColor(5, 5, 0x00AA00);
    b.SaveToFile(p);
    return p;
  }
};

TEST_F(Documents, PrintManagerDocumentShowsItsPreviewAndLayers) {
  TForm1& f = Create({});
  ASSERT_TRUE(f.OpenImage(Good()));
  const std::string doc = files.file("page.pmd");
  // The height 1122 and the layer values 40, 12 and 1 are distinctive, so the checks below can
  // only pass if both the picture and its ini text were read.
  pmdtest::WriteDocument(doc, pmdtest::Bmp(3, 1122),
                         "SaveVer=3\r\nExistence0001=1\r\nImgX0001=40\r\nImgW0001=12\r\nHsGif0001=1\r\n");
  ASSERT_TRUE(f.OpenImage(doc));
  EXPECT_TRUE(Form1->Document().PmdLoaded);
  EXPECT_EQ(Form1->Document().WorkBitmap->Height(), 1122);
  EXPECT_EQ(Form1->Document().PmdLayers[1].X, 40);
  EXPECT_EQ(Form1->Document().PmdLayers[1].Width, 12);
  EXPECT_EQ(Form1->Document().PmdLayers[1].GifFlag, 1);
  // Another image clears the flag.
  ASSERT_TRUE(f.OpenImage(Good()));
  EXPECT_FALSE(Form1->Document().PmdLoaded);
}

TEST_F(Documents, DamagedDocumentKeepsTheImageAndTheFile) {
  TForm1& f = Create({});
  const std::string good = Good();
  ASSERT_TRUE(f.OpenImage(good));
  const std::string doc = files.file("broken.pmd");
  // The length is given because the text contains zero bytes: 4 leading bytes, 15 letters and
  // blanks, and the literal's own terminating zero make 20.
  gsftest::Write(doc, {{"Sample.bmp", false, std::string("\x20\0\0\0not zlib at all", 20), {}},
                       {"Save.ini", false, pmdtest::Pack("[Main]\r\n"), {}}});
  const std::string bytes = zktest::ReadFile(doc);
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(doc.c_str(), &before), 0);
  boxes.clear();
  EXPECT_FALSE(f.OpenImage(doc));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "broken.pmdは開けません。");
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(5, 5), 0x00AA00);
  EXPECT_FALSE(Form1->Document().PmdLoaded);
  ASSERT_EQ(::stat(doc.c_str(), &after), 0);
  EXPECT_EQ(zktest::ReadFile(doc), bytes);
  // Seconds and nanoseconds are both compared, so even a rewrite with identical bytes would show.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A ZKSP picture the test plug-ins decode (8 bits, grey ramp palette).
std::string Zksp8(int w, int h) {
  // Assigning the literal stops before its terminating zero, so the zero byte that follows the
  // four letters is appended separately.
  std::string s = "ZKSP";
  s += '\0';
  s += '\x08';
  // Both sizes go low byte first: a width of 1601 becomes 0x41, 0x06.
  s += {char(w & 255), char(w >> 8), char(h & 255), char(h >> 8)};
  for (int i = 0; i < 256; ++i) s += std::string{char(i), char(i), char(i), 0};
  // Rows are padded to a multiple of four bytes: width 6 gives 8, width 1601 gives 1604.
  const int stride = (w + 3) / 4 * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) s += static_cast<char>(x + y);
  return s;
}

TEST_F(Documents, PluginsFromTheSusieFolderClaimAndDecode) {
  {
    // The inner scope ends the registry object's life before the form starts and looks for
    // plug-ins.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Holmvard\\Susie\\Plug-in", true));
    reg.WriteString("Path", ZK_SPI_DIR);
  }
  TForm1& f = Create({});
  ASSERT_NE(f.SPIs1(), nullptr);
  EXPECT_EQ(PluginFirstExtensions(), (std::vector<std::string>{".png", ".jpg", ".jpeg"}));
  EXPECT_TRUE(Form1->Document().PluginClaimsPng);
  EXPECT_TRUE(Form1->Document().PluginClaimsJpeg);
  EXPECT_FALSE(Form1->Document().PluginClaimsWmf);

  const std::string small = files.file("small.jpeg");
  // The bytes are no JPEG, so a successful open under this name proves that the plug-in did the
  // decoding.
  zktest::WriteFile(small, Zksp8(6, 4));
  ASSERT_TRUE(f.OpenImage(small));
  EXPECT_EQ(CurrentHolder(Form1->Document()), ihkBitmap);
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 6);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(2, 3),
            0x020202);  // bottom-up: file row 0 is the last line

  const std::string big = files.file("big.png");
  // At 1601 pixels wide the decoded picture lands in the big holder, whereas the 6-pixel one went
  // to the ordinary bitmap.
  zktest::WriteFile(big, Zksp8(1601, 2));
  ASSERT_TRUE(f.OpenImage(big));
  ASSERT_EQ(CurrentHolder(Form1->Document()), ihkBigBitmap);
  EXPECT_EQ(Form1->Document().BigImage->Width(), 1601);

  // A claimed extension alone is not enough: content that nothing can decode must end in one
  // message.
  zktest::WriteFile(files.file("x.png"), "neither a picture nor a plug-in's");
  boxes.clear();
  EXPECT_FALSE(f.OpenImage(files.file("x.png")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "x.pngは開けません。");
}

struct Printing : Documents {
  std::string program;
  std::string Install() {
    // A recording stand-in: each argument on a line of its own.
    TZelkorFolders folders = Folders();
    folders.ProgramFolder = files.file("prog/");
    ForceDirectories(folders.ProgramFolder);
    SetFolders(folders);
    program = folders.ProgramFolder + "ZelkorPM";
    // The script writes to a temporary name and renames it when complete, so a waiting test cannot
    // read a half-written record.
    zktest::WriteFile(program,
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                      "mv \"$0.args.tmp\" \"$0.args\"\n");
    ::chmod(program.c_str(), 0755);
    return program + ".args";
  }
  std::string WaitFor(const std::string& path) {
    // The manager runs as a separate process, so its record is polled for up to 3000 x 10 ms,
    // about 30 seconds. A timeout returns a text that fails the comparison visibly.
    for (int i = 0; i < 3000 && !FileExists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileExists(path) ? zktest::ReadFile(path) : "(never written)";
  }
};

TEST_F(Printing, TheFileGoesAsOneArgument) {
  TForm1& f = Create({});
  const std::string record = Install();
  // Blanks, quotes and $HOME would be split or expanded if the name passed through a shell
  // unquoted.
  const std::string odd = files.file("my \"holiday\" 'pics' $HOME.bmp");
  TBitmap(4, 4, pf24bit).SaveToFile(odd);
  ASSERT_TRUE(f.OpenImage(odd));
  Form1->Document().CurrentName = odd;
  f.Item(mi::Print1)->SetEnabled(true);
  f.Item(mi::Print1)->Click();
  EXPECT_EQ(WaitFor(record), odd + "\n");

  // The clipboard image is saved into the work folder first.
  DeleteFile(record);
  // The first record had to be deleted before this, or WaitFor would return at once with the
  // previous run's argument.
  Form1->Document().CurrentName = zk::kClipboardName;
  f.Print1Click(nullptr);
  const std::string clip = Folders().WorkFolder + "クリップボード.bmp";
  EXPECT_EQ(WaitFor(record), clip + "\n");
  // Width 4 shows that the saved file holds the picture opened above.
  TBitmap saved;
  saved.LoadFromFile(clip);
  EXPECT_EQ(saved.Width(), 4);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Printing, MissingManagerOrImageIsReported) {
  TForm1& f = Create({});
  TZelkorFolders folders = Folders();
  // This folder is not created, so no manager can be found in it.
  folders.ProgramFolder = files.file("empty/");
  SetFolders(folders);
  f.Print1Click(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "ファイルが読み込まれていません。");
  boxes.clear();
  // With a name set, the check for a loaded file passes and the missing manager is reported,
  // followed by the offer of help.
  Form1->Document().CurrentName = files.file("a.bmp");
  f.Print1Click(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "プリントマネージャー ZelkorPM がありません。");
  EXPECT_EQ(boxes[1].Text, "\rZelkorPXのヘルプを表示しますか？");
  // Masking lets the box carry further flags, such as an icon, beside the yes/no buttons.
  EXPECT_EQ(boxes[1].Flags & MB_YESNO, MB_YESNO);
}

}  // namespace
