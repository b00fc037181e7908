/*
 * Checks TStgManager against compound files that libgsf writes and, for contents, against libgsf's
 * own reading of them. The fixture's Doc writes the Document tree into a temporary directory; a
 * test then opens it with OpenRoot, selects a stream with OpenStream and reads through
 * CurrentStream. The order of opens matters, because a relative path starts from the storage that
 * the last successful open left current. The patched files differ from good ones in one field
 * each. The last test exercises the path and text helpers without a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "GsfWriter.h"
#include "imaging/STGMANGR/STGMANGR.h"
#include "platform/core/ByteOrder.h"
#include "tests/support/TestSupport.h"

namespace {

using gsftest::Node;

// The i >> 8 term shifts each block of 256 bytes by one, so a sector read in place of another
// shows up: with seed 1, byte 0 is 17 and byte 256 is 18.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return s;
}

Node Stream(const std::string& name, std::string data) { return {name, false, std::move(data), {}}; }
Node Storage(const std::string& name, std::vector<Node> children) {
  return {name, true, "", std::move(children)};
}

// Root: Sample.bmp (big sectors), Save.ini (mini stream), x, and a\x, a\b\c, a\b\empty.
std::vector<Node> Document() {
  return {Stream("Sample.bmp", Pattern(10000, 1)), Stream("Save.ini", Pattern(300, 2)), Stream("x", "root x"),
          Storage("a", {Stream("x", "a's x"),
                        Storage("b", {Stream("c", Pattern(5000, 3)), Stream("empty", "")})})};
}

// Needs an open stream. It goes back to the start first, so the result does not depend on earlier
// reads.
std::string ReadCurrent(TStgManager& m) {
  TStrmObject* s = m.CurrentStream();
  std::string out(static_cast<size_t>(s->Size()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(out.data(), static_cast<Int64>(out.size()));
  return out;
}

class StgManagerTest : public ::testing::Test {
 protected:
  zktest::TempDir dir;
  // The sector size is part of the name, so documents of both sizes can stand side by side in one
  // test.
  std::string Doc(unsigned sectorSize = 512) {
    const std::string p = dir.file("doc" + std::to_string(sectorSize) + ".pmd");
    gsftest::Write(p, Document(), sectorSize);
    return p;
  }
};

TEST_F(StgManagerTest, StreamsReadAsLibgsfReadsThem) {
  // The two sizes give chains of different length: 10000 bytes take 20 sectors of 512 but 3 of
  // 4096.
  for (unsigned sectorSize : {512u, 4096u}) {
    const std::string p = Doc(sectorSize);
    TStgManager m;
    ASSERT_TRUE(m.OpenRoot(p)) << sectorSize;
    struct Case {
      const char* path;
      const char* gsfPath;
      std::string expected;
    } cases[] = {{"Sample.bmp", "Sample.bmp", Pattern(10000, 1)},
                 {"\\Save.ini", "Save.ini", Pattern(300, 2)},
                 {"\\a\\b\\c", "a/b/c", Pattern(5000, 3)},
                 {"\\a\\b\\empty", "a/b/empty", ""},
                 {"\\a\\x", "a/x", "a's x"}};
    for (const Case& c : cases) {
      ASSERT_TRUE(m.OpenStream(c.path)) << c.path;
      const std::string ours = ReadCurrent(m);
      std::string theirs;
      ASSERT_TRUE(gsftest::Read(p, c.gsfPath, theirs)) << c.gsfPath;
      EXPECT_EQ(ours, theirs) << c.path << " at " << sectorSize;
      EXPECT_EQ(ours, c.expected) << c.path << " at " << sectorSize;
    }
  }
}

TEST_F(StgManagerTest, PathRules) {
  TStgManager m;
  ASSERT_TRUE(m.OpenRoot(Doc()));
  EXPECT_EQ(m.Root()->Path(), "\\");
  // The rows depend on their order, since all run on one manager. A failed path must leave both
  // the stream and the current storage alone: after "..\\..\\x" fails, "b\\c\\" still resolves
  // from a.
  struct Step {
    const char* path;
    bool ok;
    const char* current;  // the current stream's path afterwards
  } steps[] = {
      {"a\\b\\c", true, "\\a\\b\\c"},  // storage steps from the current storage (the root)
      {"..\\..\\x", true, "\\x"},      // from b: b -> a -> the root
      {"\\x", true, "\\x"},
      {"a\\b\\c", true, "\\a\\b\\c"},
      {"..\\x", true, "\\a\\x"},       // the parent of b is a
      {"..\\..\\x", false, "\\a\\x"},  // from a: a's parent is the root, whose parent does not exist
      {"b\\c\\", true, "\\a\\b\\c"},   // a trailing backslash is ignored
      {"\\a", false, "\\a\\b\\c"},     // a storage as the last piece
      {"\\x\\y", false, "\\a\\b\\c"},  // a step that names a stream
      {"\\nothing", false, "\\a\\b\\c"},
      {"\\zz\\c", false, "\\a\\b\\c"},
      {"..", false, "\\a\\b\\c"},
      {"\\", false, "\\a\\b\\c"},
      {"", false, "\\a\\b\\c"},
      {"\\SAMPLE.BMP", true, "\\Sample.bmp"},  // names compared without case
  };
  for (const Step& s : steps) {
    EXPECT_EQ(m.OpenStream(s.path), s.ok) << s.path;
    EXPECT_EQ(m.CurrentPath(), s.current) << s.path;
  }
}

TEST_F(StgManagerTest, SwitchingStreamsRewindsThePreviousOne) {
  TStgManager m;
  ASSERT_TRUE(m.OpenRoot(Doc()));
  ASSERT_TRUE(m.OpenStream("Sample.bmp"));
  TStrmObject* first = m.CurrentStream();
  char buf[700];
  first->ReadBuffer(buf, sizeof buf);
  EXPECT_EQ(first->Position(), 700);
  ASSERT_TRUE(m.OpenStream("Save.ini"));
  EXPECT_EQ(first->Position(), 0);
  // Seeking past a sector boundary reads the right bytes.
  TStrmObject* ini = m.CurrentStream();
  // Byte 130 lies in the third 64-byte mini sector, and the 100 bytes up to 229 run on into the
  // fourth.
  ini->Seek(130, soBeginning);
  ini->ReadBuffer(buf, 100);
  EXPECT_EQ(std::string(buf, 100), Pattern(300, 2).substr(130, 100));
  // Streams are read-only: both writing and resizing must throw.
  EXPECT_THROW(ini->Write(buf, 1), EOleSysError);
  EXPECT_THROW(ini->SetSize(3), EOleSysError);
}

TEST_F(StgManagerTest, ManyEntriesAndNestedSearch) {
  std::vector<Node> many;
  for (int i = 0; i < 5000; ++i) many.push_back(Stream("s" + std::to_string(i), "v" + std::to_string(i)));
  // A stream x inside a storage x, so that each search below has to tell the two kinds apart and
  // return just one of them.
  many.push_back(Storage("deep", {Storage("x", {Stream("x", "needle here")})}));
  const std::string p = dir.file("many.pmd");
  // With the storages and the root this makes 5004 directory entries of 128 bytes, 32 to a sector,
  // so the directory itself is a chain of 157 sectors.
  gsftest::Write(p, many, 4096);
  TStgManager m;
  ASSERT_TRUE(m.OpenRoot(p));
  EXPECT_EQ(m.Root()->StreamCount(), 5000);
  for (int i : {0, 1234, 4999}) {
    ASSERT_TRUE(m.OpenStream("\\s" + std::to_string(i)));
    EXPECT_EQ(ReadCurrent(m), "v" + std::to_string(i));
  }
  TStringList found;
  m.FindStreams(m.Root(), "x", found);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], "\\deep\\x\\x");
  TStringList storages;
  m.FindStorages(m.Root(), "x", storages);
  ASSERT_EQ(storages.Count(), 1);
  EXPECT_EQ(storages[0], "\\deep\\x");
  TStringList containing;
  m.FindStreamsContaining(m.Root(), "needle", containing);
  ASSERT_EQ(containing.Count(), 1);
  EXPECT_EQ(containing[0], "\\deep\\x\\x");
  EXPECT_TRUE(m.IsSameRoot(m.Root(), m.Root()->Storages(m.Root()->IndexOfStorage("deep"))));
}

// A file's FAT entry for sector s, patched in place.
void PatchFat(const std::string& path, Cardinal sector, Cardinal value) {
  std::string bytes = zktest::ReadFile(path);
  const Byte* h = reinterpret_cast<const Byte*>(bytes.data());
  // Header offset 30 holds the sector size as a power of two, and offset 76 the number of the
  // first FAT sector.
  const int shift = ReadLe<Word>(h + 30);
  const Cardinal fat0 = ReadLe<Cardinal>(h + 76);
  // The header fills the place of one sector, hence the + 1. With shift 9, FAT sector 0 and sector
  // 5 this gives 512 + 20 = 532. It holds only for sectors that the first FAT sector covers, 128
  // of them at 512 bytes.
  const size_t at = ((size_t{fat0} + 1) << shift) + 4 * size_t{sector};
  WriteLe<Cardinal>(reinterpret_cast<Byte*>(bytes.data()) + at, value);
  zktest::WriteFile(path, bytes);
}

Cardinal StartSectorOf(const std::string& path, const char* asciiName) {
  const std::string bytes = zktest::ReadFile(path);
  std::string utf16;
  for (const char* c = asciiName; *c; ++c) utf16 += std::string{*c, '\0'};
  // Directory names are UTF-16 with a terminator and stand at the start of their entry, so the
  // match is also the entry's offset; the start sector is at 116. The name must be present and
  // must not be the tail of an earlier one.
  const size_t at = bytes.find(utf16 + std::string(2, '\0'));
  return ReadLe<Cardinal>(reinterpret_cast<const Byte*>(bytes.data()) + at + 116);
}

TEST_F(StgManagerTest, DamagedAndForeignFilesAreRefused) {
  // One manager serves all the cases, so each open also has to replace whatever the previous one
  // left.
  TStgManager m;
  EXPECT_FALSE(m.OpenRoot(""));
  const std::string missing = dir.file("missing.pmd");
  EXPECT_FALSE(m.OpenRoot(missing));
  struct stat st {};
  EXPECT_NE(::stat(missing.c_str(), &st), 0) << "opening never creates a file";

  const std::string text = dir.file("text.pmd");
  zktest::WriteFile(text, std::string(2000, 'x'));
  EXPECT_FALSE(m.OpenRoot(text));
  EXPECT_EQ(m.Root(), nullptr);

  const std::string cyclicDir = Doc();
  // Header offset 48 is the first directory sector. Making its FAT entry point to itself gives a
  // directory chain without an end, which opening must detect.
  const Cardinal firstDir =
      ReadLe<Cardinal>(reinterpret_cast<const Byte*>(zktest::ReadFile(cyclicDir).data()) + 48);
  PatchFat(cyclicDir, firstDir, firstDir);
  EXPECT_FALSE(m.OpenRoot(cyclicDir));

  const std::string cyclicStream = dir.file("stream.pmd");
  gsftest::Write(cyclicStream, Document());
  const Cardinal start = StartSectorOf(cyclicStream, "Sample.bmp");
  // With the stream's sectors in sequence, the fourth now leads back to the first: the chain loops
  // after 2048 bytes while the entry claims 10000. Opening still succeeds, and the error comes
  // when the data is read.
  PatchFat(cyclicStream, start + 3, start);
  ASSERT_TRUE(m.OpenRoot(cyclicStream));
  ASSERT_TRUE(m.OpenStream("Sample.bmp"));
  std::string buf(10000, '\0');
  EXPECT_THROW(m.CurrentStream()->Read(buf.data(), 10000), EOleSysError);

  // A directory entry that claims more than its chain holds cannot make a reader allocate it.
  const std::string lying = dir.file("lying.pmd");
  gsftest::Write(lying, Document());
  {
    std::string bytes = zktest::ReadFile(lying);
    std::string utf16;
    for (char c : std::string("Sample.bmp")) utf16 += std::string{c, '\0'};
    const size_t at = bytes.find(utf16 + std::string(2, '\0'));
    // Offset 120 of the entry is the stream's size; the chain behind it has just 20 sectors, 10240
    // bytes.
    WriteLe<Cardinal>(reinterpret_cast<Byte*>(bytes.data()) + at + 120, 0x7FFFFFF0u);
    zktest::WriteFile(lying, bytes);
  }
  ASSERT_TRUE(m.OpenRoot(lying));
  ASSERT_TRUE(m.OpenStream("Sample.bmp"));
  EXPECT_THROW(m.CurrentStream()->Size(), EOleSysError);
  EXPECT_TRUE(m.OpenStream("Save.ini"));  // switching away rewinds without asking the size

  // Opening a good document after a bad one works; the file is not touched.
  const std::string good = Doc(4096);
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(good.c_str(), &before), 0);
  const std::string bytes = zktest::ReadFile(good);
  ASSERT_TRUE(m.OpenRoot(good));
  EXPECT_TRUE(m.OpenStream("a\\b\\c"));
  // A name that is not there fails instead of being created, be it the stream or a storage on the
  // way.
  EXPECT_FALSE(m.OpenStream("new stream"));
  EXPECT_FALSE(m.OpenStream("newstorage\\s"));
  ASSERT_EQ(::stat(good.c_str(), &after), 0);
  EXPECT_EQ(zktest::ReadFile(good), bytes);
  // Rewriting the file with the same bytes would pass the content check, so the modification time
  // is compared as well.
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(StgHelpers, SplitAtCharAndLastElement) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{"a\\b\\c", {"a", "b", "c"}}, {"\\x", {"", "x"}}, {"name\\", {"name"}},
               {"\\\\x", {"", "", "x"}},     {"", {}},           {"..\\x", {"..", "x"}}};
  for (const Case& c : cases) {
    std::vector<std::string> out;
    // A leading separator yields an empty first piece, a trailing one adds nothing, and empty text
    // gives no pieces at all.
    SplitAtChar(c.text, '\\', out);
    EXPECT_EQ(out, c.pieces) << c.text;
  }
  EXPECT_EQ(LastPathElement("\\a\\b\\c"), "c");
  EXPECT_EQ(LastPathElement("c\\"), "c");
  TMemoryStream s;
  s.WriteBuffer("abcabd", 6);
  // Positions count from 1, with 0 for not found. The match at offset 3 gives 4, after "abc" has
  // matched for two characters and failed on the third.
  EXPECT_EQ(StreamContainsText(s, "abd"), 4);
  // Writing left the position at 6, so the search has to start from the beginning by itself and
  // rewind afterwards.
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(StreamContainsText(s, "x"), 0);
}

}  // namespace
