#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "common/BitmapHelpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"

namespace {
using namespace loadtest;

struct Slideshow : ViewerFixture {
  std::string dir;
  TForm1& Start(const std::vector<std::string>& names) {
    TForm1& f = Create({});
    dir = files.path() + "/";
    Byte seed = 10;
    for (const std::string& n : names) {
      if (n.find("bad") == 0)
        zktest::WriteFile(dir + n, "not an image at all");
      else
        WriteBmp(dir + n, 40, 20, seed += 40);
    }
    f.SlideRandomSeed = 1234;
    if (names.front().find("bad") != 0) {
      EXPECT_TRUE(f.OpenImage(dir + names.front()));
    }
    Form1->Chrome().WelcomeShown =
        false;  // a slideshow starts from a shown image, never from the welcome screen
    Form1->Document().CurrentName = dir + names.front();
    f.ResetViewAfterLoad();
    f.RefreshFolderList();
    boxes.clear();
    return f;
  }
  // One frame now, without the timer.
  void Frame(TForm1& f) {
    f.Timer2()->SetEnabled(false);
    f.Timer2Timer(nullptr);
  }
};

TEST_F(Slideshow, FiveImagesInTwoByTwoShowEachOncePerCycle) {
  TForm1& f = Start({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
  for (Integer i = 1; i <= 8; ++i)
    WriteIniInteger(zk::kSection, "SlideShowRandom" + std::to_string(i) + "a", 0);
  WriteIniInteger(zk::kSection, "SlideShowTime", 0);
  WriteIniInteger(zk::kSection, "SlideShow1lapMessage", 1);
  f.N2x22Click(nullptr);
  TSlideshowState& s = Form1->Slideshow().State;
  ASSERT_TRUE(Form1->Slideshow().Running);
  EXPECT_EQ(s.Layout, 4);
  EXPECT_EQ(s.IntervalMs, 7000);  // 0 seconds reads as 7
  for (Integer i = 1; i <= 8; ++i)
    EXPECT_EQ(ReadIniInteger(zk::kSection, "SlideShowRandom" + std::to_string(i) + "a", -9), 1) << i;
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 1920);
  EXPECT_EQ(Form1->Document().WorkBitmap->Height(), 1080);

  for (int frame = 0; frame < 5; ++frame) Frame(f);
  ASSERT_EQ(s.HistoryPaths.size(), 20u);
  for (size_t cycle = 0; cycle < 4; ++cycle) {
    std::vector<std::string> one(s.HistoryPaths.begin() + 5 * cycle, s.HistoryPaths.begin() + 5 * cycle + 5);
    std::sort(one.begin(), one.end());
    EXPECT_EQ(one, (std::vector<std::string>{dir + "a.bmp", dir + "b.bmp", dir + "c.bmp", dir + "d.bmp",
                                             dir + "e.bmp"}));
  }
  EXPECT_EQ(s.HistoryLayouts, std::vector<Integer>(20, 4));
  EXPECT_EQ(s.HistoryFrames[4], 1u);
  EXPECT_EQ(s.Frame, 5u);
  ASSERT_EQ(s.Log.size(), 5u);
  EXPECT_NE(s.Log[0].find(" 表示 (2x2) "), std::string::npos);
  // Four cycles completed, each announced once after its frame.
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](auto& b) { return b.Text == "表示１周しました。"; }),
            4);

  // Every tile holds a 40 x 20 image scaled to 540 high: 1080 wide, cut to the 960 tile.
  TBitmap& canvas = *Form1->Document().WorkBitmap;
  for (auto [x, y] : {std::pair{0, 0}, {959, 539}, {960, 540}, {1919, 1079}})
    EXPECT_NE(canvas.Canvas().GetPixel(x, y), clBlack) << x << "," << y;
}

TEST_F(Slideshow, AnUnreadableFileGivesABlackTileWithItsMessageAndNoHistory) {
  TForm1& f = Start({"bad.gif"});
  Form1->Slideshow().State.StartLayout = 1;
  f.S1Click(nullptr);  // the menu item stays disabled without an image shown
  TSlideshowState& s = Form1->Slideshow().State;
  Frame(f);
  Frame(f);
  EXPECT_TRUE(s.HistoryPaths.empty());
  EXPECT_EQ(s.Log.size(), 2u);
  TBitmap& canvas = *Form1->Document().WorkBitmap;
  // The message written at (10, 50) of the 1920 x 1080 tile in white, the rest black.
  Integer white = 0;
  for (Integer y = 45; y < 90; ++y)
    for (Integer x = 10; x < 300; ++x) white += canvas.Canvas().GetPixel(x, y) == clWhite;
  EXPECT_GT(white, 50);
  EXPECT_EQ(canvas.Canvas().GetPixel(1000, 800), clBlack);
}

