#pragma once
// Loads the tools library and drives its modal windows from a test: every few milliseconds the next step runs
// on the library window that shows, until a step closes it. Library windows carry the library's property.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "common/ToolsLibrary.h"
#include "platform/core/IniFile.h"
#include "tests/support/TestSupport.h"

namespace zktest {

// A tools library loaded the way the viewer loads it: by absolute path, kept mapped.
struct ToolsLibrary {
  void* handle = nullptr;
  explicit ToolsLibrary(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_NE(handle, nullptr) << dlerror();
  }
  ~ToolsLibrary() {
    if (handle) dlclose(handle);
  }
  ToolsLibrary(const ToolsLibrary&) = delete;
  ToolsLibrary& operator=(const ToolsLibrary&) = delete;
  tl3::TExport Export(const char* name) const { return reinterpret_cast<tl3::TExport>(dlsym(handle, name)); }
  // Calls an export with one text; -100 when the library or the export is missing.
  Integer Call(const char* name, const std::string& argument = {}) const {
    tl3::TExport f = handle ? Export(name) : nullptr;
    EXPECT_NE(f, nullptr) << name;
    return f ? f(argument.c_str()) : -100;
  }
};

// What a test of the library's windows starts from: a private settings tree with its work folder, the
// library's message boxes written to a log instead of shown, and the real library.
struct LibraryWindowTest : ::testing::Test {
  PrivateEnvironment env;
  TempDir files;
  std::string log = files.file("boxes.log");
  std::string settingsFolder = env.configHome() + "/Zelkor/";
  std::string settings = settingsFolder + "Zelkor.ini";
  std::string work = settingsFolder + "PX/";
  ToolsLibrary lib{BinDir() + "/" + tl3::kLibraryFile};

  void SetUp() override {
    ::setenv("ZK_TEST_MESSAGE_LOG", log.c_str(), 1);
    std::filesystem::create_directories(work);
  }
  void TearDown() override { ::unsetenv("ZK_TEST_MESSAGE_LOG"); }
  // The message boxes shown so far; empty when none was.
  std::string Boxes() const { return ReadFile(log); }
  std::string Key(const char* key) const { return TIniFile(settings).ReadString("Zelkor", key, "<missing>"); }
  // Replaces the settings file with these lines in the viewer's section.
  void Store(const std::string& lines) { WriteFile(settings, "[Zelkor]\r\n" + lines); }
};

inline QWidget* ShownLibraryWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->property("zelkorToolsLibrary").toBool()) return w;
  return nullptr;
}

class DialogDriver {
 public:
  using Step = std::function<void(QWidget*)>;
  // With closeEveryWindow, every library window that shows is closed by its frame (cancel).
  explicit DialogDriver(std::deque<Step> steps, bool closeEveryWindow = false)
      : steps_(std::move(steps)), closeAll_(closeEveryWindow) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
  }
  bool Finished() const { return steps_.empty(); }

 private:
  void Tick() {
    QWidget* w = ShownLibraryWindow();
    if (!w) return;
    if (closeAll_) {
      w->close();
      return;
    }
    if (steps_.empty()) return;
    Step s = std::move(steps_.front());
    steps_.pop_front();
    s(w);
  }
  std::deque<Step> steps_;
  bool closeAll_;
  QTimer timer_;
};

inline void Click(QWidget* w, const char* button) {
  auto* b = w->findChild<QAbstractButton*>(button);
  if (b) b->click();
}

inline QString CheckedItem(QWidget* w, const char* radioGroup) {
  auto* g = w->findChild<QGroupBox*>(radioGroup);
  if (!g) return "<no group>";
  for (auto* b : g->findChildren<QRadioButton*>())
    if (b->isChecked()) return b->text();
  return "<none>";
}

inline void CheckItem(QWidget* w, const char* radioGroup, const QString& text) {
  auto* g = w->findChild<QGroupBox*>(radioGroup);
  for (auto* b : g->findChildren<QRadioButton*>())
    if (b->text() == text) b->setChecked(true);
}

inline bool IsChecked(QWidget* w, const char* box) {
  auto* b = w->findChild<QAbstractButton*>(box);
  return b && b->isChecked();
}

inline void SetChecked(QWidget* w, const char* box, bool on) {
  if (auto* b = w->findChild<QAbstractButton*>(box)) b->setChecked(on);
}

inline QLineEdit* LineEdit(QWidget* w, const char* edit) { return w->findChild<QLineEdit*>(edit); }

// Answers the delete confirmation as soon as it shows: "削除" or the close box.
struct DeleteAnswer {
  QTimer timer;
  explicit DeleteAnswer(bool yes) {
    QObject::connect(&timer, &QTimer::timeout, [yes] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "ファイルの削除") {
          if (yes)
            zktest::Click(w, "BitBtn1");
          else
            w->close();
        }
    });
    timer.start(10);
  }
};

// A 2 x 2 GIF of two frames, red then blue, 100 ms each, looping.
inline const std::string kTwoFrameGif(
    "\x47\x49\x46\x38\x39\x61\x02\x00\x02\x00\xf1\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x21"
    "\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x00\x0a\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x04\x04\x41\x10\x05\x00\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c"
    "\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x04\x0c\xc3\x30\x05\x00\x3b",
    95);

// A PNG large enough on disk that the list windows decode it off the GUI thread: 700 x 500 of the
// colour with noise in the three low bits of each channel.
inline std::string NoisyPng(const std::string& path, int r, int g, int b) {
  QImage img(700, 500, QImage::Format_RGB888);
  std::mt19937 noise(7);
  for (int y = 0; y < img.height(); ++y) {
    uchar* row = img.scanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      const unsigned n = noise();
      row[3 * x] = static_cast<uchar>(r ^ (n & 7));
      row[3 * x + 1] = static_cast<uchar>(g ^ ((n >> 3) & 7));
      row[3 * x + 2] = static_cast<uchar>(b ^ ((n >> 6) & 7));
    }
  }
  EXPECT_TRUE(img.save(QString::fromStdString(path)));
  EXPECT_GE(std::filesystem::file_size(path), 256u << 10);
  return path;
}

}  // namespace zktest
