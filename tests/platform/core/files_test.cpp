#include "platform/core/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/NamedMutex.h"
#include "platform/core/Paths.h"
#include "platform/core/RegistryStore.h"
#include "tests/support/TestSupport.h"

namespace {
TEST(Files, NameParts) {
  struct Case {
    const char *path, *name, *dir, *ext;
  } cases[] = {
      {"/a/b.c/file.JPG", "file.JPG", "/a/b.c/", ".JPG"},
      {"/a/b.c/file", "file", "/a/b.c/", ""},  // the only dot is in a folder name
      {"file.tar.gz", "file.tar.gz", "", ".gz"},
      {"/x/", "", "/x/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".ini"), "/a.b/c.ini");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

TEST(Files, FolderTreeRemovalNeverFollowsLinks) {
  zktest::TempDir dir;
  std::string outside = dir.file("outside");
  ASSERT_TRUE(CreateDir(outside));
  zktest::WriteFile(outside + "/keep.txt", "keep");
  std::string tree = dir.file("tree");
  ASSERT_TRUE(ForceDirectories(tree + "/sub/deeper"));
  zktest::WriteFile(tree + "/sub/deeper/f", "x");
  zktest::WriteFile(tree + "/g", "y");
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (tree + "/filelink").c_str()), 0);
  EXPECT_TRUE(DeleteFolderTree(tree + "/"));
  EXPECT_FALSE(PathEntryExists(tree));
  EXPECT_EQ(zktest::ReadFile(outside + "/keep.txt"), "keep");
  // A link given as the folder itself is left alone, and so is its target.
  ASSERT_EQ(::symlink(outside.c_str(), dir.file("top").c_str()), 0);
  EXPECT_FALSE(DeleteFolderTree(dir.file("top")));
  EXPECT_TRUE(FileExists(outside + "/keep.txt"));
  EXPECT_FALSE(DeleteFolderTree(""));
}

TEST(Files, CopyTakesRegularFilesOnly) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("src"), "data");
  EXPECT_TRUE(CopyRegularFile(dir.file("src"), dir.file("dst")));
  EXPECT_EQ(zktest::ReadFile(dir.file("dst")), "data");
  zktest::WriteFile(dir.file("src"), "new");
  EXPECT_TRUE(CopyRegularFile(dir.file("src"), dir.file("dst")));  // overwrites
  EXPECT_EQ(zktest::ReadFile(dir.file("dst")), "new");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(CopyRegularFile(dir.file("fifo"), dir.file("x")));  // would block forever
  EXPECT_FALSE(CopyRegularFile(dir.path(), dir.file("y")));
  EXPECT_FALSE(CopyRegularFile(dir.file("missing"), dir.file("z")));
  EXPECT_FALSE(PathEntryExists(dir.file("x")));
  std::string s;
  EXPECT_FALSE(ReadWholeFile(dir.file("fifo"), s));
  EXPECT_TRUE(ReadWholeFile(dir.file("src"), s));
  EXPECT_FALSE(ReadWholeFile(dir.file("src"), s, 2));  // over the limit
}

TEST(Files, ExistenceAndListing) {
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("f"), "1");
  ASSERT_TRUE(CreateDir(dir.file("d")));
  EXPECT_TRUE(FileExists(dir.file("f")));
  EXPECT_FALSE(FileExists(dir.file("d")));
  EXPECT_TRUE(DirectoryExists(dir.file("d")));
  EXPECT_FALSE(FileExists(""));
  auto entries = ListFolder(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(FileMTimeNs(dir.file("f")).has_value());
}

TEST(Paths, XdgFoldersAndTheirRefusals) {
  zktest::PrivateEnvironment env;
  EXPECT_EQ(ConfigHome(), env.configHome());
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // ignored, as the XDG rules say
  EXPECT_EQ(ConfigHome(), env.root() + "/home/.config");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(ConfigHome(), "");
  EXPECT_FALSE(ProgramFileName().empty());
}

TEST(Registry, StoresValuesPerKeyPath) {
  zktest::PrivateEnvironment env;
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Brenmoor\\ZelkorPX", false));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Brenmoor\\ZelkorPX", true));
  reg.WriteString("AppData", "/home/u/.config");
  EXPECT_EQ(reg.ReadString("AppData"), "/home/u/.config");
  EXPECT_TRUE(reg.DeleteValue("AppData"));
  EXPECT_EQ(reg.ReadString("AppData"), "");
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software\\Brenmoor\\ZelkorPX"));  // the key stays
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
}

TEST(NamedMutex, ExcludesASecondHolderUntilReleased) {
  zktest::PrivateEnvironment env;
  TNamedMutex a("ZkTestMutex"), b("ZkTestMutex");
  EXPECT_EQ(TNamedMutex::LockPath("ZkTestMutex"), env.runtimeDir() + "/ZkTestMutex.lock");
  ASSERT_TRUE(a.Acquire());
  EXPECT_FALSE(b.TryAcquire());
  a.Release();
  EXPECT_TRUE(b.TryAcquire());
}
}  // namespace
