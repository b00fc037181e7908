/*
 * Exercises the desktop integration: choosing and building wallpaper commands, expanding desktop
 * entries into argument lists, running programs, and packing a file for dragging. The wallpaper
 * and Exec tests only compare the generated argument lists and start nothing. The application test
 * goes the whole way, from a desktop entry on disk through lookup and expansion to a detached
 * script that records what it received. File names with spaces, quotes, newlines and non-UTF-8
 * bytes recur because each name has to arrive as one unchanged argument.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <thread>

#include "platform/core/Files.h"
#include "platform/shell/DesktopEntries.h"
#include "platform/shell/DragOut.h"
#include "platform/shell/Runner.h"
#include "platform/shell/Wallpaper.h"
#include "tests/support/TestSupport.h"

namespace {
using Argv = std::vector<std::string>;

// The desktop name may be a colon-separated list, as in "ubuntu:GNOME". An empty or unknown name
// falls back to the root pixmap.
TEST(Wallpaper, BackendByCurrentDesktop) {
  struct Case {
    const char* desktop;
    TWallpaperBackend backend;
  } cases[] = {{"GNOME", wbGnome}, {"ubuntu:GNOME", wbGnome}, {"X-Cinnamon", wbCinnamon},
               {"MATE", wbMate},   {"XFCE", wbXfce},          {"KDE", wbKde},
               {"LXQt", wbLxqt},   {"", wbRootPixmap},        {"i3", wbRootPixmap}};
  for (const auto& c : cases) EXPECT_EQ(WallpaperBackendFor(c.desktop), c.backend) << c.desktop;
}

TEST(Wallpaper, CommandsPerDesktopAndMode) {
  const std::string f = "/home/u/.local/share/Zelkor/ZelkorWallPaper.bmp";
  const std::string uri = "file:///home/u/.local/share/Zelkor/ZelkorWallPaper.bmp";
  const std::string g = "org.gnome.desktop.background";
  EXPECT_EQ(WallpaperCommands(wbGnome, f, wpTile),
            (std::vector<Argv>{{"gsettings", "set", g, "picture-uri", uri},
                               {"gsettings", "set", g, "picture-uri-dark", uri},
                               {"gsettings", "set", g, "picture-options", "wallpaper"}}));
  // The mode is the last argument of the last command, so back().back() picks it out.
  EXPECT_EQ(WallpaperCommands(wbGnome, f, wpCentre).back().back(), "centered");
  EXPECT_EQ(WallpaperCommands(wbGnome, f, wpStretch).back().back(), "stretched");
  // Removing the wallpaper only switches the picture option off; neither URI is written.
  EXPECT_EQ(WallpaperCommands(wbGnome, f, wpRemove),
            (std::vector<Argv>{{"gsettings", "set", g, "picture-options", "none"}}));
  // MATE gets the plain path here, where GNOME gets a file URI.
  EXPECT_EQ(WallpaperCommands(wbMate, f, wpCentre).front(),
            (Argv{"gsettings", "set", "org.mate.background", "picture-filename", f}));
  EXPECT_EQ(WallpaperCommands(wbLxqt, f, wpStretch),
            (std::vector<Argv>{{"pcmanfm-qt", "--set-wallpaper=" + f, "--wallpaper-mode=stretch"}}));
  // For Xfce the caller passes in the property listing, one path per line. Each last-image line
  // yields a command setting the file and each image-style line one setting the mode; the
  // single-workspace-mode line yields none.
  const std::string props =
      "/backdrop/screen0/monitorVGA-1/workspace0/last-image\n/backdrop/screen0/monitorVGA-1/workspace0/"
      "image-style\n/backdrop/single-workspace-mode\n";
  EXPECT_EQ(WallpaperCommands(wbXfce, f, wpCentre, props),
            (std::vector<Argv>{{"xfconf-query", "-c", "xfce4-desktop", "-p",
                                "/backdrop/screen0/monitorVGA-1/workspace0/last-image", "-s", f},
                               {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                "/backdrop/screen0/monitorVGA-1/workspace0/image-style", "-s", "1"}}));
  // This backend has no external command, so the list is empty.
  EXPECT_TRUE(WallpaperCommands(wbRootPixmap, f, wpCentre).empty());
}

TEST(Wallpaper, PlasmaScriptKeepsAnyFileNameInsideItsLiteral) {
  EXPECT_EQ(ScriptStringLiteral("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  // The name tries to close the string literal and add a call of its own. With its quotes escaped,
  // killall( is followed by a backslash, so the searched text cannot occur.
  const std::string hostile = "/tmp/x\"); killall(\"plasmashell.bmp";
  const std::vector<Argv> c = WallpaperCommands(wbKde, hostile, wpCentre);
  ASSERT_EQ(c.size(), 1u);
  const std::string& script = c[0].back();
  EXPECT_EQ(script.find("killall(\""), std::string::npos);  // every quote of the name is escaped
  EXPECT_NE(script.find("writeConfig(\"FillMode\", 6)"), std::string::npos);
}

// Quotes in Exec are resolved before the file name goes in, so the quotes and semicolon in the
// name do not split it. %U percent-encodes the name as a URI, %i becomes the two arguments --icon
// and img, %d disappears, and %%f ends as a literal %f. An unterminated quote gives no arguments
// at all.
TEST(DesktopEntry, ExecQuotingAndFieldCodes) {
  struct Case {
    const char* exec;
    Argv args;
  } cases[] = {
      {"viewer %f", {"viewer", "/p/a b;\"c\".png"}},
      {"viewer --new %U", {"viewer", "--new", "file:///p/a%20b;%22c%22.png"}},
      {"\"/opt/My App/run\" --title=%c %F", {"/opt/My App/run", "--title=Img", "/p/a b;\"c\".png"}},
      {"app \"say \\\"hi\\\" \\$HOME\" %%f %f", {"app", "say \"hi\" $HOME", "%f", "/p/a b;\"c\".png"}},
      {"app %i %d %f", {"app", "--icon", "img", "/p/a b;\"c\".png"}},
      {"app \"unterminated", {}},
  };
  TDesktopEntry e;
  e.Name = "Img";
  e.Icon = "img";
  for (const auto& c : cases) {
    e.Exec = c.exec;
    EXPECT_EQ(ExecArguments(e, "/p/a b;\"c\".png"), c.args) << c.exec;
  }
}

TEST(DesktopEntry, ApplicationForATypeGetsAnAwkwardNameAsOneArgument) {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir;
  // Only the private data folder: the system's own applications stay out of the list.
  const char* oldDirs = std::getenv("XDG_DATA_DIRS");
  // Copied before setenv runs, since that call may invalidate the pointer from getenv.
  const std::string savedDirs = oldDirs ? oldDirs : "";
  ::setenv("XDG_DATA_DIRS", (env.root() + "/none").c_str(), 1);
  // The destructor also runs when an ASSERT leaves the test early. The flag tells a variable that
  // was unset from one that was empty.
  struct Restore {
    std::string v;
    bool had;
    ~Restore() { had ? (void)::setenv("XDG_DATA_DIRS", v.c_str(), 1) : (void)::unsetenv("XDG_DATA_DIRS"); }
  } restore{savedDirs, oldDirs != nullptr};
  const std::string apps = env.root() + "/data/applications/";
  ForceDirectories(apps);
  const std::string record = dir.file("argv.txt");
  const std::string script = dir.file("record.sh");
  // The script writes one bracketed line per argument to a .part file and renames it when done, so
  // the record never appears half written.
  zktest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + record +
                                ".part\"\nmv \"" + record + ".part\" \"" + record + "\"\n");
  ::chmod(script.c_str(), 0755);
  // The script path stands unquoted in Exec, so the temporary directory's path must not contain
  // spaces.
  zktest::WriteFile(apps + "recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                                   script + " %f\nMimeType=image/png;image/bmp;\n");
  zktest::WriteFile(apps + "other.desktop",
                    "[Desktop Entry]\nType=Application\nName=Text\nExec=t %f\nMimeType=text/plain;\n");
  const std::vector<TDesktopEntry> found = ApplicationsForMimeType("image/png");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "Recorder");

  // The opener gets the name's own bytes, Shift_JIS ones too.
  const std::string file = dir.file("a b \"c\"; rm -rf x\x8E\xCA\x90\x5E.png");
  zktest::WriteFile(file, "x");
  const Argv argv = ExecArguments(found[0], file);
  // The script and the file name: more than two would mean the name had been split.
  ASSERT_EQ(argv.size(), 2u);
  ASSERT_TRUE(StartDetached(argv));
  std::string out;
  // A detached program cannot be waited for, so the record is polled for up to 200 * 50 ms, about
  // ten seconds.
  for (int i = 0; i < 200 && !ReadWholeFile(record, out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(out, "[" + file + "]\n");
}

// Programs run and waited for get their arguments as bytes and give their output back whole.
TEST(Runner, ArgumentsAndOutputAreBytes) {
  // The bytes are not valid UTF-8, so a detour through a Unicode string would alter them.
  const std::string name = "/tmp/\x8E\xCA\x90\x5E\n-x.jpg";
  const TRunResult r = RunCommand({"printf", "%s|%s", name, "写"});
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Output, name + "|写");
  const TRunResult failed = RunCommand({"sh", "-c", "exit 3"});
  // A program that ran and failed still counts as started and reports its exit code; a missing one
  // does not count as started.
  EXPECT_TRUE(failed.Started);
  EXPECT_EQ(failed.ExitCode, 3);
  EXPECT_FALSE(RunCommand({"zelkor-no-such-program"}).Started);
  EXPECT_FALSE(StartDetached({"zelkor-no-such-program"}));
}

TEST(DragOut, OneFileUri) {
  // The test takes ownership of the returned object and frees it.
  std::unique_ptr<QMimeData> d(FileDragData("/tmp/a b.png"));
  ASSERT_EQ(d->urls().size(), 1);
  EXPECT_EQ(d->urls()[0], QUrl("file:///tmp/a%20b.png"));
  EXPECT_TRUE(d->hasFormat("text/uri-list"));
}
}  // namespace
