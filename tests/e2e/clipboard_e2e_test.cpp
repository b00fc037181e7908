// The clipboard between real processes: a file list the viewer copies is what other programs paste, and
// an image another program copied pastes into the viewer, and once into a viewer that watches; the
// clipboard's text reaches the text file, and an owner that never answers holds nothing up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"
#include "tests/support/ClipboardOwners.h"
// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
using zktest::Rgb;

// A w x h BMP of one colour.
void WriteSolid(const std::string& path, int w, int h, Rgb c) {
  zktest::WriteBmp24(path, w, h, [&](int, int) { return c; });
}

// Pixels of that colour in the window's shot.
int CountColour(pid_t pid, Rgb c) {
  const auto shot = zktest::CaptureWindow(pid);
  if (!shot) return 0;
  int n = 0;
  for (const Rgb& p : shot->pixels) n += p == c;
  return n;
}

struct ClipboardE2E : zktest::RunningViewersTest {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningViewersTest::SetUp());
    // Window mode, where the menu bar's shortcuts take the keys, and the floating buttons out of the
    // picture whose pixels are counted.
    zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\nCgOnlyMode=0\r\nChangeButton=3\r\n");
  }
  // Keys typed into the viewer's window: focus first, then each chord (modifiers held around the key).
  void Type(pid_t pid, const std::vector<std::vector<KeySym>>& chords) {
    const Window w = zktest::ViewerWindowId(d, pid);
    ASSERT_NE(w, 0u);
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the toolkit takes the focus in
    for (const auto& chord : chords) {
      for (KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
      for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  // What the clipboard's owner gives for target, as another program asks for it; empty when nothing.
  std::string ClipboardAs(const char* target) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clip = XInternAtom(d, "CLIPBOARD", False), prop = XInternAtom(d, "ZK_PASTE", False);
    XConvertSelection(d, clip, XInternAtom(d, target, False), prop, w, CurrentTime);
    XFlush(d);
    std::string out;
    XEvent e;
    bool answered =
        zktest::WaitUntil([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &e); }, 5000);
    if (answered && e.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        out.assign(reinterpret_cast<char*>(data), count * (format / 8));
        XFree(data);
      }
    }
    XDestroyWindow(d, w);
    return out;
  }
  // The same for a value the owner may put in pieces (INCR), as it does for one too big for one request
  // or still being made; taken whole when it comes in one.
  std::string ClipboardInPieces(const char* target) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom clip = XInternAtom(d, "CLIPBOARD", False), prop = XInternAtom(d, "ZK_PASTE", False),
               incr = XInternAtom(d, "INCR", False);
    XConvertSelection(d, clip, XInternAtom(d, target, False), prop, w, CurrentTime);
    XFlush(d);
    XEvent e;
    std::string out;
    bool incremental = false, done = false;
    auto take = [&](bool first) {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, prop, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) != Success)
        return false;
      // A new value's notice may come after the value was taken already: no property then.
      if (first && type == incr) {
        incremental = true;
      } else if (data) {
        out.append(reinterpret_cast<char*>(data), count * (format / 8));
      }
      if (!first && type != None && count == 0) done = true;
      if (data) XFree(data);
      return true;
    };
    if (zktest::WaitUntil([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &e); }, 30000) &&
        e.xselection.property != None && take(true) && incremental) {
      while (!done && zktest::WaitUntil(
                          [&] {
                            return XCheckTypedWindowEvent(d, w, PropertyNotify, &e) &&
                                   e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
                          },
                          10000))
        if (!take(false)) break;
    }
    XDestroyWindow(d, w);
    return (incremental ? done : !out.empty()) ? out : std::string();
  }
};

TEST_F(ClipboardE2E, AFileListTheViewerCopiesPastesInAnotherProgram) {
  const std::string image = files.file("copy me.bmp");
  WriteSolid(image, 60, 40, {10, 200, 30});
  const pid_t viewer = Start(image);
  const std::string expected = "file://" + files.path() + "/copy%20me.bmp";
  std::string uris, gnome;
  // Ctrl+F until the list is there (the first keys may arrive before the window took the focus).
  EXPECT_TRUE(zktest::WaitUntil(
      [&] {
        Type(viewer, {{XK_Control_L, XK_f}});
        uris = ClipboardAs("text/uri-list");
        return uris.find(expected) != std::string::npos;
      },
      20000))
      << uris;
  gnome = ClipboardAs("x-special/gnome-copied-files");
  EXPECT_EQ(gnome.substr(0, 5), "copy\n");
  EXPECT_NE(gnome.find(expected), std::string::npos) << gnome;
}

