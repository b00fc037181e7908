#pragma once
// The slideshow's arithmetic and its pick of images and layouts, free of windows and files: the tile
// grid of each layout, where a scaled image sits in its tile, the random layout draw, the log line and
// the list that hands out every image once per cycle.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"

// Uniform integers in 0 .. n - 1 from a generator held by value: a copy draws the very numbers the
// original will draw next, so the next frame's images can be known ahead without changing the show.
class TSlideRandom {
 public:
  TSlideRandom() = default;
  explicit TSlideRandom(std::uint32_t seed) : gen_(seed), seeded_(true) {}
  Integer operator()(Integer n);
  explicit operator bool() const { return seeded_; }

 private:
  std::mt19937 gen_;
  bool seeded_ = false;
};
// A generator seeded from the clock.
TSlideRandom ClockSeededSlideRandom();

// Layout 0 draws a layout per frame; 1..8 are fixed grids.
inline constexpr Integer kSlideLayoutCount = 8;
struct TSlideGrid {
  Integer Columns = 1, Rows = 1;
  const char* Label = "1x1";
  Integer Tiles() const { return Columns * Rows; }
};
// The grid of layout 1..8 (any other value gives the 1x1 grid).
TSlideGrid SlideGrid(Integer layout);
// The layout read from a setting: values above 8 (unsigned) become 0.
Integer ClampSlideLayout(Integer value);

struct TSlideRect {
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TSlideRect&) const = default;
};
// Tile i of the layout on a canvas: tiles fill column by column, top to bottom.
TSlideRect SlideTileRect(Integer canvasWidth, Integer canvasHeight, Integer layout, Integer index);
// The image scaled to the tile height and centred in the tile (a wider image loses equal parts).
TSlideRect PlaceSlideImage(Integer imageWidth, Integer imageHeight, Integer tileWidth, Integer tileHeight);

// The largest libjpeg reduction (8, 4, 2, else 1) whose output, ceil(side / d), still covers the placed
// size in both directions, so that the stretch to the tile only reduces.
Integer SlideJpegScaleDenominator(Integer imageWidth, Integer imageHeight, Integer placedWidth,
                                  Integer placedHeight);

// Layout flags: 1 may be drawn, 2 drawn in this cycle of layouts, anything else never drawn.
using TSlideLayoutFlags = std::array<Integer, kSlideLayoutCount>;
// Flags as read: -1 and -2 read as 1; when none is 1, all become 1 (true: they are to be written back).
bool NormaliseSlideLayoutFlags(TSlideLayoutFlags& flags);
// Draws a layout 1..8 among the flags that are 1, each once per cycle of layouts. Needs at least one
// flag of 1 or 2.
Integer DrawSlideLayout(TSlideLayoutFlags& flags, TSlideRandom& random);

// "2026年12月17日 / 09時05分03秒 表示 (2x2) "
std::string SlideLogLine(TDateTime when, const char* label);
// "5" for layout 1, else "5..8": the images of the frame, 1-based within the cycle.
std::string SlideImageNumberText(Int64 imageCount, Integer layout, Integer tiles);
// The cycle counter after a frame that started with atStart and now stands at now.
Int64 CycleCounterAfterFrame(UInt64 frameCounterBefore, Int64 atStart, Int64 now);

// The list of images not yet shown in this cycle, refilled from the full list when it runs empty. The
// lists are its own unless bound to lists kept elsewhere (the form's folder and slideshow lists).
class TSlidePicker {
 public:
  TSlidePicker() = default;
  TSlidePicker(const TSlidePicker&) = delete;
  TSlidePicker& operator=(const TSlidePicker&) = delete;
  void Bind(std::vector<std::string>& remaining, std::vector<std::string>& all) {
    remaining_ = &remaining;
    all_ = &all;
  }
  // This picker's own lists and counters become copies of other's (unbound).
  void CopyFrom(const TSlidePicker& other);
  // The full list and the list of this cycle become `all`; counters start again.
  void Reset(std::vector<std::string> all, bool cycleMessage);
  bool Empty() const { return remaining_->empty(); }
  // Takes a uniformly drawn image out of the list; nullopt when the list is empty.
  std::optional<std::string> Next(TSlideRandom& random);
  const std::vector<std::string>& Remaining() const { return *remaining_; }
  const std::vector<std::string>& All() const { return *all_; }
  Int64 Cycle() const { return cycle_; }
  void SetCycle(Int64 c) { cycle_ = c; }
  // Images shown in the current cycle (reset when the list is refilled); the caller counts them.
  Int64 ImageCount = 0;
  // A completed cycle wants its message shown after the frame.
  bool MessagePending = false;

 private:
  std::vector<std::string> ownAll_, ownRemaining_;
  std::vector<std::string>* all_ = &ownAll_;
  std::vector<std::string>* remaining_ = &ownRemaining_;
  bool cycleMessage_ = false;
  Int64 cycle_ = 1;
};

// The layout and the images of the next frame, drawn on copies of the show's layout flags, list and
// random source: the show's own draw comes out the same as long as none of them changes in between.
struct TSlideFramePlan {
  Integer Layout = 0;
  std::vector<std::string> Paths;
};
TSlideFramePlan PlanNextSlideFrame(Integer layout, TSlideLayoutFlags flags, const TSlidePicker& picker,
                                   TSlideRandom random);

// The slideshow's part of the viewer state, reset by each start.
struct TSlideshowState {
  Integer Layout = 0;        // 0 random, 1..8
  Integer StartLayout = -1;  // chosen by a start item; -1 none
  TSlideLayoutFlags Flags{1, 1, 1, 1, 1, 1, 1, 1};
  Integer IntervalMs = 7000;
  Integer TimerState = 0;  // 0 running; 1 or 9 paused
  bool CycleMessage = false, AlwaysStop = false;
  bool DroppedList = false;  // the list came from a drop: the menu names CurrentName as its folder
  UInt64 Frame = 0;
  std::string ImageNumberText, CountText;
  // Per shown image its path, its frame's layout and counter; one log line per frame.
  std::vector<std::string> HistoryPaths, Log;
  std::vector<Integer> HistoryLayouts;
  std::vector<UInt64> HistoryFrames;
  Integer HistoryIndex() const { return static_cast<Integer>(HistoryPaths.size()) - 1; }
  bool Composing = false;
  // The size of the tile's picture as the file holds it; the tile bitmap may hold a reduced decode.
  Integer TileImageWidth = 0, TileImageHeight = 0;
  TSlidePicker Picker;
  TSlideRandom Random;
};
