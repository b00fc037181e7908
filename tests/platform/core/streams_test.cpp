/*
 * Exercises memory and file streams: exact contents and positions, the exception type of each
 * failure, and the full Japanese message a user would read. Failures are provoked with real paths
 * in a temporary folder, or with a stub stream that sets errno itself. The last test runs one list
 * of steps on a file stream and on a memory stream side by side, the memory stream serving as the
 * reference.
 */
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/core/IniFile.h"
#include "platform/core/SafeFileStream.h"
#include "platform/core/StringList.h"
#include "tests/support/TestSupport.h"

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  // The Integer takes four bytes and "abc" three, hence the size of 7.
  m.WriteValue<Integer>(0x01020304);
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.Size(), 7);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadValue<Integer>(), 0x01020304);
  char buf[8] = {};
  // Read may come up short and reports how much it got, here 3 of 8. ReadBuffer below must deliver
  // the full count or throw.
  EXPECT_EQ(m.Read(buf, 8), 3);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.Seek(-1, soEnd);
  EXPECT_EQ(m.Remaining(), 1);
}

TEST(Streams, FileStreamErrorsAndRoundTrip) {
  zktest::TempDir dir;
  EXPECT_THROW(TFileStream(dir.file("missing"), fmOpenRead), EFOpenError);
  // A folder can be opened read-only at system level, so the stream has to refuse it by itself.
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);
  {
    // The inner scope destroys the writer before the file is loaded again.
    TFileStream f(dir.file("a.bin"), fmCreate);
    f.WriteBuffer("hello", 5);
  }
  TMemoryStream m;
  m.LoadFromFile(dir.file("a.bin"));
  ASSERT_EQ(m.Size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 5), "hello");
}

// The user sees the platform's file failures in Japanese, with the file's name and the system's reason.
TEST(Streams, FileFailuresSpeakJapaneseAndNameTheFile) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("plain"), "abc");
  // A regular file as a folder: creation fails for root too.
  const std::string blocked = dir.file("plain/new.bmp");
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string text;  // the whole message
  } cases[] = {
      {"create", [&] { TFileStream f(blocked, fmCreate); },
       "ファイル \"" + blocked + "\" を作成できません。フォルダではないものがパスの途中にあります。"},
      {"safe create", [&] { TSafeFileStream f(blocked); },
       "ファイル \"" + blocked + "\" を作成できません。フォルダではないものがパスの途中にあります。"},
      {"open", [&] { TFileStream f(dir.file("missing"), fmOpenRead); },
       "ファイル \"" + dir.file("missing") + "\" を開けません。ファイルまたはフォルダがありません。"},
      {"open a folder", [&] { TFileStream f(dir.path(), fmOpenRead); },
       "ファイル \"" + dir.path() + "\" を開けません。フォルダです。"},
      {"list save",
       [&] {
         // The list and ini cases expect only the file's name and the failed action, while the
         // direct stream opens above also carry the system's reason.
         TStringList l;
         l.SaveToFile(blocked);
       },
       "ファイル \"" + blocked + "\" を作成できません。"},
      {"list load",
       [&] {
         TStringList l;
         l.LoadFromFile(dir.file("missing"));
       },
       "ファイル \"" + dir.file("missing") + "\" を開けません。"},
      {"ini write", [&] { TIniFile(blocked).WriteString("S", "K", "v"); },
       "ファイル \"" + blocked + "\" に書き込めません。"},
      {"short read",
       [&] {
         TFileStream f(dir.file("plain"), fmOpenRead);
         char buf[8];
         // Asks for 8 bytes of a 3-byte file. The system reports no error for this, so the message
         // gives no reason.
         f.ReadBuffer(buf, sizeof buf);
       },
       "ファイル \"" + dir.file("plain") + "\" の読み込みエラーです。"},
  };
  for (const Case& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.text) << c.what;
    }
  }
  // A stream in memory has no file to name.
  TMemoryStream m;
  char b;
  try {
    m.ReadBuffer(&b, 1);
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "ストリームの読み込みエラーです。");
  }
}

