#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "platform/core/StringList.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TestSupport.h"

namespace {
const char* kSample =
    "; settings\r\n"
    "[Zelkor]\r\n"
    "  BtnMode = 0 \r\n"
    "btnmode=7\r\n"
    "Name=\"  quoted  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Hex=0x1F\r\n"
    "Junk=12abc\r\n"
    "\r\n"
    "[Other]\r\n"
    "BtnMode=5\r\n"
    "[ZELKOR]\r\n"
    "Late=1\r\n";

TEST(IniDocument, ReadsLikeTheProfileFunctions) {
  zktest::TempDir dir;
  std::string file = dir.file("a.ini");
  zktest::WriteFile(file, kSample);
  TIniFile ini(file);
  struct Case {
    const char *section, *key;
    std::string expected;
  } cases[] = {
      {"zelkor", "BTNMODE", "0"},        // case-insensitive, trimmed, first match wins
      {"Zelkor", "Name", "  quoted  "},  // one pair of quotes stripped, inside kept
      {"Zelkor", "Single", "x"},
      {"Zelkor", "Half", "\"open"},  // unmatched quote kept
      {"Other", "BtnMode", "5"},
      {"Zelkor", "Late", "<def>"},  // a second section of the same name is not searched
      {"Missing", "Key", "<def>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInteger("Zelkor", "Hex", -1), 31);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "Junk", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "Name", 9), 9);
  EXPECT_EQ(TIniFile(dir.file("none.ini")).ReadInteger("Zelkor", "BtnMode", 4), 4);
}

TEST(IniDocument, EditsInPlaceKeepingOrderAndComments) {
  zktest::TempDir dir;
  std::string file = dir.file("a.ini");
  zktest::WriteFile(file, kSample);
  ::chmod(file.c_str(), 0600);
  TIniFile ini(file);
  ini.WriteInteger("ZELKOR", "btnMODE", 1);  // first match replaced, its spelling kept
  ini.WriteString("Zelkor", "NewKey", "v");  // appended to the section, before the blank line
  ini.WriteString("Third", "K", "日本語");   // new section at the end
  std::string text = zktest::ReadFile(file);
  EXPECT_EQ(text,
            "; settings\r\n[Zelkor]\r\nBtnMode=1\r\nbtnmode=7\r\nName=\"  quoted  \"\r\nSingle='x'\r\n"
            "Half=\"open\r\nHex=0x1F\r\nJunk=12abc\r\nNewKey=v\r\n\r\n[Other]\r\nBtnMode=5\r\n[ZELKOR]\r\n"
            "Late=1\r\n[Third]\r\nK=日本語\r\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ini.DeleteKey("Zelkor", "NewKey");
  ini.EraseSection("Third");
  TStringList keys;
  ini.ReadSection("Zelkor", keys);
  EXPECT_EQ(keys.Count(), 7);
  EXPECT_FALSE(ini.SectionExists("Third"));
}

TEST(IniDocument, RefusesLineBreaksAndKeepsTheFile) {
  zktest::TempDir dir;
  std::string file = dir.file("a.ini");
  TIniFile ini(file);
  ini.WriteString("S", "K", "ok");
  for (const char* bad : {"a\r\nb", "a\nInjected=1", "a\rb"}) {
    EXPECT_THROW(ini.WriteString("S", "K", bad), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", bad, "v"), EIniFileException);
  }
  EXPECT_EQ(zktest::ReadFile(file), "[S]\r\nK=ok\r\n");
  // A missing folder is a failed write, reported.
  EXPECT_THROW(TIniFile(dir.file("no/such.ini")).WriteString("S", "K", "v"), EIniFileException);
}

TEST(IniDocument, WritesThroughALinkToItsTarget) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("real.ini"), "[S]\r\nA=1\r\n");
  ASSERT_EQ(::symlink("real.ini", dir.file("link.ini").c_str()), 0);
  TIniFile(dir.file("link.ini")).WriteInteger("S", "B", 2);
  EXPECT_EQ(zktest::ReadFile(dir.file("real.ini")), "[S]\r\nA=1\r\nB=2\r\n");
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

bool WaitGone(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    if (::kill(pid, 0) != 0) return true;
    Sleep(10);
  }
  return false;
}

TEST(IniDocument, ConcurrentWritersOfDifferentKeysLoseNothing) {
  zktest::TempDir dir;
  std::string file = dir.file("shared.ini");
  const int n = 40;
  std::vector<pid_t> pids;
  for (const char* prefix : {"A", "B", "C"})
    pids.push_back(SpawnProcess({ZK_CORE_HELPER, "ini", file, "Zelkor", prefix, std::to_string(n)}));
  // And a writer thread in this process too.
  std::thread t([&] {
    TIniFile ini(file);
    for (int i = 0; i < n; ++i) ini.WriteInteger("Zelkor", "T" + std::to_string(i), i);
  });
  t.join();
  for (pid_t p : pids) {
    ASSERT_GT(p, 0);
    ASSERT_TRUE(WaitGone(p));
  }
  TIniFile ini(file);
  for (const char* prefix : {"A", "B", "C", "T"})
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(ini.ReadInteger("Zelkor", prefix + std::to_string(i), -1), i) << prefix << i;
  // Nothing but the file is left in the folder: no lock or temporary files.
  EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
}
}  // namespace

namespace {
// Allocations made by building a document of `sections` sections of four keys each, as the icon list is
// built, and reading every key back. Names longer than a string keeps inline, so that every look at a line
// that copies it shows in the count.
size_t AllocationsToBuildAndRead(int sections) {
  zktest::AllocationProbe probe;
  TIniDocument d;
  for (int i = 0; i < sections; ++i)
    for (const char* key : {"Bpp", "Width", "Height", "IsPNG"})
      d.Set("IconEntryNumber" + std::to_string(i), key, "1");
  for (int i = 0; i < sections; ++i)
    for (const char* key : {"Bpp", "Width", "Height", "IsPNG"})
      if (d.Get("iconentrynumber" + std::to_string(i), key) != "1") ADD_FAILURE() << i << key;
  return probe.Count();
}
}  // namespace

TEST(IniDocument, WorkGrowsLinearlyWithTheSections) {
  const size_t one = AllocationsToBuildAndRead(500), eight = AllocationsToBuildAndRead(4000);
  EXPECT_LT(eight, one * 10) << one << " allocations for 500 sections, " << eight << " for 4000";
}

// A file is parsed once and reused while it is the same file; a change by another writer is read at once,
// whether it replaces the file or rewrites it in place at the same size.
TEST(IniFile, ParsedOnceUntilTheFileChanges) {
  zktest::TempDir dir;
  const std::string file = dir.file("a.ini");
  constexpr int kLines = 8000;
  std::string text = "[Zelkor]\r\nA=1\r\n";
  for (int i = 0; i < kLines; ++i) text += "FillerKeyNumber" + std::to_string(i) + "=some value\r\n";
  zktest::WriteFile(file, text);
  TIniFile ini(file);
  {
    zktest::AllocationProbe probe;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 1);
    EXPECT_LT(probe.Count(), size_t{20} * kLines);
  }
  // Rewritten in place, same size, another time stamp.
  text[12] = '2';
  zktest::WriteFile(file, text);
  const timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 2);
  // Replaced by another file of the same size and time stamp.
  text[12] = '3';
  zktest::WriteFile(dir.file("b.ini"), text);
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("b.ini").c_str(), later, 0), 0);
  ASSERT_EQ(::rename(dir.file("b.ini").c_str(), file.c_str()), 0);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 3);
  // Its own writes are read back, and a removed file reads as empty.
  ini.WriteInteger("Zelkor", "A", 4);
  EXPECT_EQ(TIniFile(file).ReadInteger("Zelkor", "A", 0), 4);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 0);
}

