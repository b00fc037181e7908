// The freedesktop trash: where a file goes, its info file, name clashes, and a trash that cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QByteArray>
#include <algorithm>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/shell/Trash.h"
#include "tests/support/TestSupport.h"

namespace {
// Trashes two files from the same path in turn. The first keeps its name and the second gets ".2"
// before the extension, in files/ and info/ alike, so neither overwrites the other.
TEST(Trash, FilesMoveWholeWithAnInfoFileAndClashingNamesAreKeptApart) {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir;
  const std::string trash = env.root() + "/data/Trash/";
  zktest::WriteFile(dir.file("a b%.jpg"), "first");
  ASSERT_TRUE(MoveToTrash(dir.file("a b%.jpg")));
  zktest::WriteFile(dir.file("a b%.jpg"), "second");
  ASSERT_TRUE(MoveToTrash(dir.file("a b%.jpg")));
  EXPECT_FALSE(PathEntryExists(dir.file("a b%.jpg")));
  EXPECT_EQ(zktest::ReadFile(trash + "files/a b%.jpg"), "first");
  EXPECT_EQ(zktest::ReadFile(trash + "files/a b%.2.jpg"), "second");
  const std::string info = zktest::ReadFile(trash + "info/a b%.jpg.trashinfo");
  // Searching backwards from position 0 can match only at the start, which makes this a test of
  // the prefix.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
  // The path is percent-encoded: the space becomes %20 and the percent sign itself %25. The name
  // on disk in files/ stays unencoded.
  EXPECT_NE(info.find("a%20b%25.jpg\nDeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(PathEntryExists(trash + "info/a b%.2.jpg.trashinfo"));
  EXPECT_FALSE(MoveToTrash(dir.file("never-there.jpg")));
}

// The info file's name is the entry's plus ".trashinfo": a 250-byte name would pass the 255-byte limit.
TEST(Trash, ALongNameIsShortenedInTheTrashAndKeptWholeInItsInfoFile) {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir;
  const std::string trash = env.root() + "/data/Trash/";
  std::string stem;
  // Each character takes three bytes in UTF-8, so 82 of them and ".jpg" make 246 + 4 = 250.
  for (int i = 0; i < 82; ++i) stem += "写";
  const std::string name = stem + ".jpg";  // 250 bytes
  ASSERT_EQ(name.size(), 250u);
  // The same name goes in twice, so the shortened names clash too and have to be told apart by
  // their numbers.
  for (const char* content : {"first", "second"}) {
    zktest::WriteFile(dir.file(name), content);
    ASSERT_TRUE(MoveToTrash(dir.file(name))) << content;
    EXPECT_FALSE(PathEntryExists(dir.file(name)));
  }
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(trash + "files"))
    entries.push_back(e.path().filename().string());
  // A directory is listed in no particular order; sorting puts entry 1 before entry 2, which the
  // index below relies on.
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    SCOPED_TRACE(entry);
    // 10 is the length of ".trashinfo".
    EXPECT_LE(entry.size() + 10, 255u);
    // The last six bytes are the number and the extension, such as ".1.jpg". A shortened name
    // carries its number even on the first entry, unlike a name that fits as it is.
    EXPECT_EQ(entry.compare(entry.size() - (2 + 4), 6, "." + std::to_string(i + 1) + ".jpg"), 0);
    EXPECT_EQ(entry.compare(0, 3, "写"), 0);
    EXPECT_TRUE(IsValidUtf8(entry));  // cut at a character's boundary
    EXPECT_EQ(zktest::ReadFile(trash + "files/" + entry), i == 0 ? "first" : "second");
    const std::string info = zktest::ReadFile(trash + "info/" + entry + ".trashinfo");
    // The slashes stay unescaped, and the info file records the full original path, which the
    // shortened entry name no longer holds.
    const QByteArray path = QByteArray::fromStdString(dir.file(name)).toPercentEncoding("/");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path.toStdString() + "\nDeletionDate=", 0), 0u) << info;
  }
}

// The last argument limits the entry name together with its info extension. When a name is too
// long, the stem gives way first and the number stays.
TEST(Trash, EntryNamesFitTheLimitWithTheirInfoExtension) {
  EXPECT_EQ(TrashEntryName("a.jpg", 1, 255), "a.jpg");
  EXPECT_EQ(TrashEntryName("a.jpg", 2, 255), "a.2.jpg");
  EXPECT_EQ(TrashEntryName("abcdefgh.jpg", 1, 20), "abcd.1.jpg");  // 10 + ".trashinfo" = 20
  // The longer number costs the stem one more byte: 3 + 3 + 4 = 10.
  EXPECT_EQ(TrashEntryName("abcdefgh.jpg", 12, 20), "abc.12.jpg");
  // Of the 11 bytes left, ".1.jpg" takes 6. The remaining 5 hold one three-byte character but not
  // two.
  EXPECT_EQ(TrashEntryName("写真写真.jpg", 1, 21), "写.1.jpg");  // never half a character
  // The extension alone exceeds the 10 bytes available, so it is dropped and the stem keeps its
  // eight letters.
  EXPECT_EQ(TrashEntryName("abcdefgh.averyveryverylongextension", 1, 20), "abcdefgh.1");
}

TEST(Trash, AnUnusableTrashLeavesTheFileWhereItIs) {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir, cwd;
  // The trash folder's name is taken by a file: nothing may be moved, nor land anywhere else.
  std::filesystem::create_directories(env.root() + "/data");
  zktest::WriteFile(env.root() + "/data/Trash", "not a folder");
  zktest::WriteFile(dir.file("kept.jpg"), "x");
  const std::filesystem::path old = std::filesystem::current_path();
  // Working from an empty folder exposes a move that falls back to a relative path: the file would
  // turn up here.
  std::filesystem::current_path(cwd.path());
  const bool moved = MoveToTrash(dir.file("kept.jpg"));
  // Restored before the checks and before the temporary folder goes away, so later tests start in
  // a folder that exists.
  std::filesystem::current_path(old);
  EXPECT_FALSE(moved);
  EXPECT_EQ(zktest::ReadFile(dir.file("kept.jpg")), "x");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  // A link in place of files/ is refused too.
  std::filesystem::remove(env.root() + "/data/Trash");
  std::filesystem::create_directories(env.root() + "/data/Trash");
  // The link leads to a real, writable folder, so the refusal has to come from its being a link.
  std::filesystem::create_directory_symlink(dir.path(), env.root() + "/data/Trash/files");
  EXPECT_FALSE(MoveToTrash(dir.file("kept.jpg")));
  EXPECT_EQ(zktest::ReadFile(dir.file("kept.jpg")), "x");
}
}  // namespace