// A stream over a file that the system refuses to write names the reason in words of our own.
TEST(Streams, AFailedWriteNamesTheSystemsReasonInJapanese) {
  // Accepts no bytes and leaves the chosen errno behind, so WriteBuffer must build its message
  // from errno and SourceName alone.
  struct Refusing : TStream {
    int err = 0;
    Int64 Read(void*, Int64) override { return 0; }
    Int64 Write(const void*, Int64) override {
      errno = err;
      return 0;
    }
    Int64 Seek(Int64, TSeekOrigin) override { return 0; }
    std::string SourceName() const override { return "/media/card/a.png"; }
  };
  // EACCES and EPERM share one wording. EXDEV stands for codes without a sentence of their own,
  // which fall back to the symbolic name.
  const struct {
    int err;
    const char* reason;
  } cases[] = {
      {ENOSPC, "ディスクの空き容量がありません。"},
      {EACCES, "アクセス権がありません。"},
      {EPERM, "アクセス権がありません。"},
      {EROFS, "読み取り専用のファイルシステムです。"},
      {EDQUOT, "ディスクの使用量の上限（クォータ）を超えています。"},
      {EIO, "入出力エラーが発生しました。"},
      {EXDEV, "システムエラー（EXDEV）"},
  };
  for (const auto& c : cases) {
    Refusing s;
    s.err = c.err;
    try {
      s.WriteBuffer("x", 1);
      ADD_FAILURE() << c.err << ": no exception";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), std::string("ファイル \"/media/card/a.png\" に書き込めません。") + c.reason)
          << c.err;
    }
  }
}

// Every step on a buffered file stream gives what the same step on the bytes in memory gives, including
// reads across the buffer's end, seeks inside and outside it, and writes after buffered reads.
TEST(Streams, FileStreamBufferingKeepsPositionsExact) {
  zktest::TempDir dir;
  const std::string path = dir.file("data.bin");
  std::string bytes(300000, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: offset 0 holds 0 but offset
  // 256 holds 1, so a read from a wrong position shows up as different data.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  zktest::WriteFile(path, bytes);
  TFileStream f(path, fmOpenReadWrite);
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  // Writing left the memory stream at its end; both streams must start the steps at 0.
  m.SetPosition(0);
  enum Op { kRead, kSeekSet, kSeekCur, kSeekEnd, kWrite };
  struct Step {
    Op op;
    // The order matters, since each step starts where the last one ended. For example, seek to 10,
    // read 131072 to reach 131082, write 6, read 8, then go back 14 to 131082: the next read of 14
    // must return the six new bytes and the eight old ones after them. Seeking to 3 before the end
    // and reading 10 must give just 3.
    Int64 n;
  } steps[] = {{kRead, 1},        {kRead, 3},         {kRead, 70000},     {kSeekCur, -5},  {kRead, 10},
               {kSeekSet, 65530}, {kRead, 20},        {kSeekCur, 1000},   {kRead, 4},      {kSeekSet, 10},
               {kRead, 131072},   {kWrite, 6},        {kRead, 8},         {kSeekCur, -14}, {kRead, 14},
               {kSeekEnd, -3},    {kRead, 10},        {kSeekSet, 299990}, {kRead, 65536},  {kSeekSet, 2},
               {kRead, 2},        {kSeekCur, 200000}, {kRead, 3}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    switch (s.op) {
      case kRead: {
        // Both buffers get the same fill, so after a short read the untouched tails still match,
        // and a byte stored beyond the returned count is noticed.
        std::string a(static_cast<size_t>(s.n), 'x'), b(static_cast<size_t>(s.n), 'x');
        ASSERT_EQ(f.Read(a.data(), s.n), m.Read(b.data(), s.n)) << i;
        EXPECT_EQ(a, b) << i;
        break;
      }
      case kSeekSet:
        EXPECT_EQ(f.Seek(s.n, soBeginning), m.Seek(s.n, soBeginning)) << i;
        break;
      case kSeekCur:
        EXPECT_EQ(f.Seek(s.n, soCurrent), m.Seek(s.n, soCurrent)) << i;
        break;
      case kSeekEnd:
        EXPECT_EQ(f.Seek(s.n, soEnd), m.Seek(s.n, soEnd)) << i;
        break;
      case kWrite:
        // The literal holds six bytes, so a write step may not ask for more.
        f.WriteBuffer("ABCDEF", s.n);
        m.WriteBuffer("ABCDEF", s.n);
        break;
    }
    // Compared after every step, so a drift is reported at the step that caused it.
    EXPECT_EQ(f.Position(), m.Position()) << i;
  }
  EXPECT_EQ(f.Size(), m.Size());
  TMemoryStream back;
  // The file stream is still open here, so its written bytes must already be visible to a second
  // reader of the path.
  back.LoadFromFile(path);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Memory()), static_cast<size_t>(back.Size())),
            std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())));
}
