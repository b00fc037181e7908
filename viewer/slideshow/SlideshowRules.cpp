/*
 * Turns slideshow settings and a stream of random numbers into concrete frames: which grid, which
 * images, where each one lands and how it is labelled. PlanNextSlideFrame shows the path: a layout
 * of 0 is settled by DrawSlideLayout, then the picker is asked for one image per tile of that
 * grid. Both draws advance the same generator, so their order decides the outcome.
 */
#include "viewer/slideshow/SlideshowRules.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/core/DateTime.h"

Integer TSlideRandom::operator()(Integer n) {
  // One candidate needs no draw, so the generator does not advance here; this also keeps the
  // distribution's upper bound from falling below 0.
  if (n <= 1) return 0;
  return std::uniform_int_distribution<Integer>(0, n - 1)(gen_);
}

TSlideRandom ClockSeededSlideRandom() {
  return TSlideRandom(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

TSlideGrid SlideGrid(Integer layout) {
  static const TSlideGrid kGrids[kSlideLayoutCount] = {
      {1, 1, "1x1"}, {2, 1, "2x1"}, {3, 1, "3x1"}, {2, 2, "2x2"},
      {3, 2, "3x2"}, {4, 2, "4x2"}, {3, 3, "3x3"}, {4, 3, "3x4"},  // 4 columns by 3 rows under "3x4"
  };
  if (layout < 1 || layout > kSlideLayoutCount) return kGrids[0];
  return kGrids[layout - 1];
}

Integer ClampSlideLayout(Integer value) {
  // The unsigned comparison also catches negatives: -1 wraps to a huge value and becomes 0, while
  // 8 is kept.
  return static_cast<std::uint32_t>(value) > static_cast<std::uint32_t>(kSlideLayoutCount) ? 0 : value;
}

TSlideRect SlideTileRect(Integer canvasWidth, Integer canvasHeight, Integer layout, Integer index) {
  const TSlideGrid g = SlideGrid(layout);
  TSlideRect r;
  r.Width = canvasWidth / g.Columns;
  r.Height = canvasHeight / g.Rows;
  // In the 3x2 grid, index 3 gives column 3 / 2 = 1 and row 3 % 2 = 1.
  r.Left = (index / g.Rows) * r.Width;
  r.Top = (index % g.Rows) * r.Height;
  return r;
}

TSlideRect PlaceSlideImage(Integer imageWidth, Integer imageHeight, Integer tileWidth, Integer tileHeight) {
  TSlideRect r;
  r.Height = tileHeight;
  // The product is formed in 64 bits. A 4000x3000 image in a 640x600 tile becomes 800 wide, and
  // Left is 320 - 400 = -80.
  r.Width = imageHeight > 0 ? static_cast<Integer>(Int64{imageWidth} * tileHeight / imageHeight) : 0;
  r.Left = tileWidth / 2 - r.Width / 2;
  r.Top = tileHeight / 2 - r.Height / 2;
  return r;
}

Integer SlideJpegScaleDenominator(Integer imageWidth, Integer imageHeight, Integer placedWidth,
                                  Integer placedHeight) {
  // For 4000x3000 placed at 800x600, 8 yields only 500 columns, while 4 yields 1000x750 and is
  // taken.
  for (Integer d : {8, 4, 2})
    if ((Int64{imageWidth} + d - 1) / d >= placedWidth && (Int64{imageHeight} + d - 1) / d >= placedHeight)
      return d;
  return 1;
}

bool NormaliseSlideLayoutFlags(TSlideLayoutFlags& flags) {
  bool any = false;
  for (Integer& f : flags) {
    if (f == -1 || f == -2) f = 1;
    any = any || f == 1;
  }
  // Flags of 2 alone do not count, so a finished set of layouts starts afresh.
  if (any) return false;
  flags.fill(1);
  return true;
}

Integer DrawSlideLayout(TSlideLayoutFlags& flags, TSlideRandom& random) {
  // Without a flag of 1 or 2 the draw could never end: treat every layout as enabled.
  bool drawable = false;
  for (Integer f : flags) drawable = drawable || f == 1 || f == 2;
  if (!drawable) flags.fill(1);
  for (;;) {
    const Integer k = random(kSlideLayoutCount) + 1;
    Integer taken = 0;
    if (flags[k - 1] == 1) {
      taken = k;
      flags[k - 1] = 2;
    }
    bool open = false;
    for (Integer f : flags) open = open || f == 1;
    // Once no 1 is left, every 2 reopens, including the layout just taken, so it may come twice
    // running. Flags holding only 2s reopen on the first pass, and a later one draws.
    if (!open)
      for (Integer& f : flags)
        if (f == 2) f = 1;
    if (taken) return taken;
  }
}

std::string SlideLogLine(TDateTime when, const char* label) {
  const TDateParts p = DecodeDateTime(when);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04u年%02u月%02u日 / %02u時%02u分%02u秒 表示 (%s) ", unsigned{p.Year},
                unsigned{p.Month}, unsigned{p.Day}, unsigned{p.Hour}, unsigned{p.Minute}, unsigned{p.Second},
                label);
  return buf;
}

std::string SlideImageNumberText(Int64 imageCount, Integer layout, Integer tiles) {
  std::string s = std::to_string(imageCount + 1);
  if (layout != 1) s += ".." + std::to_string(imageCount + tiles);
  return s;
}

Int64 CycleCounterAfterFrame(UInt64 frameCounterBefore, Int64 atStart, Int64 now) {
  // The first frame keeps 1 even if it used up the list. Later frames advance by at most one: from
  // 3 to 5 gives 4.
  if (frameCounterBefore == 0 && atStart == 1) return 1;
  return now != atStart ? atStart + 1 : now;
}

void TSlidePicker::CopyFrom(const TSlidePicker& other) {
  ownAll_ = *other.all_;
  ownRemaining_ = *other.remaining_;
  all_ = &ownAll_;
  remaining_ = &ownRemaining_;
  cycleMessage_ = other.cycleMessage_;
  cycle_ = other.cycle_;
  ImageCount = other.ImageCount;
  MessagePending = other.MessagePending;
}

// Writes through the pointers, so bound lists are replaced too.
void TSlidePicker::Reset(std::vector<std::string> all, bool cycleMessage) {
  *all_ = std::move(all);
  *remaining_ = *all_;
  cycleMessage_ = cycleMessage;
  cycle_ = 1;
  ImageCount = 0;
  MessagePending = false;
}

std::optional<std::string> TSlidePicker::Next(TSlideRandom& random) {
  std::vector<std::string>& remaining = *remaining_;
  if (remaining.empty()) return std::nullopt;
  const Integer n = static_cast<Integer>(remaining.size());
  Integer i = random(n);
  if (i < 0 || i >= n) i = 0;
  std::string path = std::move(remaining[static_cast<size_t>(i)]);
  remaining.erase(remaining.begin() + i);
  // Refilling with the last image lets one frame run on into the next cycle.
  if (remaining.empty()) {
    if (cycleMessage_) MessagePending = true;
    ++cycle_;
    remaining = *all_;
    ImageCount = 0;
  }
  return path;
}

TSlideFramePlan PlanNextSlideFrame(Integer layout, TSlideLayoutFlags flags, const TSlidePicker& picker,
                                   TSlideRandom random) {
  TSlideFramePlan plan;
  plan.Layout = layout == 0 ? DrawSlideLayout(flags, random) : layout;
  TSlidePicker copy;
  copy.CopyFrom(picker);
  for (Integer i = 0; i < SlideGrid(plan.Layout).Tiles(); ++i) {
    std::optional<std::string> next = copy.Next(random);
    // Three images on a 2x2 grid still give four paths, the fourth from the refilled list.
    if (!next) break;
    plan.Paths.push_back(std::move(*next));
  }
  return plan;
}
