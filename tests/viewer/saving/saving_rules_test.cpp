/*
 * Checks the rules for naming and saving pictures, from pure text functions to real writes that
 * are cut short. The first tests compare generated names, extensions, captions and checksums with
 * fixed results. Change detection is then followed through the small files it keeps in a folder,
 * where each call depends on what the previous one wrote. The last two tests fork a child that
 * saves under a kill or a file size limit, while the parent judges the outcome from the exit
 * status, a pipe and the folder's content.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>

#include "imaging/GIFImage/GIFImage.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/SafeFileStream.h"
#include "platform/graphics/Bitmap.h"
#include "tests/support/TestSupport.h"
#include "viewer/commands/Saving.h"
#include "viewer/commands/SavingRules.h"

namespace {

TEST(SavingRules, EveryNameModeAtAFixedTime) {
  // The 45 milliseconds appear in none of the expected names; the finest mode stops at seconds.
  const TDateTime t = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
  const struct {
    Integer mode;
    const char* name;
  } cases[] = {
      {0, "新規ファイル"},
      {1, "20240305"},
      {2, "202403050708"},
      {3, "20240305070809"},
      {4, "20240305_0708"},
      {5, "20240305_0708_09"},
      {6, "2024年03月05日"},
      {7, "2024年03月05日07時08分"},
      {8, "2024年03月05日07時08分09秒"},
      {9, "image007"},
      {10, "img00007"},
      {11, "新規ファイル"},
      {-1, "新規ファイル"},
  };
  // Modes 9 and 10 each take their own prefix and counter, padded to three and five digits: 7
  // becomes 007 and 00007. Modes outside the table's range, such as 11 and -1, give the same name
  // as mode 0.
  for (const auto& c : cases) EXPECT_EQ(GeneratedFileName(c.mode, t, "image", 7, "img", 7), c.name) << c.mode;
  // An afternoon hour is counted to 24.
  EXPECT_EQ(GeneratedFileName(4, EncodeDateTime(2024, 12, 31, 23, 59, 0, 0), "", 0, "", 0), "20241231_2359");
}

// The limit itself is still handed out: 99998 is followed by 99999, and only then does counting
// start again, at 1 rather than 0. The limits 999 and 99999 are the largest numbers that fit the
// padded widths of the counted names.
TEST(SavingRules, CountersStartAgainAboveTheirLimit) {
  EXPECT_EQ(NextNameCounter(1, 999), 2);
  EXPECT_EQ(NextNameCounter(999, 999), 1);
  EXPECT_EQ(NextNameCounter(99998, 99999), 99999);
  EXPECT_EQ(NextNameCounter(99999, 99999), 1);
}

TEST(SavingRules, FileNameCharacterChecks) {
  EXPECT_TRUE(IsValidFileNameText("画像 1.2 (a)"));
  for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
    EXPECT_FALSE(IsValidFileNameText(bad)) << bad;
    // One bad character becomes one underscore, so the length stays the same.
    EXPECT_EQ(ReplaceInvalidFileNameChars(bad), "a_b") << bad;
  }
  EXPECT_TRUE(HasNoControlChars("/home/a b/画像.png"));
  EXPECT_FALSE(HasNoControlChars("a\tb"));
  // 0x7F counts as a control character, while the bytes of UTF-8 text above it pass.
  EXPECT_FALSE(HasNoControlChars("a\x7f"));
}

TEST(SavingRules, FilterIndexAndExtensions) {
  const struct {
    const char* ext;
    Integer index;
  } cases[] = {{".BMP", 1}, {".JPG", 2}, {".JPEG", 2}, {".JPE", 2}, {".PNG", 3},
               {".GIF", 4}, {".TIF", 0}, {"", 0},      {".bmp", 0}};
  // The extension must come in upper case, so .bmp gives 0. Index 0 means the format cannot be
  // saved, which is why both functions have to agree here.
  for (const auto& c : cases) {
    EXPECT_EQ(SaveFilterIndexOfExt(c.ext), c.index) << c.ext;
    EXPECT_EQ(IsSaveExtension(c.ext), c.index != 0) << c.ext;
  }
  EXPECT_EQ(SaveFilterIndexToExt(1), ".bmp");
  EXPECT_EQ(SaveFilterIndexToExt(2), ".jpg");
  EXPECT_EQ(SaveFilterIndexToExt(3), ".png");
  EXPECT_EQ(SaveFilterIndexToExt(4), ".gif");
  // Indexes outside 1 to 4 fall back to .bmp, so the mapping does not round-trip: .TIF gives 0,
  // and 0 gives .bmp.
  EXPECT_EQ(SaveFilterIndexToExt(0), ".bmp");
  EXPECT_EQ(SaveFilterIndexToExt(5), ".bmp");
}

TEST(SavingRules, NamesWithClipboardText) {
  // The outer blanks and the tab must be trimmed, and the empty last line must add no trailing
  // space when the lines are joined.
  const std::vector<std::string> lines = {"  cat on: a mat ", " second\t", ""};
  const struct {
    bool join, replace;
    const char* name;
    const char* error;
  } cases[] = {
      {true, true, "20240305cat on_ a mat second.png", ""},
      {false, true, "20240305cat on_ a mat.png", ""},
      {true, false, "", "クリップボード文字列 cat on: a mat second\r\nこれはファイル名に使えません。"},
  };
  for (const auto& c : cases) {
    // Joined, the lines read "cat on: a mat second". The colon turns into an underscore when
    // replacing is on; when it is off, the name stays empty and the error quotes the joined text.
    const TClipTextName r = NameWithClipboardText("20240305", lines, ".png", c.join, c.replace);
    EXPECT_EQ(r.Name, c.name);
    EXPECT_EQ(r.Error, c.error);
  }
  EXPECT_EQ(NameWithClipboardText("img", {"ok text"}, ".bmp", false, false).Name, "imgok text.bmp");
  EXPECT_EQ(NameWithClipboardText("img", {}, ".bmp", true, true).Name, "img.bmp");
  // 256 characters in all is too long, counted in characters, not bytes.
  const std::string base = "b", ext = ".bmp";
  std::string text;
  for (int i = 0; i < 250; ++i) text += "あ";
  // The sum here is 1 + 250 + 4 = 255 characters, just allowed, though the text alone takes 750
  // bytes. The added letter below makes it 256.
  EXPECT_EQ(NameWithClipboardText(base, {text}, ext, false, true).Error, "");
  EXPECT_EQ(NameWithClipboardText(base, {text + "a"}, ext, false, true).Error,
            "クリップボードの文字が長すぎます。使用出来ません。");
}

TEST(SavingRules, CaptionAfterASave) {
  // At 100 % the zoom is left out of the caption.
  EXPECT_EQ(SavedImageCaption("/p/画像.png", 640, 480, 100), "画像.png  640x480");
  EXPECT_EQ(SavedImageCaption("/p/a.bmp", 3, 4, 50), "a.bmp  3x4：50%");
}

TEST(SavingRules, Crc32AndTrailingSlash) {
  // This is the published check value of CRC-32 for these nine digits. A length of zero or less
  // reads nothing and gives 0.
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("123456789", 0), 0u);
  EXPECT_EQ(Crc32("123456789", -1), 0u);
  // An empty path stays empty, since adding a slash would turn it into the root folder. A closing
  // backslash counts as a separator too.
  EXPECT_EQ(IncludeTrailingSlash(""), "");
  EXPECT_EQ(IncludeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingSlash("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingSlash("c:\\a\\"), "c:\\a\\");
}

std::string Bytes(const std::string& path) { return zktest::ReadFile(path); }

TEST(SavingRules, ChangeDetectionFilesHoldSizeAndChecksum) {
  zktest::TempDir dir;
  const std::string folder = dir.path() + "/";
  TBitmap white(1, 1, pf24bit);
  white.ScanLine(0)[0] = white.ScanLine(0)[1] = white.ScanLine(0)[2] = 0xFF;

  // With no files in the folder yet, both the picture and its size count as changed, and the call
  // writes the files that later calls compare with.
  TClipboardChange r = DetectBitmapChange(folder, 77, white);
  EXPECT_TRUE(r.Changed);
  EXPECT_TRUE(r.SizeChanged);
  // Width and height, four bytes each with the lowest first. The explicit length keeps the zeros
  // in the string.
  EXPECT_EQ(Bytes(folder + "Size_77.bin"), std::string("\x01\0\0\0\x01\0\0\0", 8));
  // The checksum 0xD2FD1072, lowest byte first. It covers the stored row of four bytes, FF FF FF
  // 00, including the zero that pads the row; the three colour bytes alone would give 0xFFFFFF00.
  EXPECT_EQ(Bytes(folder + "CRC32_77.bin"), std::string("\x72\x10\xFD\xD2", 4));

  // The same bitmap again: nothing changed.
  r = DetectBitmapChange(folder, 77, white);
  EXPECT_FALSE(r.Changed);
  EXPECT_FALSE(r.SizeChanged);
  // Another viewer keeps its own files and sees the bitmap as new.
  EXPECT_TRUE(DetectBitmapChange(folder, 78, white).Changed);

  // Other pixels of the same size: changed, the size not.
  white.ScanLine(0)[1] = 0;
  r = DetectBitmapChange(folder, 77, white);
  EXPECT_TRUE(r.Changed);
  EXPECT_FALSE(r.SizeChanged);

  // A file of the wrong length counts as changed and is rewritten.
  zktest::WriteFile(folder + "CRC32_77.bin", "xx");
  EXPECT_TRUE(DetectBitmapChange(folder, 77, white).Changed);
  EXPECT_EQ(Bytes(folder + "CRC32_77.bin").size(), 4u);
  // The first eight bytes are the right size, 1 by 1; the ninth alone makes the file invalid.
  zktest::WriteFile(folder + "Size_77.bin", std::string("\x01\0\0\0\x01\0\0\0\0", 9));
  r = DetectBitmapChange(folder, 77, white);
  EXPECT_TRUE(r.Changed);
  EXPECT_TRUE(r.SizeChanged);

  // A new size.
  TBitmap wide(3, 2, pf24bit);
  r = DetectBitmapChange(folder, 77, wide);
  EXPECT_TRUE(r.SizeChanged);
  EXPECT_EQ(Bytes(folder + "Size_77.bin"), std::string("\x03\0\0\0\x02\0\0\0", 8));
}

// A writer killed halfway through an overwrite leaves the old file byte for byte.
TEST(SavingRules, AKilledOverwriteLeavesTheOldFile) {
  zktest::TempDir dir;
  const std::string path = dir.file("keep.bmp");
  TBitmap old(40, 30, pf24bit);
  // 120 is 40 pixels of 3 bytes, already a multiple of four, so the pattern fills the whole row.
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 120; ++x) old.ScanLine(y)[x] = static_cast<Byte>(x * y);
  old.SaveToFile(path);
  const std::string before = zktest::ReadFile(path);
  ::chmod(path.c_str(), 0640);

  TBitmap next(400, 300, pf24bit);
  // 54 bytes of headers plus 300 rows of 1200 bytes, 360054 in all. The hook below therefore fires
  // once 180027 bytes have been written.
  const Int64 full = 54 + Int64{BytesPerScanline(400, 24)} * 300;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child only, so the parent's own save further down runs to its end.
    TSafeFileStream::SetWriteHook([full](Int64 written) {
      if (written >= full / 2) ::raise(SIGKILL);
    });
    try {
      SaveGraphicSafely(next, path);
    } catch (...) {
    }
    ::_exit(0);  // not reached when the hook fired
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves the child died in the middle of writing; a save that finished would have ended in a
  // normal exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(zktest::ReadFile(path), before);
  // SIGKILL cannot be caught, so the writer had no chance to clean up, and still the folder may
  // hold nothing but keep.bmp.
  ASSERT_EQ(ListFolder(dir.path()).size(), 1u) << "a temporary file was left";

  // Completed, it replaces the file and keeps its permissions.
  SaveGraphicSafely(next, path);
  EXPECT_EQ(FileSize(path).value_or(0), full);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions set by chmod above.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write the system refuses halfway names the system's reason, in the interface's language, whatever the
// format. The child may write at most 64 KiB into any file, so every save below fails for real (EFBIG),
// the BMP in the middle of one large write, after the stream's buffer has taken a part of it.
TEST(SavingRules, AFailedWriteNamesItsReasonForEveryFormat) {
  zktest::TempDir dir;
  TBitmap picture(800, 600, pf24bit);
  // Noise barely compresses, so the PNG and GIF files also outgrow the 64 KiB limit. The top byte
  // of the generator is used because its low bits repeat after short cycles. The fixed seed makes
  // each run the same.
  std::uint32_t noise = 12345;
  for (Integer y = 0; y < 600; ++y)
    for (Integer x = 0; x < 2400; ++x) {
      noise = noise * 1103515245u + 12345u;
      picture.ScanLine(y)[x] = static_cast<Byte>(noise >> 24);
    }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> save;
  } cases[] = {
      {"big.bmp", [&](const std::string& path) { SaveGraphicSafely(picture, path); }},
      {"big.png",
       [&](const std::string& path) {
         TPNGObject png;
         png.Assign(&picture);
         SaveGraphicSafely(png, path);
       }},
      {"big.gif",
       [&](const std::string& path) {
         TGIFImage gif;
         gif.Assign(&picture);
         SaveGraphicSafely(gif, path);
       }},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    // An exception cannot cross from one process to another, so the child sends its text through
    // this pipe.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      // Lowered in the child only, leaving the test process its own limit. SIGXFSZ is ignored
      // first, as by default it would kill the child instead of letting the write return an error.
      const rlimit limit{64 << 10, 64 << 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // Sent unchanged if the save succeeds, which then fails the comparison in the parent.
      std::string text = "no exception";
      try {
        c.save(path);
      } catch (...) {
        text = ExceptionText(std::current_exception());
      }
      (void)!::write(out[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    // Reads until the child's end closes. The parent has to close its own writing end first, or
    // the pipe would never report its end and this loop would hang.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(text, "ファイル \"" + path + "\" に書き込めません。ファイルが大きすぎます。") << c.name;
    // The target did not exist before, so a failed save must leave neither it nor a partial file.
    // The folder is empty again for the next format.
    EXPECT_FALSE(FileExists(path)) << c.name;
    EXPECT_TRUE(ListFolder(dir.path()).empty()) << c.name << ": a temporary file was left";
  }
}

}  // namespace
