// The animation painter with a fake clock: waits, speed, lateness, loops, disposal, Draw's painter
// handling, and images destroyed while they animate.
#include <gtest/gtest.h>

#include "tests/imaging/GIFImage/GifClassTestUtil.h"

using namespace gifclass;

namespace {

// Leaves out gpoLoop, so an animation drawn with it plays one pass and its painter ends by itself,
// even when the image has a loop count.
constexpr TGIFPaintOptions kDirect = gpoAsynchronous | gpoAnimate | gpoDirectDraw;
const std::vector<std::pair<char, TColor>> kKey = {{'k', clBlack}, {'r', clRed},    {'g', clLime},
                                                   {'b', clBlue},  {'y', clYellow}, {'w', clWhite}};

// An unchecked cast, so it may only be used in handlers whose sender is the painter.
Integer FrameOf(TObject* sender) { return static_cast<TGIFPainter*>(sender)->ActiveFrame(); }

std::unique_ptr<TBitmap> WhiteTarget(int w, int h) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  b->Canvas().Brush().Color = clWhite;
  b->Canvas().FillRect(TRect{0, 0, w, h});
  return b;
}

// Frames of a 2 x 2 screen with the given delays.
std::unique_ptr<TGIFImage> Delays(const std::vector<int>& delays) {
  // A frame is left, top, width, height, colour index, disposal and delay. Colours alternate, so
  // neighbouring frames differ: black for even frames, white for odd ones.
  std::vector<FrameSpec> frames;
  for (size_t i = 0; i < delays.size(); ++i)
    frames.push_back({0, 0, 2, 2, static_cast<Byte>(i % 2), 1, delays[i]});
  return Animation(2, 2, {clBlack, clWhite}, frames);
}

}  // namespace

