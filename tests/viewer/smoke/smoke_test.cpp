#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "common/Settings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/KeyState.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/Unit1/KeyRules.h"
#include "viewer/Unit1/MenuTable.h"
#include "viewer/Unit1/MultiViewer.h"

namespace {
namespace fs = std::filesystem;
using namespace loadtest;

// Commands left out because they reach beyond this process or end it.
const std::map<std::string_view, const char*> kLeftOut = {
    {"Close1", "closes the window"},
    {"N54", "closes every viewer"},
    {"N34", "ends the slideshow by closing the window"},
    {"C4", "sets the desktop wallpaper"},
    {"Tile2", "sets the desktop wallpaper"},
    {"Z4", "sets the desktop wallpaper"},
    {"N59", "removes the desktop wallpaper"},
    {"Print1", "prints"},
    {"N46", "prints"},
    {"N5", "starts another program"},
    {"H2", "opens the help in the browser"},
    {"N37", "asks the file manager for its properties dialog"},
};

// Key rows left out for the same reasons.
const std::map<Integer, const char*> kLeftOutRows = {
    {5, "the window manager's menu"},
    {6, "the file manager's properties dialog"},
    {8, "the help in the browser"},
    {11, "closes the window (or every viewer)"},
    {13, "closes the window (or every viewer)"},
};

// Commands meant to write the shown file or to show another picture.
const std::set<std::string_view> kWritesThePicture = {"Save1", "N64", "U1", "D1"};
const std::set<std::string_view> kChangesThePicture = {"F1", "F2", "Paste1", "N17", "Undo1", "Reload1", "D1"};

enum class Scene { Picture, Gif, ImageOnly, Welcome };

struct FileStamp {
  fs::file_time_type time;
  uintmax_t size;
  bool operator==(const FileStamp&) const = default;
};
using Snapshot = std::map<std::string, FileStamp>;

void AddTree(Snapshot& s, const fs::path& root, bool recursive) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return;
  auto add = [&s](const fs::directory_entry& e) {
    std::error_code ec2;
    const bool file = e.is_regular_file(ec2);
    s[e.path().string()] = {e.last_write_time(ec2), file ? e.file_size(ec2) : 0};
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
      add(e);
  } else {
    for (const auto& e : fs::directory_iterator(root, ec)) add(e);
  }
}

struct Smoke : ViewerFixture {
  std::string dir, picture, gif;
  std::string pictureBytes;
  std::set<Word> held;
  QTimer closer;
  int windowsClosed = 0;
  Scene scene = Scene::Picture;
  std::string baseName;
  Integer baseMode = 0;
  bool baseGif = false;
  std::string realHome;

  void SetUp() override {
    if (const passwd* pw = ::getpwuid(::getuid())) realHome = pw->pw_dir;
    ViewerFixture::SetUp();
    dir = files.path() + "/pics/";
    fs::create_directories(dir);
    picture = dir + "b.bmp";
    gif = dir + "anim.gif";
    ::setenv("ZK_TEST_MESSAGE_LOG", files.file("library-boxes.log").c_str(), 1);
    SetMessageBoxHook([this](const TMessageBoxCall& c) {
      boxes.push_back(c);
      return IDCANCEL;
    });
    SetOpenDialogHook([](TOpenDialog&) { return false; });
    SetSaveDialogHook([](TSaveDialog&) { return false; });
    SetKeyHeldSource([this](Word vk) { return held.count(vk) > 0; });
    SetViewerLinks({});
    // Every dialog, menu and library window that comes up is cancelled, so no modal loop blocks.
    QObject::connect(&closer, &QTimer::timeout, [this] { CloseModalWindows(); });
    closer.start(5);
  }
  void TearDown() override {
    closer.stop();
    if (form) Destroy();
    CloseModalWindows();
    SetKeyHeldSource(nullptr);
    SetViewerLinks({});
    SetOpenDialogHook(nullptr);
    SetSaveDialogHook(nullptr);
    ::unsetenv("ZK_TEST_MESSAGE_LOG");
    ViewerFixture::TearDown();
  }