namespace {
// Every lookup of an edited document agrees with the same text parsed afresh: the index kept across
// edits (lines moving under it, sections added, duplicates behind the first) finds what a new one finds.
TEST(IniDocument, EditsKeepTheIndexTrue) {
  TIniDocument d("top=0\r\n[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\nK=dup\r\n[a]\r\nlate=1\r\n[C]\r\nx=3\r\n\r\n");
  d.Set("A", "new", "n");              // into the first section: every later line moves
  d.Set("b", "K", "2b");               // the first of two spellings
  d.Set("C", "y", "4");                // at the end
  d.Set("D", "z", "5");                // a new section
  d.Set("A", "k", "1b");               // a changed line
  EXPECT_FALSE(d.Set("C", "x", "3"));  // an equal value changes nothing
  d.Set("a", "late", "2");             // the first [A], not the later [a]
  d.DeleteKey("B", "k");
  d.Set("B", "m", "6");
  const TIniDocument fresh(d.Text());
  for (const char* section : {"A", "a", "B", "C", "D", "E"})
    for (const char* key : {"top", "k", "K", "new", "late", "x", "y", "z", "m"})
      EXPECT_EQ(d.Get(section, key), fresh.Get(section, key)) << section << " " << key;
  EXPECT_EQ(d.Get("A", "late"), "2");
  EXPECT_EQ(d.Get("B", "k"), "dup");  // the deleted first match leaves the second
  EXPECT_EQ(d.Keys("B"), fresh.Keys("B"));
  EXPECT_EQ(d.Sections(), (std::vector<std::string>{"A", "B", "a", "C", "D"}));
}

std::string FillerIni(int lines) {
  std::string text = "[Zelkor]\r\nA=1\r\n";
  for (int i = 0; i < lines; ++i) text += "FillerKeyNumber" + std::to_string(i) + "=a value that fills\r\n";
  return text;
}
}  // namespace

