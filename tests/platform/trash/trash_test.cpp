// The freedesktop trash: where a file goes, its info file, name clashes, and a trash that cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/Files.h"
#include "platform/shell/Trash.h"
#include "tests/support/TestSupport.h"

namespace {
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
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
  EXPECT_NE(info.find("a%20b%25.jpg\nDeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(PathEntryExists(trash + "info/a b%.2.jpg.trashinfo"));
  EXPECT_FALSE(MoveToTrash(dir.file("never-there.jpg")));
}

TEST(Trash, AnUnusableTrashLeavesTheFileWhereItIs) {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir, cwd;
  // The trash folder's name is taken by a file: nothing may be moved, nor land anywhere else.
  std::filesystem::create_directories(env.root() + "/data");
  zktest::WriteFile(env.root() + "/data/Trash", "not a folder");
  zktest::WriteFile(dir.file("kept.jpg"), "x");
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  const bool moved = MoveToTrash(dir.file("kept.jpg"));
  std::filesystem::current_path(old);
  EXPECT_FALSE(moved);
  EXPECT_EQ(zktest::ReadFile(dir.file("kept.jpg")), "x");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  // A link in place of files/ is refused too.
  std::filesystem::remove(env.root() + "/data/Trash");
  std::filesystem::create_directories(env.root() + "/data/Trash");
  std::filesystem::create_directory_symlink(dir.path(), env.root() + "/data/Trash/files");
  EXPECT_FALSE(MoveToTrash(dir.file("kept.jpg")));
  EXPECT_EQ(zktest::ReadFile(dir.file("kept.jpg")), "x");
}
}  // namespace
