// Slideshow frames over 24-megapixel JPEGs at the shortest interval the menu sets (1 s): the viewer's
// own timer and frame composer on the event loop, no window shown, the time each frame is shown taken as
// the moment its composition ends. Prints the intervals between frames on the random layout and on 1x1,
// 2x2 and 3x4, with the next frame's pictures prepared ahead ("ahead") and without ("plain", every
// picture decoded when its frame is due); the aim is the set interval +- 50 ms. There is no peer that
// composes tiles. The first frame of a start has nothing prepared.
// Usage: bench_slideshow_frames [frames per layout, default 8] [ahead|plain|both, default both]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr int kIntervalMs = 1000;

// Runs the show on the event loop until `frames` frames were shown; the times they were shown, in ms.
std::vector<double> ShowTimes(TForm1& form, int frames, std::vector<double>& composed) {
  std::function<void(TObject*)> tick = form.Timer2()->OnTimer;
  form.Timer2()->OnTimer = [&](TObject* sender) {
    const auto t0 = std::chrono::steady_clock::now();
    const UInt64 before = Form1->Slideshow().State.Frame;
    tick(sender);
    if (Form1->Slideshow().State.Frame != before)
      composed.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  TSlideshowState& s = Form1->Slideshow().State;
  std::vector<double> at;
  UInt64 seen = s.Frame;
  const auto t0 = std::chrono::steady_clock::now();
  while (static_cast<int>(at.size()) < frames) {
    Application()->ProcessMessages();
    if (s.Frame != seen) {
      seen = s.Frame;
      at.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    } else {
      ::usleep(200);
    }
  }
  form.Timer2()->SetEnabled(false);
  form.Timer2()->OnTimer = tick;
  return at;
}
}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 8;
  const std::string modes = argc > 2 ? argv[2] : "both";
  zkbench::PrintMachine("12 JPEGs of 6000 x 4000, interval " + std::to_string(kIntervalMs) + " ms, " +
                        std::to_string(frames) + " frames per layout");
  const std::string dir = zkbench::PrivateViewerHome("slideframes");
  if (dir.empty()) return 1;
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  {
    auto picture = zkbench::PhotoBitmap(6000, 4000, zkbench::PhotoOrder::AcrossDownTexture);
    TJPEGImage j;
    j.Assign(picture.get());
    for (int i = 0; i < 12; ++i) j.SaveToFile(dir + "/p" + std::to_string(100 + i) + ".jpg");
  }
  // A picture changed within the last two seconds is compared byte by byte before its prepared tile is
  // shown; the pictures of a folder are older than that.
  ::sleep(3);
  TForm1 form({dir + "/p100.jpg"});
  Form1 = &form;
  Application()->MainForm = &form;
  form.FormCreate();
  SetMessageBoxHook([](const TMessageBoxCall&) { return IDOK; });
  form.Timer3()->SetEnabled(false);
  WriteIniInteger(zk::kSection, "SlideShowTime", kIntervalMs / 1000);
  for (const bool ahead : {false, true}) {
    if (modes != "both" && (modes == "ahead") != ahead) continue;
    form.SlideDecodeAhead = ahead;
    for (const auto& [label, layout] :
         std::vector<std::pair<const char*, Integer>>{{"random", 0}, {"1x1", 1}, {"2x2", 4}, {"3x4", 8}}) {
      form.SlideRandomSeed = 20;
      Form1->Slideshow().Running = false;
      Form1->Slideshow().State.StartLayout = layout;
      form.S1Click(nullptr);
      const size_t taken = Form1->Slideshow().Ahead.Taken();
      std::vector<double> composed;
      const std::vector<double> at = ShowTimes(form, frames + 1, composed);
      Form1->Slideshow().Ahead.Drop();
      std::vector<double> gaps;
      double worst = 0;
      for (size_t i = 1; i < at.size(); ++i) {
        gaps.push_back(at[i] - at[i - 1]);
        worst = std::max(worst, std::fabs(gaps.back() - kIntervalMs));
      }
      std::sort(gaps.begin(), gaps.end());
      std::printf("%-5s %-6s each frame composed in (ms):", ahead ? "ahead" : "plain", label);
      for (double c : composed) std::printf(" %.0f", c);
      std::printf("\n");
      std::printf(
          "%-5s %-6s frames apart: median %7.1f ms, min %7.1f, max %7.1f; worst off the interval %6.1f ms "
          "(aim <= 50: %s); %zu of %zu tiles prepared\n",
          ahead ? "ahead" : "plain", label, gaps[gaps.size() / 2], gaps.front(), gaps.back(), worst,
          worst <= 50 ? "met" : "NOT met", Form1->Slideshow().Ahead.Taken() - taken,
          Form1->Slideshow().State.HistoryPaths.size());
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(dir);
  std::_Exit(0);
}