TEST_F(Slideshow, AReducedJpegDecodeIsPlacedByThePicturesOwnSize) {
  TForm1& f = Start({"a.bmp"});
  TBitmap grey(401, 1601, pf24bit);
  for (Integer y = 0; y < grey.Height(); ++y) std::fill_n(grey.ScanLine(y), 401 * 3, Byte{128});
  WriteBytes(dir + "p.jpg", EncodeJpegBgr(grey, 90));
  ASSERT_TRUE(DeleteFile(dir + "a.bmp"));
  Form1->Slideshow().State.StartLayout = 8;
  f.S1Click(nullptr);
  Frame(f);
  // 3 x 4 tiles of 480 x 360; 401 x 1601 is 90 wide at 360 high (decoded at a quarter, 101 x 401).
  TBitmap& canvas = *Form1->Document().WorkBitmap;
  ASSERT_EQ(Form1->Slideshow().State.HistoryPaths.size(), 12u);
  for (auto [x, grey] : {std::pair{194, false}, {195, true}, {284, true}, {285, false}})
    EXPECT_EQ(canvas.Canvas().GetPixel(x, 180) != clBlack, grey) << x;
}

TEST_F(Slideshow, ControlsSetIntervalPauseAndLayout) {
  TForm1& f = Start({"a.bmp", "b.bmp"});
  f.N50Click(nullptr);
  TSlideshowState& s = Form1->Slideshow().State;
  EXPECT_EQ(s.Layout, 0);
  f.N110Click(nullptr);
  EXPECT_EQ(s.IntervalMs, 6000);
  f.N42Click(nullptr);
  for (int i = 0; i < 5; ++i) f.N110Click(nullptr);
  EXPECT_EQ(s.IntervalMs, 1000);  // never below a second
  f.N111Click(nullptr);
  EXPECT_EQ(s.IntervalMs, 2000);
  f.N48Click(nullptr);
  EXPECT_TRUE(s.AlwaysStop);
  EXPECT_EQ(s.TimerState, 9);
  f.Timer2Timer(nullptr);  // a paused tick stops the timer and shows nothing
  EXPECT_FALSE(f.Timer2()->Enabled());
  EXPECT_EQ(s.Frame, 0u);
  f.N201Click(nullptr);
  EXPECT_FALSE(s.AlwaysStop);
  EXPECT_EQ(s.TimerState, 0);
  EXPECT_EQ(s.IntervalMs, 20000);
  f.N3x41Click(nullptr);
  Frame(f);
  EXPECT_EQ(s.HistoryPaths.size(), 12u);  // 4 x 3 tiles from a list of two
  EXPECT_NE(s.Log.back().find("(3x4)"), std::string::npos);
}

TEST_F(Slideshow, PanelsAndMenuFollowTheShow) {
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i) names.push_back("p" + std::to_string(100 + i) + ".bmp");
  TForm1& f = Start(names);
  WriteIniInteger(zk::kSection, "SlideShowTime", 5);
  TViewerControls& c = f.Controls();
  // The compact set's file hints are what a start finds.
  f.LayoutButtonPanels(Form1->Document().CurrentName);
  f.N2x22Click(nullptr);
  TSlideshowState& s = Form1->Slideshow().State;
  ASSERT_TRUE(Form1->Slideshow().Running);
  EXPECT_EQ(c.B1[2]->Hint(), "一時停止");
  EXPECT_EQ(c.B1[3]->Hint(), "1秒短く (現在5秒)");
  EXPECT_EQ(c.B3[3]->Hint(), "1秒長く (現在5秒)");
  EXPECT_EQ(c.Base21->Hint(), "");
  Frame(f);
  // The count is the folder's, not the list's after the first picture left it.
  f.BuildViewerMenu();
  EXPECT_EQ(f.PopupMenu(3)->Items()->Find("N25")->Caption(), "[" + files.path() + "] (1..4/32 1R)");
  // Paused, a layout from the menu waits for the show to resume.
  s.TimerState = 9;
  f.Timer2()->SetEnabled(false);
  f.N3x41Click(nullptr);
  EXPECT_EQ(s.Layout, 8);
  EXPECT_EQ(s.TimerState, 9);
  EXPECT_FALSE(f.Timer2()->Enabled());
}

// A bitmap file of one colour.
void WriteSolidBmp(const std::string& path, Integer w, Integer h, TColor colour) {
  TBitmap b(w, h, pf24bit);
  FillRectWithColor(&b, 0, 0, w - 1, h - 1, colour);
  b.SaveToFile(path);
}

size_t CanvasDigest() {
  const TBitmap& c = *Form1->Document().WorkBitmap;
  size_t h = 0;
  for (Integer y = 0; y < c.Height(); ++y)
    h = h * 31 + std::hash<std::string_view>{}(
                     std::string_view(reinterpret_cast<const char*>(c.ScanLine(y)), size_t(c.Width()) * 3));
  return h;
}

// What a seeded show puts on screen and on record, frame by frame.
struct ShowRecord {
  std::vector<size_t> canvases;
  std::vector<std::string> numbers, boxes;
  std::vector<std::string> paths, log;
  std::vector<Integer> layouts;
  std::vector<UInt64> frames;
};

