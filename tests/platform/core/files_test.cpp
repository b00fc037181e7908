/*
 * Exercises the file, path, registry, mutex and process helpers against real files in temporary
 * folders, checking both what a call returns and what it leaves on disk. The safe-write tests run
 * in two modes, with temporary files that have names and with ones that do not, selected by a
 * process-wide switch that NamedTempFiles sets and resets. Names lists a folder exactly, so any
 * leftover temporary fails a comparison. Other processes play a part where one is needed: a forked
 * writer that gets killed, and a spawned one that keeps a file open.
 */
#include "platform/core/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/core/NamedMutex.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/SafeFileStream.h"
#include "platform/core/StringList.h"
#include "tests/support/TestSupport.h"

namespace {
// The folder part keeps its trailing slash and the extension keeps its dot, so folder and name
// joined give the path again. With several dots the last one counts: "file.tar.gz" has ".gz".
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
  // The dot in "/a.b" belongs to the folder, so the extension is appended to "c" rather than
  // replacing anything.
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
  // Two links lead out of the tree, one to a folder and one to a file. Removal must delete the
  // links themselves; descending into the first would destroy keep.txt.
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (tree + "/filelink").c_str()), 0);
  EXPECT_TRUE(DeleteFolderTree(tree + "/"));
  // PathEntryExists on the root shows that the nested folders and the links went too, since a
  // folder can only be removed once it is empty.
  EXPECT_FALSE(PathEntryExists(tree));
  EXPECT_EQ(zktest::ReadFile(outside + "/keep.txt"), "keep");
  // A link given as the folder itself is left alone, and so is its target.
  ASSERT_EQ(::symlink(outside.c_str(), dir.file("top").c_str()), 0);
  EXPECT_FALSE(DeleteFolderTree(dir.file("top")));
  EXPECT_TRUE(FileExists(outside + "/keep.txt"));
  // An empty path is refused and never taken to mean some default folder.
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
  // Opening a FIFO for reading waits until someone opens it for writing, so the copy has to look
  // at the file type before it opens the source in the usual way.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(CopyRegularFile(dir.file("fifo"), dir.file("x")));  // would block forever
  EXPECT_FALSE(CopyRegularFile(dir.path(), dir.file("y")));
  EXPECT_FALSE(CopyRegularFile(dir.file("missing"), dir.file("z")));
  // A refused copy must not leave an empty destination behind.
  EXPECT_FALSE(PathEntryExists(dir.file("x")));
  std::string s;
  EXPECT_FALSE(ReadWholeFile(dir.file("fifo"), s));
  EXPECT_TRUE(ReadWholeFile(dir.file("src"), s));
  // The source now holds "new", three bytes against a limit of two.
  EXPECT_FALSE(ReadWholeFile(dir.file("src"), s, 2));  // over the limit
}

// Names of the entries of a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> r;
  for (const auto& e : ListFolder(folder)) r.push_back(e.Name);
  // Sorting makes the comparisons independent of the order in which the folder lists its entries.
  std::sort(r.begin(), r.end());
  return r;
}

// Switches the mode for one scope, so an ASSERT that leaves the test early still restores it. The
// destructor sets the switch to false, not to its earlier value, so these guards should not be
// nested.
struct NamedTempFiles {
  explicit NamedTempFiles(bool on) { UseNamedTempFilesOnly(on); }
  ~NamedTempFiles() { UseNamedTempFilesOnly(false); }
};