// A name in Shift_JIS bytes (not UTF-8), as old archives unpack: the caption shows it with escapes, and
// the copied file list names the real file, not one with U+FFFD in its name.
TEST_F(ClipboardE2E, AFileNamedInShiftJisIsCopiedAsItselfAndShownWithEscapes) {
  const std::string image = files.file("\x8E\xCA\x90\x5E.bmp");
  WriteSolid(image, 60, 40, {10, 200, 30});
  const pid_t viewer = Start(image);
  const std::string expected = "file://" + files.path() + "/%8E%CA%90%5E.bmp";
  std::string uris;
  EXPECT_TRUE(zktest::WaitUntil(
      [&] {
        Type(viewer, {{XK_Control_L, XK_f}});
        uris = ClipboardAs("text/uri-list");
        return uris.find(expected) != std::string::npos;
      },
      20000))
      << uris;
  EXPECT_NE(zktest::WindowTitle(viewer, "").find("\\x8Eʐ^.bmp"), std::string::npos)
      << zktest::WindowTitle(viewer, "");
}

TEST_F(ClipboardE2E, AnImageAnotherProgramCopiedPastesIntoTheViewer) {
  const Rgb colourA{200, 40, 40}, colourB{30, 60, 220};
  const std::string a = files.file("a.bmp"), b = files.file("b.bmp");
  WriteSolid(a, 120, 90, colourA);
  WriteSolid(b, 100, 70, colourB);
  const pid_t viewer = Start(a);
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(viewer, colourA) >= 120 * 90; }));
  const pid_t other = Start(b);
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(other, colourB) >= 100 * 70; }));
  ASSERT_TRUE(zktest::WaitUntil(
      [&] {
        Type(other, {{XK_Control_L, XK_c}});
        return !ClipboardAs("image/bmp").empty();
      },
      20000));
  // Pasted, the viewer shows the other image whole and nothing of its own.
  EXPECT_TRUE(zktest::WaitUntil(
      [&] {
        Type(viewer, {{XK_Control_L, XK_v}});
        return CountColour(viewer, colourB) >= 100 * 70;
      },
      20000));
  EXPECT_EQ(CountColour(viewer, colourA), 0);
}

TEST_F(ClipboardE2E, AWatchingViewerPastesAnImageAnotherProgramCopiedOnce) {
  const Rgb colourA{200, 40, 40}, colourB{30, 60, 220}, inverted{225, 195, 35};
  const std::string a = files.file("a.bmp"), b = files.file("b.bmp");
  WriteSolid(a, 120, 90, colourA);
  WriteSolid(b, 100, 70, colourB);
  Clickable();
  const pid_t watcher = Start(a);
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(watcher, colourA) >= 120 * 90; }));
  Click(watcher, "N38");  // automatic reading on
  const pid_t other = Start(b);
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(other, colourB) >= 100 * 70; }));
  Click(other, "Copy1");
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(watcher, colourB) >= 100 * 70; }, 20000));
  // The pasted image inverted in the watcher stays so: the same clipboard bitmap is not pasted again.
  Click(watcher, "I3");
  ASSERT_TRUE(zktest::WaitUntil([&] { return CountColour(watcher, inverted) >= 100 * 70; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // more than two watcher periods
  EXPECT_GE(CountColour(watcher, inverted), 100 * 70);
  EXPECT_EQ(CountColour(watcher, colourB), 0);
}

// Where the pixels of colour c lie in the window's shot: {width, height} of their bounding box.
std::pair<int, int> Extent(pid_t pid, Rgb c) {
  const auto shot = zktest::CaptureWindow(pid);
  if (!shot) return {0, 0};
  int left = shot->width, right = -1, top = shot->height, bottom = -1;
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x)
      if (shot->At(x, y) == c) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
}

TEST_F(ClipboardE2E, KeysActAtOnceWhileTheClipboardsOwnerNeverAnswers) {
  // The arrows rotate; the red half of a wide picture stands upright after each quarter turn.
  zktest::WriteFile(SettingsDir() + "Zelkor.ini",
                    "[Zelkor]\r\nCgOnlyMode=0\r\nChangeButton=3\r\nCurSorMode=5\r\n");
  const Rgb red{220, 30, 30}, blue{30, 30, 220};
  const std::string image = files.file("halves.bmp");
  zktest::WriteBmp24(image, 160, 40, [&](int x, int) { return x < 80 ? red : blue; });
  const pid_t viewer = Start(image);
  ASSERT_TRUE(zktest::WaitUntil([&] { return Extent(viewer, red) == std::pair{80, 40}; }));
  zktest::SilentClipboardOwner owner;
  ASSERT_TRUE(owner.Owns());
  // Several clipboard watch periods with the silent owner.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (int turn = 1; turn <= 4; ++turn) {
    Type(viewer, {{XK_Right}});
    const auto expected = turn % 2 ? std::pair{40, 80} : std::pair{80, 40};
    EXPECT_TRUE(zktest::WaitUntil([&] { return Extent(viewer, red) == expected; }, 2000)) << "turn " << turn;
  }
  EXPECT_TRUE(owner.Owns());
}