// A parse costs a few allocations whatever the number of lines (one buffer, one line table, one index),
// not some per line.
TEST(IniDocument, ParsesIntoACompactDocument) {
  constexpr int kLines = 20000;
  const std::string text = FillerIni(kLines);
  zktest::AllocationProbe probe;
  TIniDocument d(text);
  EXPECT_EQ(d.Get("zelkor", "fillerkeynumber19999"), "a value that fills");
  EXPECT_LT(probe.Count(), size_t{kLines / 100});
}

// What each step costs, counted in allocations: a parse of the file costs about a line's worth each, a
// reuse of the parsed document almost nothing. Our own write leaves its document for the next read and
// write; another process's write is read at once.
TEST(IniFile, OwnWritesReuseTheDocumentOthersAreReadAtOnce) {
  zktest::TempDir dir;
  const std::string file = dir.file("a.ini");
  constexpr int kLines = 20000;
  zktest::WriteFile(file, FillerIni(kLines));
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 1);
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"a write after a read", [&] { ini.WriteInteger("Zelkor", "A", 2); }},
      {"a read after our write", [&] { EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 2); }},
      {"a new key", [&] { ini.WriteInteger("Zelkor", "B", 3); }},
      {"another reader of the same file",
       [&] { EXPECT_EQ(TIniFile(file).ReadInteger("Zelkor", "B", 0), 3); }},
      {"a second write", [&] { ini.WriteInteger("Zelkor", "A", 4); }},
      {"an equal value", [&] { ini.WriteInteger("Zelkor", "A", 4); }},
      {"a read", [&] { EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 4); }},
  };
  for (const Step& s : steps) {
    zktest::AllocationProbe probe;
    s.run();
    EXPECT_LT(probe.Count(), size_t{kLines / 100}) << s.what;
  }
  // Another process writes right after us: its keys are read, ours kept.
  const pid_t p = SpawnProcess({ZK_CORE_HELPER, "ini", file, "Zelkor", "P", "3"});
  ASSERT_GT(p, 0);
  ASSERT_TRUE(WaitGone(p));
  EXPECT_EQ(ini.ReadInteger("Zelkor", "P2", -1), 2);
  EXPECT_EQ(ini.ReadInteger("Zelkor", "A", 0), 4);
  // And our next write edits what it wrote, not our older document.
  ini.WriteInteger("Zelkor", "C", 5);
  const TIniDocument onDisk(zktest::ReadFile(file));
  EXPECT_EQ(onDisk.Get("Zelkor", "P2"), "2");
  EXPECT_EQ(onDisk.Get("Zelkor", "C"), "5");
  EXPECT_EQ(onDisk.Get("Zelkor", "FillerKeyNumber19999"), "a value that fills");
}
