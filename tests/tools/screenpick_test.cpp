// The fill colour's screen pick on a real X server: while the pick button is held, the sliders follow
// the pixel under the pointer, wherever it is; releasing keeps the last colour.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <string>

#include "common/ToolsLibrary.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xlib.h>

namespace {
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void WarpPointer(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XSync(d, False);
  XCloseDisplay(d);
}

TEST(ScreenPick, HoldingThePickButtonTakesThePixelUnderThePointerAnywhere) {
  ASSERT_STREQ(QGuiApplication::platformName().toStdString().c_str(), "xcb");
  zktest::PrivateEnvironment env;
  const std::string folder = env.configHome() + "/Zelkor/";
  std::filesystem::create_directories(folder + "PX");
  const std::string work = folder + "PX/ZelkorRectTemp9.ini";

  // Another program's window of one colour, away from the dialog in the middle of the screen.
  QWidget other;
  other.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  other.setStyleSheet("background-color: rgb(10, 200, 30);");
  other.setAutoFillBackground(true);
  QPalette p = other.palette();
  p.setColor(QPalette::Window, QColor(10, 200, 30));
  other.setPalette(p);
  other.setGeometry(40, 40, 160, 160);
  other.show();
  ASSERT_TRUE(WaitFor(
      [&] { return other.isVisible() && other.windowHandle() && other.windowHandle()->isExposed(); }));
  WaitFor([] { return false; }, 300);  // let the server draw it

  void* lib =
      dlopen((zktest::BinDir() + "/" + tl3::kLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto rangeColor = reinterpret_cast<tl3::TExport>(dlsym(lib, tl3::kRangeColor));
  ASSERT_NE(rangeColor, nullptr);

  int bars[3] = {-1, -1, -1};
  bool followed = false;
  zktest::DialogDriver driver({[&](QWidget* w) {
    auto* pick = w->findChild<QPushButton*>("BitBtn3");
    auto* red = w->findChild<QScrollBar*>("ScrollBar1");
    const QPoint inside(pick->width() / 2, pick->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, inside, pick->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pick, &press);
    WarpPointer(120, 120);
    followed = WaitFor([&] { return red->value() == 10; });
    QMouseEvent release(QEvent::MouseButtonRelease, inside, pick->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pick, &release);
    // Released: moving on over the dialog changes nothing any more.
    WarpPointer(w->geometry().center().x(), w->geometry().center().y());
    WaitFor([] { return false; }, 300);
    for (int i = 0; i < 3; ++i)
      bars[i] = w->findChild<QScrollBar*>(("ScrollBar" + std::to_string(i + 1)).c_str())->value();
    zktest::Click(w, "BitBtn1");
  }});
  EXPECT_EQ(rangeColor(work.c_str()), 0);
  EXPECT_TRUE(followed);
  EXPECT_EQ(bars[0], 10);
  EXPECT_EQ(bars[1], 200);
  EXPECT_EQ(bars[2], 30);
  const std::string file = zktest::ReadFile(work);
  EXPECT_NE(file.find("FillRectColorWorkR=10\r\nFillRectColorWorkG=200\r\nFillRectColorWorkB=30"),
            std::string::npos)
      << file;
  dlclose(lib);
}
}  // namespace