TEST(SafeWrites, AFileTheUserMayNotWriteIsNeverReplaced) {
  // Each writer must refuse the protected path in its own way, by returning false or by throwing,
  // and carries its own check for that. The loop below then checks what they have in common: the
  // old bytes remain and no extra file appears.
  struct Writer {
    const char* name;
    std::function<void(const std::string&)> write;  // throws or fails on refusal
  } writers[] = {
      {"atomic", [](const std::string& p) { EXPECT_FALSE(WriteFileAtomic(p, "new")); }},
      {"copy",
       [](const std::string& p) {
         // The source is created beside the target and unlinked again, because the caller compares
         // the whole folder's listing afterwards.
         zktest::WriteFile(p + ".src", "new");
         EXPECT_FALSE(CopyRegularFile(p + ".src", p));
         ::unlink((p + ".src").c_str());
       }},
      {"stream", [](const std::string& p) { EXPECT_THROW(TSafeFileStream s(p), EWriteProtected); }},
      {"list",
       [](const std::string& p) {
         TStringList l;
         l.Add("new");
         // A try block takes the place of EXPECT_THROW so that the message, which names the full
         // path, can be compared as well.
         try {
           l.SaveToFile(p);
           ADD_FAILURE() << "saved";
         } catch (const EWriteProtected& e) {
           EXPECT_EQ(e.Message(), "「" + p + "」は書き込みが禁止されているため保存出来ません。");
         }
       }},
  };
  for (bool named : {false, true}) {
    NamedTempFiles mode(named);
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.name) + (named ? " named" : " unnamed"));
      zktest::TempDir dir;
      const std::string path = dir.file("old.bmp");
      zktest::WriteFile(path, "old bytes");
      // No write bit at all protects the file from root too; a link is judged by its target.
      for (mode_t m : {0444, 0555, 0000}) {
        // None of the three modes has a write bit: 0444 is read only, 0555 adds execute, and 0000
        // has nothing.
        ASSERT_EQ(::chmod(path.c_str(), m), 0);
        EXPECT_TRUE(IsWriteProtected(path));
        w.write(path);
        EXPECT_EQ(zktest::ReadFile(path), "old bytes");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"old.bmp"});
      }
      // The target still has mode 0000 from the loop's last pass, so writing through the link must
      // be refused as well.
      ASSERT_EQ(::symlink(path.c_str(), dir.file("link").c_str()), 0);
      w.write(dir.file("link"));
      EXPECT_EQ(zktest::ReadFile(path), "old bytes");
      ::unlink(dir.file("link").c_str());
      // Any write bit makes it replaceable, and its mode stays.
      ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
      // 0604 is an unlikely mode for a fresh file to get by itself, so finding it again after the
      // write shows that it was carried over from the old file.
      EXPECT_FALSE(IsWriteProtected(path));
      EXPECT_TRUE(WriteFileAtomic(path, "new"));
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // The mask removes the file type bits and leaves the permissions.
      EXPECT_EQ(st.st_mode & 0777, 0604u);
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"old.bmp"});
    }
  }
  // Protected while a stream was being written: the commit is refused and nothing is left.
  zktest::TempDir dir;
  const std::string path = dir.file("late.png");
  zktest::WriteFile(path, "old");
  // The file is still writable here, so the constructor accepts it. Only a second check inside
  // Commit can notice the chmod that follows.
  TSafeFileStream s(path);
  s.WriteBuffer("new", 3);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_THROW(s.Commit(), EWriteProtected);
  EXPECT_EQ(zktest::ReadFile(path), "old");
  // The stream is still in scope, so this holds right after the refused Commit and does not depend
  // on its destructor.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"late.png"});
  // A path with no file behind it does not count as protected, or new files could not be created.
  EXPECT_FALSE(IsWriteProtected(dir.file("missing")));
}

// Runs write in a child process that is killed once it has handed over half of its bytes.
void KilledMidway(const std::function<void()>& write) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the hook exists in the child alone and the parent's later writes are
    // unaffected. The limit 3 << 20 is 3 MiB, half of the six 1 MiB blocks the caller writes.
    // SIGKILL cannot be caught, so no destructor gets to tidy up.
    TSafeFileStream::SetWriteHook([](Int64 written) {
      if (written >= 3 << 20) ::raise(SIGKILL);
    });
    // Nothing may escape from the child into the test runner, or the remaining tests would run
    // twice. _exit also skips the exit handlers and the stream buffers copied from the parent.
    try {
      write();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  // Waiting also reaps the child, so its process id no longer stands for a living process when the
  // next write looks for dead writers.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that finished normally means the hook never fired and the test proved nothing, so that
  // counts as a failure. The ASSERT leaves this helper only; the caller carries on.
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(SafeWrites, AKilledWriterLeavesOnlyTheOldFileOrItsTemporaryUntilTheNextWrite) {
  const std::string big(1 << 20, 'x');
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    NamedTempFiles mode(named);
    zktest::TempDir dir;
    const std::string path = dir.file("picture.bmp");
    zktest::WriteFile(path, "old");
    KilledMidway([&] {
      TSafeFileStream s(path);
      for (int i = 0; i < 6; ++i) s.WriteBuffer(big.data(), static_cast<Int64>(big.size()));
      s.Commit();
    });
    EXPECT_EQ(zktest::ReadFile(path), "old");
    if (!named) {
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"picture.bmp"});
      continue;
    }
    // Where files need names, the dead writer's one is there until the next write into the folder,
    // which leaves the temporaries of live writers and files that only look alike.
    ASSERT_EQ(Names(dir.path()).size(), 2u);
    // Uses the id of the test's parent process, which is still running, so this name looks like
    // the temporary of a live writer.
    const std::string live = ".zktmp-" + std::to_string(::getppid()) + "-abcdef-other.bmp";
    // The look-alikes have a process id that is not a number, an empty one, and nothing after the
    // id.
    for (const char* name : {".zktmp-x-abcdef-a.bmp", ".zktmp--abcdef-a.bmp", ".zktmp-1"})
      zktest::WriteFile(dir.file(name), "");
    zktest::WriteFile(dir.file(live), "");
    // This write is for a different file than the one the dead writer was replacing, so the
    // cleanup must cover the folder and not just its own target.
    ASSERT_TRUE(WriteFileAtomic(dir.file("settings.ini"), "k=v"));
    std::vector<std::string> kept{".zktmp-x-abcdef-a.bmp", ".zktmp--abcdef-a.bmp", ".zktmp-1", live,
                                  "picture.bmp",           "settings.ini"};
    std::sort(kept.begin(), kept.end());
    // Seven entries were there or were added, and six remain: the dead writer's temporary is the
    // one missing.
    EXPECT_EQ(Names(dir.path()), kept);
  }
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
  // Exactly two entries, so "." and ".." are not reported.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(FileMTimeNs(dir.file("f")).has_value());
}

