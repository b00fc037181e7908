// Slideshow frames over 24-megapixel JPEGs: the viewer's frame composer (Timer2Timer) timed frame by
// frame on the random layout and on 1x1, 2x2 and 3x4, no window shown. A frame shows when its tick's
// composition ends, so the spread of the composition times is how far frames stray from the interval;
// the aim is the set interval +- 50 ms. There is no peer that composes tiles.
// Usage: bench_slideshow_frames [frames per layout, default 12]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 12;
  zkbench::PrintMachine("12 JPEGs of 6000 x 4000, " + std::to_string(frames) + " frames per layout");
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
  TForm1 form({dir + "/p100.jpg"});
  Form1 = &form;
  Application()->MainForm = &form;
  form.FormCreate();
  SetMessageBoxHook([](const TMessageBoxCall&) { return IDOK; });
  form.Timer3()->SetEnabled(false);
  auto gen = std::make_shared<std::mt19937>(20);
  form.SlideRandomSource = [gen](Integer n) { return std::uniform_int_distribution<Integer>(0, n - 1)(*gen); };
  Viewer().Slideshow.StartLayout = 0;
  form.S1Click(nullptr);
  for (const auto& [label, layout] : std::vector<std::pair<const char*, Integer>>{
           {"random", 0}, {"1x1", 1}, {"2x2", 4}, {"3x4", 8}}) {
    Viewer().Slideshow.Layout = layout;
    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
      form.Timer2()->SetEnabled(false);
      const auto t0 = std::chrono::steady_clock::now();
      form.Timer2Timer(nullptr);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const double spread = ms.back() - ms.front();
    std::printf("%-6s frame composed in median %7.1f ms, min %7.1f, max %7.1f; spread %6.1f ms (aim <= 100: %s)\n",
                label, ms[ms.size() / 2], ms.front(), ms.back(), spread, spread <= 100 ? "met" : "NOT met");
    std::fflush(stdout);
  }
  std::_Exit(0);
}
