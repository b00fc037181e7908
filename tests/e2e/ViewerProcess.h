#pragma once
// Shared by the end-to-end tests: a private copy of the viewer, its processes, and what its windows show
// on the test's X server.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

struct _XDisplay;  // Xlib's Display; Xlib itself is not included here (its macros clash)

namespace zktest {

// Polls every 50 ms; true as soon as done() holds, else done() once more after ms.
bool WaitUntil(const std::function<bool()>& done, int ms = 30000);

// SIGTERM, and SIGKILL when the process has not ended within ms; true when it ended by itself.
bool StopProcess(pid_t pid, int ms = 30000);

// Whether the process shows a mapped top-level window (its caption names the image it shows).
bool HasViewerWindow(pid_t pid);

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c);

struct Screenshot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  // (-1, -1, -1) outside the shot, and where the window lies beyond the screen.
  Rgb At(int x, int y) const;
};

// Writes a w x h 24-bit BMP whose pixel (x, y), counted from the top left, is pixel(x, y).
void WriteBmp24(const std::string& path, int w, int h, const std::function<Rgb(int x, int y)>& pixel);

// The X id of the process's first mapped window on the display; 0 while it has none.
unsigned long ViewerWindowId(void* display, pid_t pid);
// Where that window's top left lies on the screen; (-1, -1) while there is none.
std::pair<int, int> ViewerWindowOrigin(void* display, pid_t pid);
// Its place among the root's children, bottom first (the higher, the more on top); -1 while there is none.
int StackingPosition(void* display, pid_t pid);

// The first mapped window of the process as it stands now; nothing while it has none or none of it is on
// screen.
std::optional<Screenshot> CaptureWindow(pid_t pid);

// The client place (on the root window) and size of the process's viewer window, the frame the window
// manager put around it (_NET_FRAME_EXTENTS; zero without one) and whether it shows the window maximised
// (_NET_WM_STATE).
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
  bool maximised = false;
};
std::optional<WindowGeometry> ViewerWindowGeometry(pid_t pid);

// Focuses the process's viewer window and presses and releases the key (an X keysym) through XTest.
bool PressKey(pid_t pid, unsigned long keysym);
// Presses the keys in order and releases them in reverse (modifiers first: {XK_Shift_L, XK_Escape}).
bool PressKeys(pid_t pid, const std::vector<unsigned long>& keysyms);

// The same for the process's mapped window whose title starts with titleStart (a library window).
bool PressKeyIn(pid_t pid, const std::string& titleStart, unsigned long keysym);
// The title of that window; empty while the process shows none.
std::string WindowTitle(pid_t pid, const std::string& titleStart);

// A program folder with its own copy of the viewer, so the viewers a test counts are its own even when
// other tests run viewers at the same time; a private XDG environment and a folder for the test's files.
struct ViewerTest : ::testing::Test {
  PrivateEnvironment env;
  TempDir program, files;
  std::string exe;

  void SetUp() override;
  // The copy's settings folder, with the trailing slash.
  std::string SettingsDir() const { return env.configHome() + "/Zelkor/"; }
};

// Viewers the test starts and commands, with a connection to the X server to read their windows; they
// are stopped at the end.
struct RunningViewersTest : ViewerTest {
  _XDisplay* d = nullptr;
  std::vector<pid_t> viewers;

  void SetUp() override;
  void TearDown() override;
  // The viewers started from now on click a menu item by its id when told (Click).
  void Clickable();
  // Returns once the viewer has taken the click: what the test sends it afterwards comes after the click.
  void Click(pid_t pid, const std::string& id);
  // Starts a viewer on the image and waits for its window.
  pid_t Start(const std::string& image);
};

// openbox managing the test server's windows for one scope; Start is false when it is not installed or
// does not come up. It is stopped, and its selection given up, at the end.
struct Openbox {
  pid_t pid = -1;
  bool Start();
  ~Openbox();
};

}  // namespace zktest
