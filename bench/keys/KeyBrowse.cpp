// Holding Right (CurSorMode 0) over a folder of 12-megapixel JPEGs on the offscreen platform, and one
// key-down to the painted next image against the peer doing the same work in the same process. See
// README.md for what is timed and how.
// Usage: bench_keys [number of pictures, default 100] [width height, default 4000 3000]
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/support/BenchSupport.h"
#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "viewer/form/Unit1.h"

namespace {
using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Processor time of the whole process (every thread), in ms.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

void PressRight(TForm1& form) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Widget(), &e);
}

// The peer: the whole file decoded by libjpeg to RGB, then drawn scaled into a w x h image by Qt.
void PeerShow(const std::string& path, int w, int h, QImage& target) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
               QImage::Format_RGB888);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  QPainter p(&target);
  p.drawImage(QRect(0, 0, w, h), image);
}

// Counts the key-downs that reach the window, and those that start after the key was let go.
struct TPressWatch : QObject {
  std::atomic<Clock::rep> released{Clock::time_point::max().time_since_epoch().count()};
  int handled = 0, afterRelease = 0;
  bool releaseSeen = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      ++handled;
      if (Clock::now().time_since_epoch().count() > released) ++afterRelease;
    } else if (e->type() == QEvent::KeyRelease) {
      releaseSeen = true;
    }
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100;
  const int pictureW = argc > 3 ? std::max(16, std::atoi(argv[2])) : 4000;
  const int pictureH = argc > 3 ? std::max(16, std::atoi(argv[3])) : 3000;
  zkbench::PrintMachine("offscreen platform, one process");
  const std::string dir = zkbench::PrivateViewerHome("keybench");
  if (dir.empty()) return 1;
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  std::vector<std::string> files;
  {
    auto picture = zkbench::PhotoBitmap(pictureW, pictureH, zkbench::PhotoOrder::AcrossDownTexture);
    TJPEGImage j;
    j.Assign(picture.get());
    const std::string first = dir + "/p1000.jpg";
    j.SaveToFile(first);
    for (int i = 0; i < count; ++i) {
      const std::string name = dir + "/p" + std::to_string(1000 + i) + ".jpg";
      if (i > 0) CopyRegularFile(first, name);
      files.push_back(name);
    }
  }
  TForm1 form({files.front()});
  Form1 = &form;
  Application()->MainForm = &form;
  form.FormCreate();
  SetMessageBoxHook([](const TMessageBoxCall&) { return IDOK; });
  form.Timer1()->SetEnabled(false);
  form.Timer3()->SetEnabled(false);
  form.Show();
  WriteIniInteger("Zelkor", "CurSorMode", 0);
  Application()->ProcessMessages();

  // One key-down to the painted next image, ours and the peer's in turn on the same picture, so that
  // both meet the same load of the machine.
  const int w = form.ClientWidth(), h = form.ClientHeight();
  QImage target(w, h, QImage::Format_RGB32);
  const int single = std::min(count - 1, 30);
  std::vector<double> ours, peer, oursCpu, peerCpu;
  for (int i = 0; i < single; ++i) {
    double cpu = CpuMs();
    auto t = Clock::now();
    PressRight(form);
    form.Refresh();
    ours.push_back(MsSince(t));
    oursCpu.push_back(CpuMs() - cpu);
    cpu = CpuMs();
    t = Clock::now();
    PeerShow(files[static_cast<size_t>(i + 1)], w, h, target);
    peer.push_back(MsSince(t));
    peerCpu.push_back(CpuMs() - cpu);
  }

  // Holding Right for three seconds: another thread posts the key-downs at 30 a second, marked as
  // repeats as the window system marks them, while the viewer handles them; then the release.
  TPressWatch watch;
  form.Widget()->installEventFilter(&watch);
  std::atomic<bool> posted{false};
  Clock::time_point releasedAt;
  const auto start = Clock::now();
  std::thread keyboard([&] {
    QCoreApplication::postEvent(form.Widget(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    for (int n = 1; n < 90; ++n) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / 30));
      QCoreApplication::postEvent(
          form.Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true));
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(3));
    releasedAt = Clock::now();  // read by the main thread only after `posted`
    watch.released = releasedAt.time_since_epoch().count();
    QCoreApplication::postEvent(form.Widget(),
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    posted = true;
  });
  while (!(posted && watch.releaseSeen)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  keyboard.join();
  const double stopMs = MsSince(releasedAt);
  const double heldMs = std::chrono::duration<double, std::milli>(releasedAt - start).count();

  std::printf("%d pictures of %d x %d (JPEG, quality of the class's default), window %d x %d\n", count,
              pictureW, pictureH, w, h);
  const int whileHeld = watch.handled - watch.afterRelease;
  std::printf(
      "held Right: 90 key-downs in %.0f ms, %d images shown while held (%.1f per second); after the "
      "release %d more images, the viewer still for %.0f ms after it\n",
      heldMs, whileHeld, whileHeld * 1000.0 / heldMs, watch.afterRelease, stopMs);
  std::printf(
      "key-down to painted next image over %d pictures, median (mean): ours %.1f ms (%.1f), libjpeg + "
      "Qt draw %.1f ms (%.1f), ratio %.2f (aim <= 1.2)\n",
      single, Median(ours), Mean(ours), Median(peer), Mean(peer),
      Median(peer) > 0 ? Median(ours) / Median(peer) : 0.0);
  std::printf("processor time per key-down, median, every thread: ours %.1f ms, peer %.1f ms, ratio %.2f\n",
              Median(oursCpu), Median(peerCpu),
              Median(peerCpu) > 0 ? Median(oursCpu) / Median(peerCpu) : 0.0);
  std::fflush(stdout);
  std::_Exit(0);
}