TEST_F(ClipboardE2E, TheClipboardsTextReachesTheTextFileAndAnOwnerThatNeverAnswersLeavesIt) {
  const std::string image = files.file("a.bmp");
  WriteSolid(image, 60, 40, {10, 200, 30});
  const pid_t viewer = Start(image);
  const std::string textFile = SettingsDir() + "PX/ZelkorTempClipText.txt";
  {
    zktest::TextClipboardOwner owner("a prompt, 日本語");
    ASSERT_TRUE(owner.Owns());
    std::string text;
    EXPECT_TRUE(zktest::WaitUntil(
        [&] {
          owner.Serve();
          return ReadWholeFile(textFile, text, 1000) && text == "a prompt, 日本語\r\n";
        },
        10000))
        << text;
  }
  zktest::SilentClipboardOwner silent;
  ASSERT_TRUE(silent.Owns());
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  std::string text;
  EXPECT_TRUE(ReadWholeFile(textFile, text, 1000));
  EXPECT_EQ(text, "a prompt, 日本語\r\n");
  EXPECT_TRUE(zktest::HasViewerWindow(viewer));
}

TEST_F(ClipboardE2E, ACopiedPictureIsServedAsPngToARequestThatComesWhileItIsEncoded) {
  const std::string image = files.file("big.bmp");
  zktest::WriteBmp24(image, 3000, 2000, [](int x, int y) { return Rgb{x & 255, y & 255, (x ^ y) & 255}; });
  Clickable();
  const pid_t viewer = Start(image);
  // The click is taken in the event loop, so after the picture is loaded.
  Click(viewer, "Copy1");
  const Atom clip = XInternAtom(d, "CLIPBOARD", False);
  ASSERT_TRUE(zktest::WaitUntil([&] { return XGetSelectionOwner(d, clip) != None; }));
  // Asked at once: the answer comes as the PNG is made, the window does not wait for it.
  const std::string png = ClipboardInPieces("image/png");
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(u32(16), 3000u);
  EXPECT_EQ(u32(20), 2000u);
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST_F(ClipboardE2E, ABitmapAskedForRightAfterACopyIsSentOnceItIsMade) {
  const std::string image = files.file("big.bmp");
  zktest::WriteBmp24(image, 3000, 2000, [](int x, int y) { return Rgb{x & 255, y & 255, 40}; });
  Clickable();
  const pid_t viewer = Start(image);
  Click(viewer, "Copy1");
  const Atom clip = XInternAtom(d, "CLIPBOARD", False);
  ASSERT_TRUE(zktest::WaitUntil([&] { return XGetSelectionOwner(d, clip) != None; }));
  const std::string bmp = ClipboardInPieces("image/bmp");
  ASSERT_EQ(bmp.size(), 54u + 9000u * 2000u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The top row's last pixel, as the file stores it last.
  const std::string last = bmp.substr(bmp.size() - 3);
  EXPECT_EQ(last, std::string({char(40), char(0), char(2999 & 255)}));
}

TEST_F(ClipboardE2E, APngTooBigForOneRequestIsServedInPieces) {
  const std::string image = files.file("noise.bmp");
  unsigned state = 12345;
  auto noise = [&] { return int((state = state * 1103515245u + 12345u) >> 24); };
  zktest::WriteBmp24(image, 3000, 2000, [&](int, int) { return Rgb{noise(), noise(), noise()}; });
  Clickable();
  const pid_t viewer = Start(image);
  Click(viewer, "Copy1");
  const Atom clip = XInternAtom(d, "CLIPBOARD", False);
  ASSERT_TRUE(zktest::WaitUntil([&] { return XGetSelectionOwner(d, clip) != None; }));
  const std::string png = ClipboardInPieces("image/png");
  // Noise hardly compresses: more than the 16 MB one request carries.
  ASSERT_GT(png.size(), 16u << 20);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  EXPECT_TRUE(zktest::HasViewerWindow(viewer));
}

// Ctrl+C on a big picture holds nothing up: an arrow pressed right after it starts its rotation at once
// (the rotation's caption shows), and once the picture is turned the clipboard still gives it as it was.
TEST_F(ClipboardE2E, AKeyRightAfterCopyingABigPictureActsAtOnceAndTheCopyKeepsThePictureAsItWas) {
  zktest::WriteFile(SettingsDir() + "Zelkor.ini",
                    "[Zelkor]\r\nCgOnlyMode=0\r\nChangeButton=3\r\nCurSorMode=5\r\n");
  const int w = 8000, h = 6000;
  auto pixel = [](int x, int y) { return Rgb{x & 255, y & 255, (x / 256 + 7 * (y / 256)) & 255}; };
  const std::string image = files.file("big.bmp");
  zktest::WriteBmp24(image, w, h, pixel);
  const pid_t viewer = Start(image);
  // Shown and settled: two looks agree.
  std::optional<zktest::Screenshot> before;
  ASSERT_TRUE(zktest::WaitUntil([&] {
    std::optional<zktest::Screenshot> now = zktest::CaptureWindow(viewer);
    const bool settled = now && before && now->pixels == before->pixels;
    before = std::move(now);
    return settled;
  }));
  Type(viewer, {});
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L), c = XKeysymToKeycode(d, XK_c),
                right = XKeysymToKeycode(d, XK_Right);
  auto copyThen = [&](KeyCode next) {
    const std::pair<KeyCode, Bool> keys[] = {{control, True},  {c, True},    {c, False},
                                             {control, False}, {next, True}, {next, False}};
    for (auto [key, down] : keys) XTestFakeKeyEvent(d, key, down, 0);
    XSync(d, False);
  };
  copyThen(right);
  const auto pressed = std::chrono::steady_clock::now();
  const std::string turning = "90度回転中・・";
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, turning).empty(); }, 60000));
  const auto acted =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
  // Generous: it acted after some 950 ms while the copy wrote the clipboard's block in the event loop.
  EXPECT_LT(acted.count(), 500) << "the key pressed after Ctrl+C acted after " << acted.count() << " ms";
  ASSERT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(viewer, turning).empty(); }, 120000));

  const std::string bmp = ClipboardInPieces("image/bmp");
  ASSERT_GE(bmp.size(), 54u);
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
           uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  ASSERT_EQ(le32(18), uint32_t(w));
  ASSERT_EQ(le32(22), uint32_t(h));
  const size_t offset = le32(10), stride = (size_t(w) * 3 + 3) & ~size_t(3);
  ASSERT_EQ(bmp.size(), offset + stride * size_t(h));
  int wrong = 0;
  for (int y = 0; y < h; y += 97)
    for (int x = 0; x < w; x += 89) {
      const char* p = bmp.data() + offset + size_t(h - 1 - y) * stride + size_t(x) * 3;
      wrong += Rgb{uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0])} != pixel(x, y);
    }
  EXPECT_EQ(wrong, 0);

  // Closed right after another copy, while its block is still made: the viewer ends.
  Type(viewer, {});
  copyThen(XKeysymToKeycode(d, XK_Escape));
  EXPECT_TRUE(zktest::WaitUntil([&] { return ::kill(viewer, 0) != 0; }, 30000));
}

}  // namespace
