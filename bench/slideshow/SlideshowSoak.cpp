// Slideshow soak: the viewer's own frame composer (Timer2Timer) run 1,000 times on the random layout
// over 24 pictures of 1600 x 1200 (BMP and JPEG), no timer, no window shown. Prints the peak resident
// memory after frame 100 and after frame 1,000; the aim is that the second is at most 16 MB above the
// first. There is no peer: other viewers' slideshows show one picture per frame and cannot be driven
// frame by frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "viewer/form/Unit1.h"

int main(int argc, char** argv) {
  zkbench::PrintMachine();
  const std::string dir = zkbench::PrivateViewerHome("slidebench");
  if (dir.empty()) return 1;
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  {
    auto picture = zkbench::PhotoBitmap(1600, 1200, zkbench::PhotoOrder::AcrossDownTexture);
    for (int i = 0; i < 24; ++i) {
      const std::string name = dir + "/p" + std::to_string(100 + i);
      if (i % 2) {
        picture->SaveToFile(name + ".bmp");
      } else {
        TJPEGImage j;
        j.Assign(picture.get());
        j.SaveToFile(name + ".jpg");
      }
    }
  }
  TForm1 form({dir + "/p101.bmp"});
  Form1 = &form;
  Application()->MainForm = &form;
  form.FormCreate();
  SetMessageBoxHook([](const TMessageBoxCall&) { return IDOK; });
  form.Timer3()->SetEnabled(false);
  form.SlideRandomSeed = 20;
  Form1->Slideshow().State.StartLayout = 0;
  form.S1Click(nullptr);
  const auto start = std::chrono::steady_clock::now();
  long at100 = 0;
  for (int frame = 1; frame <= 1000; ++frame) {
    form.Timer2()->SetEnabled(false);
    form.Timer2Timer(nullptr);
    if (frame == 100) at100 = zkbench::StatusKb("VmHWM:");
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  const long at1000 = zkbench::StatusKb("VmHWM:");
  std::printf("canvas %d x %d, %zu images shown in 1000 frames, %.1f ms per frame\n",
              Form1->Document().WorkBitmap->Width(), Form1->Document().WorkBitmap->Height(),
              Form1->Slideshow().State.HistoryPaths.size(), ms);
  std::printf("peak RSS: frame 100 %ld KiB, frame 1000 %ld KiB, growth %ld KiB (aim <= 16384 KiB): %s\n",
              at100, at1000, at1000 - at100, at1000 - at100 <= 16384 ? "met" : "NOT met");
  std::fflush(stdout);
  // A running slideshow ends the process without the clean-up, as closing its window does.
  std::_Exit(0);
}