TEST_F(Slideshow, PreparingTheNextFrameAheadChangesNothingTheShowDraws) {
  TForm1& f = Start({"a.bmp", "b.bmp", "c.bmp"});
  WriteJpeg(dir + "d.jpg", 600, 450, 30);  // reduced for every tile
  WriteJpeg(dir + "e.jpg", 300, 900, 90);
  WriteBytes(dir + "f.gif", {});  // decoded by the frame itself: unreadable
  zktest::WriteFile(dir + "g.png", PngBytes(7, 5));
  zktest::WriteFile(dir + "h.gif", GifBytes(1));
  WriteIniInteger(zk::kSection, "SlideShow1lapMessage", 1);
  for (Integer i : {1, 3, 4, 5, 6})
    WriteIniInteger(zk::kSection, "SlideShowRandom" + std::to_string(i) + "a", 0);
  auto run = [&](Integer layout, bool ahead) {
    Form1->Slideshow().Running = false;
    Form1->Document().CurrentName = dir + "a.bmp";
    f.SlideDecodeAhead = ahead;
    f.Clock = [n = 0]() mutable { return EncodeDateTime(2026, 12, 18, 1, 2, 3, 0) + n++ / 86400.0; };
    Form1->Slideshow().State.StartLayout = layout;
    f.S1Click(nullptr);
    Form1->Document().WorkBitmap->SetSize(640, 360);  // a small monitor keeps the case quick
    boxes.clear();
    ShowRecord r;
    for (int frame = 0; frame < 8; ++frame) {
      Frame(f);
      Form1->Slideshow().Ahead.WaitIdle();
      r.canvases.push_back(CanvasDigest());
      r.numbers.push_back(Form1->Slideshow().State.ImageNumberText);
      for (const TMessageBoxCall& b : boxes) r.boxes.push_back(std::to_string(frame) + b.Text);
      boxes.clear();
    }
    const TSlideshowState& s = Form1->Slideshow().State;
    r.paths = s.HistoryPaths;
    r.log = s.Log;
    r.layouts = s.HistoryLayouts;
    r.frames = s.HistoryFrames;
    return r;
  };
  for (Integer layout : {1, 4, 8, 0}) {
    const ShowRecord plain = run(layout, false);
    const size_t takenBefore = Form1->Slideshow().Ahead.Taken();
    const ShowRecord ahead = run(layout, true);
    EXPECT_EQ(ahead.paths, plain.paths) << "layout " << layout;
    EXPECT_EQ(ahead.layouts, plain.layouts) << "layout " << layout;
    EXPECT_EQ(ahead.frames, plain.frames) << "layout " << layout;
    EXPECT_EQ(ahead.log, plain.log) << "layout " << layout;
    EXPECT_EQ(ahead.numbers, plain.numbers) << "layout " << layout;
    EXPECT_EQ(ahead.boxes, plain.boxes) << "layout " << layout;
    EXPECT_EQ(ahead.canvases, plain.canvases) << "layout " << layout;
    EXPECT_EQ(plain.paths.size(), plain.layouts.size());
    EXPECT_FALSE(plain.boxes.empty()) << "layout " << layout;  // a cycle completes and is announced
    // The frames after the first took their pictures as prepared (the GIFs aside).
    EXPECT_GE(Form1->Slideshow().Ahead.Taken() - takenBefore, 4u) << "layout " << layout;
  }
}

TEST_F(Slideshow, APreparedPictureIsNeverShownOnceItsFileChanged) {
  // The second frame of a 1x1 show over one red picture, changed after the first frame prepared it.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    TColor centre;
    size_t history, taken;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, clRed, 2, 1},
      {"rewritten in place", [](const std::string& p) { WriteSolidBmp(p, 40, 20, clBlue); }, clBlue, 2, 0},
      {"replaced by a rename",
       [](const std::string& p) {
         WriteSolidBmp(p + ".new", 40, 20, clBlue);
         ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       clBlue, 2, 0},
      {"deleted", [](const std::string& p) { ASSERT_TRUE(DeleteFile(p)); }, clBlack, 1, 0},
  };
  TForm1& f = Start({"a.bmp"});
  const std::string p = dir + "a.bmp";
  for (const Case& c : cases) {
    WriteSolidBmp(p, 40, 20, clRed);
    Form1->Slideshow().Running = false;
    Form1->Document().CurrentName = p;
    Form1->Slideshow().State.StartLayout = 1;
    f.S1Click(nullptr);
    Form1->Document().WorkBitmap->SetSize(64, 36);
    Frame(f);
    Form1->Slideshow().Ahead.WaitIdle();
    const size_t taken = Form1->Slideshow().Ahead.Taken();
    c.change(p);
    Frame(f);
    EXPECT_EQ(Form1->Document().WorkBitmap->Canvas().GetPixel(32, 18), c.centre) << c.name;
    EXPECT_EQ(Form1->Slideshow().State.HistoryPaths.size(), c.history) << c.name;
    EXPECT_EQ(Form1->Slideshow().Ahead.Taken() - taken, c.taken) << c.name;
  }
}

}  // namespace
