/*
 * Drives the real viewer form through its menu items and keys in several starting states and
 * checks that it survives each step. Start builds a scene and records its base values; each step
 * is then followed by Check, which compares the form and the picture file with them and calls
 * Start again when the step moved the form elsewhere. A timer cancels the dialogs and menus that
 * come up meanwhile, since a modal loop would otherwise never return to the test. Snapshots of
 * folders outside the test's own, taken before and after a whole round, show stray writes.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "common/Settings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/KeyState.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/form/MenuTable.h"
#include "viewer/multiviewer/MultiViewer.h"
#include "viewer/pointer/KeyRules.h"
#include "viewer/pointer/MouseRules.h"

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

// Rows meant to write the shown file (overwrite all, delete, Ctrl+S of image-only mode) or to show
// another picture (reload, delete, previous and next, the Ctrl keys of image-only mode, the arrows).
const std::set<Integer> kRowsWritingThePicture = {2, 12, 36};
const std::set<Integer> kRowsChangingThePicture = {9, 12, 18, 19, 36, krArrowStage};

// The keys of the key table, as the window system names them; keypad keys carry the keypad modifier.
struct KeyName {
  int key;
  bool keypad;
};
// Digits and some signs are listed twice, with and without the keypad flag, so that both forms of
// the key are sent.
std::vector<KeyName> KeysOfTheTable() {
  std::vector<KeyName> keys;
  for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys.push_back({k, false});
  for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys.push_back({k, false});
  for (int k = Qt::Key_F1; k <= Qt::Key_F12; ++k) keys.push_back({k, false});
  for (int k :
       {Qt::Key_Escape,    Qt::Key_Tab,         Qt::Key_Backspace, Qt::Key_Return,      Qt::Key_Insert,
        Qt::Key_Delete,    Qt::Key_Home,        Qt::Key_End,       Qt::Key_Left,        Qt::Key_Up,
        Qt::Key_Right,     Qt::Key_Down,        Qt::Key_PageUp,    Qt::Key_PageDown,    Qt::Key_Space,
        Qt::Key_Menu,      Qt::Key_Comma,       Qt::Key_Period,    Qt::Key_Minus,       Qt::Key_Slash,
        Qt::Key_Semicolon, Qt::Key_Colon,       Qt::Key_At,        Qt::Key_BracketLeft, Qt::Key_BracketRight,
        Qt::Key_Backslash, Qt::Key_AsciiCircum, Qt::Key_QuoteLeft, Qt::Key_Apostrophe,  Qt::Key_Equal,
        Qt::Key_yen})
    keys.push_back({k, false});
  for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys.push_back({k, true});
  // Qt names the keypad's Enter Key_Enter and the main one Key_Return, so Key_Enter stands only in
  // this list.
  for (int k : {Qt::Key_Asterisk, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Slash, Qt::Key_Period, Qt::Key_Enter})
    keys.push_back({k, true});
  return keys;
}

// Commands meant to write the shown file or to show another picture.
const std::set<std::string_view> kWritesThePicture = {"Save1", "N64", "U1", "D1"};
// The automatic clipboard read (N38) pastes a bitmap already on the clipboard at its next tick.
const std::set<std::string_view> kChangesThePicture = {"F1",    "F2",      "Paste1", "N17",
                                                       "Undo1", "Reload1", "D1",     "N38"};

// The states a round can start from. Start brings the form into one, and Check uses the stored
// value to return to it.
enum class Scene { Picture, Gif, ImageOnly, Welcome, Slideshow, Zoomed, Range };

// Time and size stand in for the contents: a rewrite of the same length still shows through its
// time. The defaulted comparison is what lets two Snapshot maps be compared as a whole.
struct FileStamp {
  fs::file_time_type time;
  uintmax_t size;
  bool operator==(const FileStamp&) const = default;
};
using Snapshot = std::map<std::string, FileStamp>;

// A missing root adds nothing, so files that appear there later make the snapshots differ. Links
// to folders are listed but not entered, as the recursive iterator does not follow them by
// default.
void AddTree(Snapshot& s, const fs::path& root, bool recursive) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return;
  auto add = [&s](const fs::directory_entry& e) {
    std::error_code ec2;
    const bool file = e.is_regular_file(ec2);
    // Folders get size 0, but their time still changes when an entry is added or removed.
    s[e.path().string()] = {e.last_write_time(ec2), file ? e.file_size(ec2) : 0};
  };
  if (recursive) {
    for (const auto& e :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
      add(e);
  } else {
    for (const auto& e : fs::directory_iterator(root, ec)) add(e);
  }
}

struct Smoke : ViewerFixture {
  std::string dir, picture, gif;
  // The contents of b.bmp as last written by WriteFixtures. Check compares the file with them in
  // every scene, also when the GIF or no picture is shown.
  std::string pictureBytes;
  // Virtual keys that the form is told are down, in place of the real keyboard state.
  std::set<Word> held;
  QTimer closer;
  int windowsClosed = 0;
  Scene scene = Scene::Picture;
  // The base values are what Start found once the scene was complete; Check measures each step
  // against them.
  std::string baseName;
  Integer baseMode = 0;
  bool baseGif = false;
  bool baseSlideshow = false;
  Integer baseZoom = 100;
  bool baseRange = false;
  std::string realHome;

  void SetUp() override {
    // The user database gives the home folder whatever the HOME variable says. Without an entry
    // realHome stays empty and Outside leaves the home folders out.
    if (const passwd* pw = ::getpwuid(::getuid())) realHome = pw->pw_dir;
    ViewerFixture::SetUp();
    // The closing slash matters, since file names are appended directly.
    dir = files.path() + "/pics/";
    fs::create_directories(dir);
    // By name b.bmp lies between a.bmp and c.bmp, so there is another picture in both directions.
    picture = dir + "b.bmp";
    gif = dir + "anim.gif";
    ::setenv("ZK_TEST_MESSAGE_LOG", files.file("library-boxes.log").c_str(), 1);
    // Questions are answered with Cancel, and the call is kept in boxes.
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
    // The timer also fires inside the nested event loop of a modal dialog, which is how a Click
    // that opens one comes back.
    closer.start(5);
  }
  // The timer stops first, so it cannot fire while the form goes. The form is destroyed while the
  // hooks still stand, and these are taken out afterwards because the key source captures this
  // fixture.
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

  // Dialogs are tested for before the general modal case, so that acceptDialogs can end them with
  // accept. A library window is accepted by clicking its BitBtn1; if that button is not found, the
  // last branch closes the window instead. Hidden windows and the form itself are passed over.
  void CloseModalWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || (form && w == form->Widget())) continue;
      if (auto* d = qobject_cast<QDialog*>(w)) {
        if (acceptDialogs)
          d->accept();
        else
          d->reject();
        ++windowsClosed;
      } else if (auto* ok = acceptDialogs && w->property("zelkorToolsLibrary").toBool()
                                ? w->findChild<QAbstractButton*>("BitBtn1")
                                : nullptr) {
        ok->click();
        ++windowsClosed;
      } else if (qobject_cast<QMenu*>(w) || w->isModal() || w->property("zelkorToolsLibrary").toBool()) {
        w->close();
        ++windowsClosed;
      }
    }
  }

  void WriteFixtures() {
    // The zoomed scene needs a picture larger than the screen at 400 %, with both scroll bars.
    const Integer w = scene == Scene::Zoomed ? 240 : 48, h = scene == Scene::Zoomed ? 180 : 32;
    // The files are written anew for each scene, so an earlier step that overwrote or deleted one
    // has no effect on the next.
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) WriteBmp(dir + n, w, h, n[0]);
    zktest::WriteFile(gif, GifBytes(3));
    pictureBytes = zktest::ReadFile(picture);
  }

  // Replaces the form and files and brings up the scene. The assertions are fatal but return only
  // from this method, so a caller that goes on in a loop has to ask HasFatalFailure.
  void Start(Scene s) {
    // Set before WriteFixtures, which picks the picture size by it.
    scene = s;
    if (form) Destroy();
    CloseModalWindows();
    WriteFixtures();
    held.clear();
    if (s == Scene::Welcome)
      Create({});
    else
      Create({s == Scene::Gif ? gif : picture});
    // The mode is a stored setting, which a command of the last round may have switched.
    if (Form1->Chrome().WindowMode != (s == Scene::ImageOnly ? wmoImageOnly : wmoWindow))
      form->Item(mi::M4)->Click();
    Settle();
    ASSERT_EQ(Form1->Chrome().WindowMode, s == Scene::ImageOnly ? wmoImageOnly : wmoWindow);
    if (s == Scene::Gif) {
      ASSERT_TRUE(form->GifAnimationShows());
    }
    if (s == Scene::Welcome) {
      ASSERT_TRUE(Form1->Chrome().WelcomeShown);
    }
    if (s == Scene::Slideshow) {
      form->Item(mi::S1)->Click();
      Settle();
      ASSERT_TRUE(Form1->Slideshow().Running);
    }
    if (s == Scene::Zoomed) {
      form->Item(mi::N4001)->Click();
      Settle();
      ASSERT_EQ(Form1->View().ZoomPercent, 400);
      // The check is on the vertical bar, the one RowFor passes to the key table as
      // VerticalBarShown.
      ASSERT_TRUE(form->ScrollBar2()->Visible());
    }
    if (s == Scene::Range) {
      // A frame dragged out in range mode, as the mouse makes it.
      form->Item(mi::Range1)->Click();
      form->Image1MouseDown(form.get(), mbLeft, ssLeft, 4, 4);
      form->Image1MouseMove(form.get(), ssLeft, 30, 20);
      form->FormMouseUp(form.get(), mbLeft, 0, 30, 20);
      Settle();
      ASSERT_TRUE(form->ShapeR()->Visible());
    }
    // Recorded last: taken before the slideshow, zoom or frame was on, the values would make Check
    // see a move after each step and start the scene again.
    baseSlideshow = Form1->Slideshow().Running;
    baseRange = form->ShapeR()->Visible();
    baseZoom = Form1->View().ZoomPercent;
    baseName = Form1->Document().CurrentName;
    baseMode = Form1->Chrome().WindowMode;
    baseGif = form->GifAnimationShows();
  }

  // Handling an event can post further ones, hence several rounds. The last round lets the form
  // react to the windows just closed.
  void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    CloseModalWindows();
    QCoreApplication::processEvents();
  }

  // Lists places a command could reach by mistake: the working folder, the program folder without
  // its subfolders, and some folders of the real home.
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
    // Fatal, because everything below goes through the form.
    ASSERT_NE(form, nullptr) << what;
    EXPECT_FALSE(Form1->Closing()) << what;
    EXPECT_TRUE(form->Visible()) << what;
    // A running slideshow changes the picture by itself, so the name says nothing then.
    if (!mayChangePicture && !Form1->Slideshow().Running && scene != Scene::Slideshow) {
      EXPECT_EQ(Form1->Document().CurrentName, baseName) << what;
      if (scene != Scene::Welcome) {
        EXPECT_FALSE(Form1->Chrome().WelcomeShown) << what;
        ASSERT_TRUE(Form1->Document().WorkBitmap) << what;
        EXPECT_FALSE(Form1->Document().WorkBitmap->Empty()) << what;
      }
    }
    if (!mayWritePicture) {
      EXPECT_EQ(zktest::ReadFile(picture), pictureBytes) << what << " wrote the shown file";
    }
    // A changed picture file also counts as moved, so the next step finds the original bytes
    // again. An open list window or a running clipboard read would act on later steps, so they
    // lead to a fresh start too.
    const bool moved = Form1->Closing() || !form->Visible() || Form1->Slideshow().Running != baseSlideshow ||
                       (!baseSlideshow && Form1->Document().CurrentName != baseName) ||
                       Form1->Chrome().WindowMode != baseMode || form->GifAnimationShows() != baseGif ||
                       zktest::ReadFile(picture) != pictureBytes || Form1->Commands().ListWindowGuard != 0 ||
                       Form1->Commands().ClipboardAutoRead ||
                       (scene == Scene::Zoomed && Form1->View().ZoomPercent != baseZoom) ||
                       form->ShapeR()->Visible() != baseRange;
    // This replaces the form: pointers to its items or controls taken before Check no longer hold.
    if (moved) Start(scene);
  }

  void ClickEveryItem() {
    const Snapshot before = Outside();
    for (const TMenuRow& row : ViewerMenuRows()) {
      // Rows without an id or a handler have no command to run.
      if (!row.Id || !row.Handler || kLeftOut.count(row.Id.Name())) continue;
      // Looked up for each row, since Check may have built a new form after the last one.
      TMenuItem* item = form->FindItem(row.Id);
      ASSERT_NE(item, nullptr) << row.Id;
      item->Click();
      Check("menu item " + std::string(row.Id.Name()), kChangesThePicture.count(row.Id.Name()) > 0,
            kWritesThePicture.count(row.Id.Name()) > 0);
      // A fatal failure in Check ends only Check; without this the loop would go on with a form
      // that may be gone.
      if (HasFatalFailure()) return;
    }
    // Compared once after the whole round, so a difference names the path but not the command.
    EXPECT_EQ(Outside(), before) << "a command wrote outside the private folders";
  }

  // The row the key table runs for this key now, as the form would choose it.
  TKeyChoice RowFor(Word vk, TShiftState shift) {
    TKeyContext c;
    c.Key = vk;
    // A modifier counts as down if either the key source or the shift state says so.
    c.Held = [this, shift](Word k) {
      return held.count(k) > 0 || (k == VK_SHIFT && (shift & ssShift)) ||
             (k == VK_CONTROL && (shift & ssCtrl));
    };
    c.ListWindowOpen = form->ListWindowOpen();
    // Reads back the mode PressEveryKey has just written.
    c.CurSorMode = ReadIniInteger("Zelkor", "CurSorMode", akmMoveWindow);
    c.SlideshowRunning = Form1->Slideshow().Running;
    c.ImageOnly = Form1->Chrome().WindowMode == wmoImageOnly;
    c.RangeFrameVisible = form->ShapeR()->Visible();
    c.VerticalBarShown = form->ScrollBar2()->Visible();
    c.Zoom = Form1->View().ZoomPercent;
    return ChooseKeyRow(c);
  }

  // Sends each key with no modifier, Shift, Ctrl and both. The row is worked out beforehand from
  // the same state, which tells whether the key must be skipped and what it may change.
  void PressEveryKey() {
    const Snapshot before = Outside();
    struct Mods {
      Qt::KeyboardModifiers qt;
      TShiftState shift;
      std::set<Word> held;
    };
    // Each entry gives the same modifiers three times: for the Qt event, for the shift state and
    // for the key source. They have to agree, or RowFor could choose another row than the form.
    const Mods mods[] = {{Qt::NoModifier, 0, {}},
                         {Qt::ShiftModifier, ssShift, {VK_SHIFT}},
                         {Qt::ControlModifier, ssCtrl, {VK_CONTROL}},
                         {Qt::ShiftModifier | Qt::ControlModifier, ssShift | ssCtrl, {VK_SHIFT, VK_CONTROL}}};
    for (const KeyName& k : KeysOfTheTable()) {
      // The four arrows have consecutive codes in Qt, Left, Up, Right, Down, so a range test finds
      // them. Other keys run once, with akmMoveWindow.
      const bool arrow = k.key >= Qt::Key_Left && k.key <= Qt::Key_Down;
      // The arrows act by the arrow-key mode; every mode is tried.
      for (Integer mode = arrow ? akmBrowseZoom : akmMoveWindow;
           mode <= (arrow ? akmBrowseRotate : akmMoveWindow); ++mode) {
        WriteIniInteger("Zelkor", "CurSorMode", mode);
        for (const Mods& m : mods) {
          const Qt::KeyboardModifiers qm = m.qt | (k.keypad ? Qt::KeypadModifier : Qt::NoModifier);
          QKeyEvent e(QEvent::KeyPress, k.key, qm);
          const Word vk = KeyEventVirtualKey(e);
          held = m.held;
          // Chosen before the event is sent, as the key may change the very state the choice
          // depends on.
          const TKeyChoice choice = RowFor(vk, m.shift);
          if (kLeftOutRows.count(choice.Row)) continue;
          // sendEvent returns after the key has been handled, so the event may live on the stack
          // and held applies during the handling.
          QCoreApplication::sendEvent(form->Widget(), &e);
          // Released before Check, so a restarted scene does not come up with a modifier down.
          held.clear();
          rowsRun.insert(choice.Row);
          Check("key " + QKeySequence(k.key | qm).toString().toStdString() + (k.keypad ? " (keypad)" : "") +
                    " row " + std::to_string(choice.Row) + " mode " + std::to_string(mode),
                kRowsChangingThePicture.count(choice.Row) > 0, kRowsWritingThePicture.count(choice.Row) > 0);
          if (HasFatalFailure()) return;
        }
      }
    }
    EXPECT_EQ(Outside(), before) << "a key wrote outside the private folders";
  }
  std::set<Integer> rowsRun;
  // Makes CloseModalWindows confirm instead of cancel; set just around the one click that needs
  // it.
  bool acceptDialogs = false;

  // A left drag on the picture, as the mouse makes it.
  void Drag(Integer x0, Integer y0, Integer x1, Integer y1) {
    // The button is down for the press and the move and already up at the release, as with a real
    // mouse.
    held = {VK_LBUTTON};
    form->Image1MouseDown(form.get(), mbLeft, ssLeft, x0, y0);
    form->Image1MouseMove(form.get(), ssLeft, x1, y1);
    held.clear();
    form->FormMouseUp(form.get(), mbLeft, 0, x1, y1);
  }
};

TEST_F(Smoke, EveryMenuItemWithAPictureInWindowMode) {
  Start(Scene::Picture);
  ClickEveryItem();
}

TEST_F(Smoke, EveryKeyWithAPictureInWindowMode) {
  Start(Scene::Picture);
  PressEveryKey();
}

// If a key stops the animation, Check sees baseGif differ and starts the GIF again for the next
// key.
TEST_F(Smoke, EveryKeyWhileAGifRuns) {
  Start(Scene::Gif);
  PressEveryKey();
}

TEST_F(Smoke, EveryKeyInImageOnlyMode) {
  Start(Scene::ImageOnly);
  PressEveryKey();
}

// Check asks for no loaded bitmap here, but the document name must still stay as it was.
TEST_F(Smoke, EveryKeyOnTheWelcomeScreen) {
  Start(Scene::Welcome);
  PressEveryKey();
}

// The picture's name is not compared in this scene; the form must live on and b.bmp must keep its
// bytes.
TEST_F(Smoke, EveryKeyDuringASlideshow) {
  Start(Scene::Slideshow);
  PressEveryKey();
}

TEST_F(Smoke, EveryMenuItemDuringASlideshow) {
  Start(Scene::Slideshow);
  ClickEveryItem();
}

// Zoom and the vertical bar are part of the key context, so a key may lead to another row here
// than with the small picture.
TEST_F(Smoke, EveryKeyWithAZoomedPictureAndScrollBars) {
  Start(Scene::Zoomed);
  PressEveryKey();
}

TEST_F(Smoke, EveryMenuItemWithAZoomedPictureAndScrollBars) {
  Start(Scene::Zoomed);
  ClickEveryItem();
}

// Check starts the scene again whenever the frame has gone, so each key meets a visible one.
TEST_F(Smoke, EveryKeyWithARangeFrame) {
  Start(Scene::Range);
  PressEveryKey();
}

TEST_F(Smoke, EveryMenuItemWithARangeFrame) {
  Start(Scene::Range);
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

// Every way of switching the window mode with each measuring mode on: the mode ends with the switch, and
// a drag afterwards moves the view.
TEST_F(Smoke, EveryModeSwitchWithEachMeasuringModeOnAndADragAfterwards) {
  struct Measuring {
    Scene scene;
    TMenuId item;
    // Whether a range frame is dragged out before the switch, so that its removal is tested too.
    bool frame;
  };
  const Measuring measuring[] = {{Scene::Picture, mi::RGBC1, false},
                                 {Scene::Picture, mi::Locate1, false},
                                 {Scene::Picture, mi::Range1, true},
                                 {Scene::ImageOnly, mi::Range2, true}};
  const char* switches[] = {"M4", "double click", "caption double click", "Space"};
  for (const Measuring& m : measuring) {
    // The copy into a std::string makes the comparisons below compare text and not pointers.
    for (const std::string how : switches) {
      const std::string label = std::string(m.item.Name()) + " / " + how;
      Start(m.scene);
      form->Item(m.item)->Click();
      if (m.frame) {
        form->Image1MouseDown(form.get(), mbLeft, ssLeft, 4, 4);
        form->Image1MouseMove(form.get(), ssLeft, 30, 20);
        form->FormMouseUp(form.get(), mbLeft, 0, 30, 20);
      }
      Settle();
      if (how == "M4") {
        form->Item(mi::M4)->Click();
      } else if (how == "double click") {
        form->FormDblClick(form.get());
      } else if (how == "caption double click") {
        // The flag is set first and then the handler called, which stands in for a double click on
        // the caption.
        Form1->View().CaptionDoubleClicked = true;
        form->NCDoubleClick();
      } else {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(form->Widget(), &space);
      }
      Settle();
      // Start recorded baseMode; had the switch done nothing, the checks below would prove
      // nothing.
      ASSERT_NE(Form1->Chrome().WindowMode, baseMode) << label;
      EXPECT_FALSE(Form1->Pointer().RangeMode || form->Pointer().RangeImageOnlyMode ||
                   Form1->Pointer().LocateMode || Form1->Pointer().RgbPickMode)
          << label;
      EXPECT_FALSE(form->Item(mi::Range2)->Checked()) << label;
      EXPECT_FALSE(form->ShapeR()->Visible()) << label;
      EXPECT_EQ(form->Pointer().RangeFrameState, rfsNone) << label;
      // In window mode at 800 % in a small window the picture follows a drag.
      if (Form1->Chrome().WindowMode != wmoWindow) form->Item(mi::M4)->Click();
      form->Item(mi::N8001)->Click();
      // The 48 x 32 picture is 384 x 256 at 800 %, larger than 300 x 150 both ways, so there is
      // room to drag.
      form->SetClientSize(300, 150);
      // The window system takes its time with a new size on a busy machine.
      for (int i = 0; i < 2000 && !(form->ClientWidth() == 300 && form->ScrollBar1()->Visible()); ++i) {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(form->ScrollBar1()->Visible()) << label;
      // The view moves against the pointer: 60 - 20 = 40 to the right and 50 - 30 = 20 down.
      Drag(60, 50, 20, 30);
      EXPECT_EQ(Form1->View().ViewOriginX, 40) << label;
      EXPECT_EQ(Form1->View().ViewOriginY, 20) << label;
    }
  }
}

// The settings dialog's OK with each button set, in both window modes: only the set in use stays, and
// the title-bar buttons are drawn for it.
TEST_F(Smoke, SettingsOkWithEachButtonSet) {
  for (Scene scene : {Scene::Picture, Scene::ImageOnly}) {
    for (Integer mode : {0, 1}) {
      const std::string label = std::to_string(static_cast<int>(scene)) + " BtnMode " + std::to_string(mode);
      Start(scene);
      Form1->Chrome().BtnMode = mode;
      // The click waits in the dialog until the timer accepts it, so the flag must be set before.
      // It is cleared before Check, which closes windows as well.
      acceptDialogs = true;
      form->Item(mi::Op1)->Click();
      acceptDialogs = false;
      Check("settings OK " + label, false, false);
      // Taken after Check, which may have replaced the form and its controls.
      TViewerControls& c = form->Controls();
      if (mode == 1) {
        EXPECT_FALSE(c.PanelBaseChange->Visible()) << label;
      } else {
        EXPECT_FALSE(c.PanelBase1->Visible()) << label;
        EXPECT_FALSE(c.PanelBase2->Visible()) << label;
      }
      EXPECT_EQ(c.SpdBtnMax->Flat(), mode == 1) << label;
      EXPECT_EQ(Form1->Chrome().BtnMode, mode) << label;
    }
  }
}
}  // namespace