TEST(Paths, XdgFoldersAndTheirRefusals) {
  zktest::PrivateEnvironment env;
  EXPECT_EQ(ConfigHome(), env.configHome());
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // ignored, as the XDG rules say
  // XDG_CONFIG_HOME still holds the relative path during the remaining checks, so the result now
  // depends on HOME alone.
  EXPECT_EQ(ConfigHome(), env.root() + "/home/.config");
  ::setenv("HOME", "", 1);
  // With HOME empty as well there is no usable folder, and the answer is an empty string rather
  // than "/.config" in the root.
  EXPECT_EQ(ConfigHome(), "");
  EXPECT_FALSE(ProgramFileName().empty());
}

TEST(Registry, StoresValuesPerKeyPath) {
  zktest::PrivateEnvironment env;
  TRegistry reg;
  // The second argument asks for the key to be created; without it a missing key is not opened.
  // The leading backslash in the next call makes no difference, as KeyExists finds the key without
  // it.
  EXPECT_FALSE(reg.OpenKey("Software\\Brenmoor\\ZelkorPX", false));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Brenmoor\\ZelkorPX", true));
  reg.WriteString("AppData", "/home/u/.config");
  EXPECT_EQ(reg.ReadString("AppData"), "/home/u/.config");
  EXPECT_TRUE(reg.DeleteValue("AppData"));
  // A deleted value reads as an empty string and does not throw, unlike writing with no key open.
  EXPECT_EQ(reg.ReadString("AppData"), "");
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software\\Brenmoor\\ZelkorPX"));  // the key stays
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
}

TEST(NamedMutex, ExcludesASecondHolderUntilReleased) {
  zktest::PrivateEnvironment env;
  // Both objects live in one process, so the lock has to belong to the object; one held per
  // process would let b in as well.
  TNamedMutex a("ZkTestMutex"), b("ZkTestMutex");
  EXPECT_EQ(TNamedMutex::LockPath("ZkTestMutex"), env.runtimeDir() + "/ZkTestMutex.lock");
  ASSERT_TRUE(a.Acquire());
  EXPECT_FALSE(b.TryAcquire());
  a.Release();
  EXPECT_TRUE(b.TryAcquire());
}

TEST(FilesInUse, AreSeenFromTheOtherProcessesThatHoldThem) {
  zktest::TempDir dir;
  const std::string mine = dir.file("mine"), theirs = dir.file("theirs"), free = dir.file("free");
  for (const std::string& p : {mine, theirs, free}) zktest::WriteFile(p, "x");
  using V = std::vector<std::string>;
  // The list includes a path that does not exist, which must simply be left out of the results.
  const V all{mine, theirs, free, dir.file("missing")};
  TFileInUse use;
  use.Use(mine);
  EXPECT_EQ(use.Path(), mine);
  const pid_t self = ::getpid();
  // The second argument lists processes to ignore. With nobody ignored the test's own process
  // counts as a holder, and naming it makes the result empty.
  EXPECT_EQ(FilesOpenInOtherProcesses(all, {}), V{mine});
  EXPECT_EQ(FilesOpenInOtherProcesses(all, {self}), V{});
  // Held by another process under another name: a link to it.
  ASSERT_EQ(::symlink(theirs.c_str(), dir.file("link").c_str()), 0);
  // The exec replaces the shell with sleep under the same process id, so that one process holds
  // the file as its standard input and killing it lets go of the file.
  const pid_t other = SpawnProcess({"sh", "-c", "exec sleep 60 <\"$1\"", "sh", dir.file("link")});
  ASSERT_GT(other, 0);
  // The child needs a moment to open the file, so this polls for up to 1000 times 10 ms, about ten
  // seconds.
  for (int i = 0; i < 1000 && FilesOpenInOtherProcesses(all, {self}).empty(); ++i) ::usleep(10000);
  // Opened through the link but reported under the path that was asked about, so files are matched
  // by identity and not by name.
  EXPECT_EQ(FilesOpenInOtherProcesses(all, {self}), V{theirs});
  EXPECT_EQ(FilesOpenInOtherProcesses(all, {self, other}), V{});
  ::kill(other, SIGKILL);
  use.Use("");
  EXPECT_EQ(use.Path(), "");
  // The kill takes effect a little later than the call returns, hence another bounded wait before
  // the final check.
  for (int i = 0; i < 1000 && !FilesOpenInOtherProcesses(all, {}).empty(); ++i) ::usleep(10000);
  EXPECT_EQ(FilesOpenInOtherProcesses(all, {}), V{});
  // A file that cannot be opened is not held.
  use.Use(dir.file("missing"));
  EXPECT_EQ(use.Path(), "");
}
}  // namespace