  void CloseModalWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || (form && w == form->Widget())) continue;
      if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
        ++windowsClosed;
      } else if (qobject_cast<QMenu*>(w) || w->isModal() || w->property("zelkorToolsLibrary").toBool()) {
        w->close();
        ++windowsClosed;
      }
    }
  }

  void WriteFixtures() {
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) WriteBmp(dir + n, 48, 32, n[0]);
    zktest::WriteFile(gif, GifBytes(3));
    pictureBytes = zktest::ReadFile(picture);
  }

  void Start(Scene s) {
    scene = s;
    if (form) Destroy();
    CloseModalWindows();
    ResetViewerState();
    WriteFixtures();
    held.clear();
    if (s == Scene::Welcome)
      Create({});
    else
      Create({s == Scene::Gif ? gif : picture});
    // The mode is a stored setting, which a command of the last round may have switched.
    if (Viewer().WindowMode != (s == Scene::ImageOnly ? wmoImageOnly : wmoWindow)) form->Item("M4")->Click();
    Settle();
    ASSERT_EQ(Viewer().WindowMode, s == Scene::ImageOnly ? wmoImageOnly : wmoWindow);
    if (s == Scene::Gif) ASSERT_TRUE(form->GifAnimationShows());
    if (s == Scene::Welcome) ASSERT_TRUE(Viewer().WelcomeShown);
    baseName = Viewer().CurrentName;
    baseMode = Viewer().WindowMode;
    baseGif = form->GifAnimationShows();
  }

  void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    CloseModalWindows();
    QCoreApplication::processEvents();
  }

  Snapshot Outside() const {
    Snapshot s;
    AddTree(s, fs::current_path(), true);
    AddTree(s, zktest::BinDir(), false);
    if (!realHome.empty())
      for (const char* sub : {".config/Zelkor", "Zelkor", "Pictures", "Desktop", ".local/share/Trash"})
        AddTree(s, fs::path(realHome) / sub, true);
    return s;
  }

  // After one command: the form lives, shows what it showed (unless the command is meant to change
  // that) and the shown file holds its bytes (unless the command writes it). Starts the scene again when
  // the command moved it elsewhere (another picture, a slideshow, the other window mode).
  void Check(const std::string& what, bool mayChangePicture, bool mayWritePicture) {
    Settle();
    ASSERT_NE(form, nullptr) << what;
    TViewerState& v = Viewer();
    EXPECT_FALSE(v.Closing) << what;
    EXPECT_TRUE(form->Visible()) << what;
    if (!mayChangePicture && !v.SlideshowRunning) {
      EXPECT_EQ(v.CurrentName, baseName) << what;
      if (scene != Scene::Welcome) {
        EXPECT_FALSE(v.WelcomeShown) << what;
        ASSERT_TRUE(v.WorkBitmap) << what;
        EXPECT_FALSE(v.WorkBitmap->Empty()) << what;
      }
    }
    if (!mayWritePicture) EXPECT_EQ(zktest::ReadFile(picture), pictureBytes) << what << " wrote the shown file";
    const bool moved = v.Closing || !form->Visible() || v.SlideshowRunning || v.CurrentName != baseName ||
                       v.WindowMode != baseMode || form->GifAnimationShows() != baseGif ||
                       zktest::ReadFile(picture) != pictureBytes || v.ListWindowGuard != 0;
    if (moved) Start(scene);
  }

  void ClickEveryItem() {
    const Snapshot before = Outside();
    for (const TMenuRow& row : ViewerMenuRows()) {
      if (!*row.Id || !*row.Handler || kLeftOut.count(row.Id)) continue;
      TMenuItem* item = form->FindItem(row.Id);
      ASSERT_NE(item, nullptr) << row.Id;
      item->Click();
      Check(std::string("menu item ") + row.Id, kChangesThePicture.count(row.Id) > 0,
            kWritesThePicture.count(row.Id) > 0);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(Outside(), before) << "a command wrote outside the private folders";
  }
};

TEST_F(Smoke, EveryMenuItemWithAPictureInWindowMode) {
  Start(Scene::Picture);
  ClickEveryItem();
}

TEST_F(Smoke, EveryMenuItemWhileAGifRuns) {
  Start(Scene::Gif);
  ClickEveryItem();
}

TEST_F(Smoke, EveryMenuItemInImageOnlyMode) {
  Start(Scene::ImageOnly);
  ClickEveryItem();
}

TEST_F(Smoke, EveryMenuItemOnTheWelcomeScreen) {
  Start(Scene::Welcome);
  ClickEveryItem();
}
}  // namespace