TEST(GifPainter, DelaysBecomeWaitsOfTwelveMillisecondsPerUnit) {
  struct Case {
    Integer speed;
    std::vector<Int64> waits;
  };
  // At speed 100 a unit is 12 ms: delay 0 counts as 10 units (120), delays 1 and 2 are raised to 3
  // units (36), and 2000 gives 24000. Speed 200 halves each wait. Six frames make five waits,
  // because the last frame's delay of 5 is not waited for.
  for (const Case& c : {Case{100, {120, 36, 36, 36, 24000}}, Case{200, {60, 18, 18, 18, 12000}}}) {
    // Declared before the image, so it is destroyed after it and the fake clock outlives the
    // painters.
    FakeClockScope fake;
    auto gif = Delays({0, 1, 2, 3, 2000, 5});
    gif->AnimationSpeed = c.speed;
    gif->DrawOptions = kDirect;
    std::vector<Integer> shown;
    bool ended = false;
    gif->OnFrameShown = [&](TObject* s) { shown.push_back(FrameOf(s)); };
    gif->OnAnimationEnd = [&](TObject*) { ended = true; };
    auto target = WhiteTarget(2, 2);
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    // Draw returns while the painter still has frames to show. The handlers refer to locals
    // declared after gif, which die before it, so the painter must be gone before the scope ends.
    ASSERT_TRUE(PumpUntil([&] { return gif->PainterCount() == 0; }));
    EXPECT_EQ(fake.clock.Waits(), c.waits) << "speed " << c.speed;
    EXPECT_EQ(shown, (std::vector<Integer>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(ended);
  }
}

TEST(GifPainter, SynchronousPainterRunsInDrawAndCapsLongDelays) {
  FakeClockScope fake;
  auto gif = Delays({0, 1, 2, 3, 2000, 5});
  gif->DrawOptions = gpoAnimate;
  std::vector<DWORD> shownAt;
  gif->OnFrameShown = [&](TObject*) { shownAt.push_back(fake.clock.Now()); };
  const DWORD start = fake.clock.Now();
  auto target = WhiteTarget(2, 2);
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  // No pumping comes before this check: the whole animation has run inside Draw.
  EXPECT_EQ(gif->PainterCount(), 0);
  ASSERT_EQ(shownAt.size(), 6u);
  std::vector<DWORD> gaps = {shownAt[0] - start};
  for (size_t i = 1; i < shownAt.size(); ++i) gaps.push_back(shownAt[i] - shownAt[i - 1]);
  // The first frame appears 12 ms after Draw begins. The gaps after it follow the same rule as the
  // asynchronous waits, except that 2000 units, 24000 ms, are cut to 12000.
  EXPECT_EQ(gaps, (std::vector<DWORD>{12, 120, 36, 36, 36, 12000}));
  EXPECT_TRUE(fake.clock.Waits().empty()) << "a synchronous painter sleeps, it does not wait on an event";

  // What stops a synchronous painter reaches Draw's caller.
  gif->DrawOptions = gpoAnimate | gpoDirectDraw;
  gif->OnFrameShown = [](TObject* s) {
    if (FrameOf(s) == 2) throw GIFException("stop here");
  };
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared: it must be
  // the handler's own exception that arrives.
  try {
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    ADD_FAILURE() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "stop here");
  }
  // The painter is removed on the exception path too, not only after a full pass.
  EXPECT_EQ(gif->PainterCount(), 0);
}

TEST(GifPainter, HalfOfALateFrameIsTakenOffTheNextWait) {
  FakeClockScope fake;
  auto gif = Delays({10, 10, 10, 10});
  gif->DrawOptions = kDirect;
  // Drawing each frame takes 40 ms.
  gif->OnFrameShown = [&](TObject*) { fake.clock.Advance(40); };
  auto target = WhiteTarget(2, 2);
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  ASSERT_TRUE(PumpUntil([&] { return gif->PainterCount() == 0; }));
  // Delay 10 is 120 ms. Each frame runs 40 ms late and half of that, 20, comes off, leaving 100.
  // The waits stay equal, so lateness does not add up from frame to frame.
  EXPECT_EQ(fake.clock.Waits(), (std::vector<Int64>{100, 100, 100}));
}

TEST(GifPainter, SpeedZeroHoldsTheFirstFrameUntilStopped) {
  FakeClockScope fake;
  auto gif = Delays({10, 10});
  gif->DrawOptions = kDirect;
  gif->AnimationSpeed = 0;
  std::vector<Integer> shown;
  gif->OnFrameShown = [&](TObject* s) { shown.push_back(FrameOf(s)); };
  auto target = WhiteTarget(2, 2);
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  // This painter never ends by itself, so the pump stops at its first recorded wait instead of at
  // a painter count of 0.
  ASSERT_TRUE(PumpUntil([&] { return !fake.clock.Waits().empty(); }));
  EXPECT_EQ(fake.clock.Waits(), (std::vector<Int64>{-1})) << "an endless wait";
  // Has to break the endless wait and remove the painter before it returns, as the count is
  // checked without pumping again.
  gif->StopPainters();
  EXPECT_EQ(gif->PainterCount(), 0);
  EXPECT_EQ(shown, (std::vector<Integer>{0}));
}

TEST(GifPainter, LoopCountPlaysThatManyPasses) {
  struct Case {
    const char* name;
    int loop;  // -1: no looping extension
    TGIFPaintOptions options;
    std::vector<Integer> shown;
    // One less than the number of passes, since the first pass is not a restart.
    int restarts;
  };
  // Unlike kDirect, the default options let the loop count take effect: count 3 gives three passes
  // here and one pass with kDirect.
  const TGIFPaintOptions defaults = kGIFDefaultDrawOptions | gpoDirectDraw;
  for (const Case& c :
       {Case{"no looping extension", -1, defaults, {0, 1}, 0}, Case{"count 1", 1, defaults, {0, 1}, 0},
        Case{"count 3", 3, defaults, {0, 1, 0, 1, 0, 1}, 2},
        Case{"count 0 synchronous plays once", 0, gpoAnimate | gpoLoop | gpoDirectDraw, {0, 1}, 0},
        Case{"count 3 without gpoLoop", 3, kDirect, {0, 1}, 0}}) {
    FakeClockScope fake;
    auto gif = Delays({0, 0});
    // A negative count adds no extension at all, which is a different case from count 0, and it
    // keeps -1 away from the cast to Word.
    if (c.loop >= 0) AddLoop(*gif, static_cast<Word>(c.loop));
    gif->DrawOptions = c.options;
    std::vector<Integer> shown;
    int restarts = 0;
    // One letter per event in a single string, so the order between different events is checked as
    // well as their number.
    std::string events;
    gif->OnAnimationStart = [&](TObject*) { events += 'S'; };
    gif->OnFrameDue = [&](TObject*) { events += 'D'; };
    gif->OnFrameShown = [&](TObject* s) {
      shown.push_back(FrameOf(s));
      events += 'F';
    };
    gif->OnLoopRestart = [&](TObject*) {
      ++restarts;
      events += 'L';
    };
    gif->OnAnimationEnd = [&](TObject*) { events += 'E'; };
    auto target = WhiteTarget(2, 2);
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    ASSERT_TRUE(PumpUntil([&] { return gif->PainterCount() == 0; })) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(restarts, c.restarts) << c.name;
    // Start, then due and shown for every frame, a loop restart between passes, and the end.
    std::string expected = "S";
    // Frame 0 anywhere but at the start marks a new pass. Count 3 with two frames gives
    // SDFDFLDFDFLDFDFE.
    for (size_t i = 0; i < c.shown.size(); ++i) expected += (i > 0 && c.shown[i] == 0 ? "LDF" : "DF");
    EXPECT_EQ(events, expected + "E") << c.name;
  }

  // Count 0 plays endlessly for an asynchronous painter.
  FakeClockScope fake;
  auto gif = Delays({0, 0});
  AddLoop(*gif, 0);
  gif->DrawOptions = defaults;
  int shown = 0;
  gif->OnFrameShown = [&](TObject*) { ++shown; };
  auto target = WhiteTarget(2, 2);
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  // With two frames per pass, the ninth frame opens the fifth pass, so the animation has clearly
  // gone on past a single one.
  ASSERT_TRUE(PumpUntil([&] { return shown >= 9; }));
  EXPECT_EQ(gif->PainterCount(), 1);
  gif->StopPainters();
  EXPECT_EQ(gif->PainterCount(), 0);
}

TEST(GifPainter, DisposalOnAFourByFourScreen) {
  struct Case {
    const char* name;
    std::vector<FrameSpec> frames;
    TGIFPaintOptions options;
    // One entry per OnFrameShown. A frame that is not drawn still raises the event, so it has an
    // entry that repeats the picture before it.
    std::vector<std::string> pictures;  // after each frame
  };
  // Rows from top to bottom, split by slashes, with the letters of kKey. The green square covers
  // columns and rows 1 and 2.
  const std::string red = "rrrr/rrrr/rrrr/rrrr", square = "rrrr/rggr/rggr/rrrr";
  // A frame's disposal takes effect when the next frame is drawn, so the second picture still
  // shows the green square. In the first case it turns yellow only in the third picture, together
  // with the blue pixel at the top left. In "3 after 2" the blue pixel goes back to red while the
  // yellow stays, so the picture that disposal 3 restores already includes the clearing done by
  // disposal 2.
  const std::vector<Case> cases = {
      {"2 clears to the background colour",
       {{0, 0, 4, 4, 1, 1}, {1, 1, 2, 2, 2, 2}, {0, 0, 1, 1, 3, 1}},
       kDirect,
       {red, square, "brrr/ryyr/ryyr/rrrr"}},
      {"2 gives back what lay under a transparent animation",
       {{0, 0, 4, 4, 1, 1}, {1, 1, 2, 2, 2, 2}, {0, 0, 1, 1, 3, 1}},
       kDirect | gpoTransparent,
       {red, square, "brrr/rwwr/rwwr/rrrr"}},
      {"3 restores the picture from before the frame",
       {{0, 0, 4, 4, 1, 1}, {1, 1, 2, 2, 2, 3}, {3, 3, 1, 1, 3, 1}},
       kDirect,
       {red, square, "rrrr/rrrr/rrrr/rrrb"}},
      {"3 after 2",
       {{0, 0, 4, 4, 1, 1}, {1, 1, 2, 2, 2, 2}, {0, 0, 1, 1, 3, 3}, {3, 3, 1, 1, 0, 1}},
       kDirect,
       {red, square, "brrr/ryyr/ryyr/rrrr", "rrrr/ryyr/ryyr/rrrk"}},
      {"5 is not drawn",
       {{0, 0, 4, 4, 1, 1}, {0, 0, 4, 4, 2, 5}, {0, 0, 1, 1, 3, 2}},
       kDirect,
       {red, red, "brrr/rrrr/rrrr/rrrr"}},
  };
  for (const Case& c : cases) {
    FakeClockScope fake;
    auto gif = Animation(4, 4, {clBlack, clRed, clLime, clBlue}, c.frames);
    gif->DrawOptions = c.options;
    // Yellow is in no frame's palette, so a y in a picture can only come from clearing to the
    // background, just as a w can only be the untouched target.
    gif->DrawBackgroundColor = clYellow;
    auto target = WhiteTarget(4, 4);
    std::vector<std::string> pictures;
    // The target can be read inside the event because gpoDirectDraw puts each frame straight onto
    // it.
    gif->OnFrameShown = [&](TObject*) { pictures.push_back(Picture(*target, kKey)); };
    gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
    ASSERT_TRUE(PumpUntil([&] { return gif->PainterCount() == 0; })) << c.name;
    EXPECT_EQ(pictures, c.pictures) << c.name;
  }
}

TEST(GifPainter, DrawStartsOnePainterPerCanvasAndRectangle) {
  FakeClockScope fake;
  auto target = WhiteTarget(8, 8);

  // One frame: painted at once, no painter.
  auto still = Animation(2, 2, {clBlack, clRed}, {{0, 0, 2, 2, 1}});
  still->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  EXPECT_EQ(still->PainterCount(), 0);
  EXPECT_EQ(target->GetPixelColor(1, 1), clRed);

  // Loops for ever, so the painter cannot run out between the Draw calls and a changed pointer or
  // count can only come from Draw itself.
  auto gif = Animation(2, 2, {clBlack, clRed, clLime}, {{0, 0, 2, 2, 1, 1, 10}, {0, 0, 2, 2, 2, 1, 10}});
  AddLoop(*gif, 0);
  gif->DrawOptions |= gpoDirectDraw;
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  TGIFPainter* first = gif->DrawPainter();
  ASSERT_NE(first, nullptr);
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  // The same canvas and rectangle keep the running painter, so repeated repaints do not start the
  // animation over.
  EXPECT_EQ(gif->DrawPainter(), first);
  EXPECT_EQ(gif->PainterCount(), 1);
  gif->Draw(target->Canvas(), TRect{4, 4, 8, 8});
  EXPECT_EQ(gif->PainterCount(), 1) << "the painter of the old rectangle has ended";
  ASSERT_NE(gif->DrawPainter(), nullptr);
  EXPECT_EQ(gif->DrawPainter()->Rect(), (TRect{4, 4, 8, 8}));
  // (5, 5) lies only in the new rectangle and is white until the replacement painter has drawn
  // there.
  ASSERT_TRUE(PumpUntil([&] { return target->GetPixelColor(5, 5) != clWhite; }));
  gif->StopPainters();
  EXPECT_EQ(gif->PainterCount(), 0);
}

TEST(GifPainter, DrawComposesTheAnimationInTheImagesOwnBitmap) {
  FakeClockScope fake;
  // Has no loop extension, so it plays one pass. The second frame covers only the top left pixel,
  // which shows whether frames are composed or merely replaced.
  auto gif = Animation(2, 2, {clBlack, clRed, clLime}, {{0, 0, 2, 2, 1, 1, 10}, {0, 0, 1, 1, 2, 1, 10}});
  int changes = 0, shown = 0;
  gif->OnChange = [&](TObject*) { ++changes; };
  gif->OnFrameShown = [&](TObject*) { ++shown; };
  auto target = WhiteTarget(4, 4);
  // Drawn stretched: Draw waits for the first frame and copies it out.
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  // Checked without pumping, so the first frame must already be there when Draw returns. Each
  // image pixel fills 2 x 2 target pixels.
  EXPECT_EQ(Picture(*target, kKey), "rrrr/rrrr/rrrr/rrrr");
  EXPECT_EQ(gif->PainterCount(), 1);
  // Both conditions are needed: the second frame has to be shown and the painter has to be gone
  // before the next Draw can count as one after the end.
  ASSERT_TRUE(PumpUntil([&] { return shown == 2 && gif->PainterCount() == 0; }));
  EXPECT_GT(changes, 0) << "every frame drawn into the own bitmap changes the image";
  // Played once, it stays on its last frame, which Draw now copies.
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  // The green pixel becomes the 2 x 2 block at the top left, and the rest is still red from the
  // first frame.
  EXPECT_EQ(Picture(*target, kKey), "ggrr/ggrr/rrrr/rrrr");
  // Drawing a finished animation again does not start it over.
  EXPECT_EQ(gif->PainterCount(), 0);
}

TEST(GifPainter, DestroyingAnImageWhileItAnimates) {
  // With the real clock: the painter is stopped while it waits for its next frame.
  {
    auto gif = Delays({1, 1, 1});
    AddLoop(*gif, 0);
    int shown = 0;
    gif->OnFrameShown = [&](TObject*) { ++shown; };
    auto target = WhiteTarget(2, 2);
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    // After two of three endlessly repeated frames the painter still has more to show, so the
    // reset below hits it in the middle of its run.
    ASSERT_TRUE(PumpUntil([&] { return shown >= 2; }));
    gif.reset();
    // Serves whatever is still queued. A step left behind by the painter would run here, against
    // an image that no longer exists.
    PumpIdle();
  }
  // With a fake clock the painter queues its steps as fast as they are served.
  for (bool direct : {false, true}) {
    FakeClockScope fake;
    auto gif = Delays({0, 0, 0});
    AddLoop(*gif, 0);
    if (direct) gif->DrawOptions |= gpoDirectDraw;
    int shown = 0;
    gif->OnFrameShown = [&](TObject*) { ++shown; };
    auto target = WhiteTarget(2, 2);
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    // Five frames are more than one pass of three, so the painter has already restarted once when
    // the image goes.
    ASSERT_TRUE(PumpUntil([&] { return shown >= 5; }));
    gif.reset();
    PumpIdle();
  }
  // From inside one of its own painter's events.
  for (bool direct : {false, true}) {
    FakeClockScope fake;
    auto gif = Delays({0, 0, 0});
    AddLoop(*gif, 0);
    if (direct) gif->DrawOptions |= gpoDirectDraw;
    int shown = 0;
    gif->OnFrameShown = [&](TObject*) {
      // The fourth frame is frame 0 of the second pass. The image goes while its painter is still
      // inside this event, so after the handler returns the painter may not use the image again.
      if (++shown == 4) gif.reset();
    };
    auto target = WhiteTarget(2, 2);
    gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
    // Tests the pointer and not PainterCount, because there is no image left to ask.
    ASSERT_TRUE(PumpUntil([&] { return !gif; }));
    PumpIdle();
    EXPECT_EQ(shown, 4) << "nothing of the image is touched afterwards";
  }
}

TEST(GifPainter, DrawReturnsWhenTheFirstFrameDrawsNothing) {
  FakeClockScope fake;
  // Disposal 4 is never drawn, nor 3 after it; the animation loops for ever.
  auto gif = Animation(2, 2, {clBlack, clRed}, {{0, 0, 2, 2, 1, 4}, {0, 0, 2, 2, 1, 3}});
  AddLoop(*gif, 0);
  auto target = WhiteTarget(2, 2);
  // Without gpoDirectDraw, Draw waits for the first frame. Neither frame here ever gives a
  // picture, so Draw has to come back without one instead of waiting through endless passes.
  gif->Draw(target->Canvas(), TRect{0, 0, 2, 2});
  EXPECT_EQ(gif->PainterCount(), 1);
  // The target keeps its white: nothing was composed, so nothing may be copied out.
  EXPECT_EQ(Picture(*target, kKey), "ww/ww");
  // The loop count of 0 keeps the painter going, so it is stopped here before the target goes out
  // of scope.
  gif->StopPainters();
}
