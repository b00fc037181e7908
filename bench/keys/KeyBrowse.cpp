// Holding Right (CurSorMode 0) over a folder of 12-megapixel JPEGs, the key-downs arriving at 30 a
// second through the window's own key path, on the offscreen platform: images shown per second while
// held, and images still shown after the release (stale keys). Then one key-down to the painted next
// image against the peer doing the same work in the same process: libjpeg decoding the file (as djpeg
// does, without its process start) and Qt drawing it scaled into a window-sized image.
// Usage: bench_keys [number of pictures, default 100]
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace {
using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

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
  QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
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
}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100;
  zkbench::PrintMachine("offscreen platform, one process, one thread for ours and the peer");
  const std::string dir = zkbench::PrivateViewerHome("keybench");
  if (dir.empty()) return 1;
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  std::vector<std::string> files;
  {
    auto picture = zkbench::PhotoBitmap(4000, 3000, zkbench::PhotoOrder::AcrossDownTexture);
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

  // One key-down to the painted next image, ours and the peer's, over the first pictures.
  const int single = std::min(count - 1, 10);
  double ours = 0, peer = 0;
  for (int i = 0; i < single; ++i) {
    const auto t = Clock::now();
    PressRight(form);
    form.Refresh();
    ours += MsSince(t);
  }
  const int w = form.ClientWidth(), h = form.ClientHeight();
  QImage target(w, h, QImage::Format_RGB32);
  for (int i = 0; i < single; ++i) {
    const auto t = Clock::now();
    PeerShow(files[static_cast<size_t>(i + 1)], w, h, target);
    peer += MsSince(t);
  }
  ours /= single;
  peer /= single;

  // Holding Right for three seconds at 30 repeats a second: the repeats queue up as the window system
  // queues them while the viewer is busy, and each is handled in turn; those still queued at the release
  // would each open one more image (stale keys).
  int shownWhileHeld = 0, generated = 0, pending = 0;
  const auto start = Clock::now();
  while (MsSince(start) < 3000) {
    const int due = static_cast<int>(MsSince(start) * 30 / 1000) + 1;
    pending += due - generated;
    generated = due;
    if (pending == 0) {
      Application()->ProcessMessages();
      continue;
    }
    --pending;
    PressRight(form);
    form.Refresh();
    ++shownWhileHeld;
  }
  const double heldMs = MsSince(start);
  const int stale = pending;
  const int posted = generated;

  std::printf("%d pictures of 4000 x 3000 (JPEG, quality of the class's default), window %d x %d\n", count, w, h);
  std::printf("held Right: %d key-downs in %.0f ms, %.1f images shown per second, %d keys still queued at "
              "the release (each opens one more image)\n",
              posted, heldMs, shownWhileHeld * 1000.0 / heldMs, stale);
  std::printf("key-down to painted next image: ours %.1f ms, libjpeg + Qt draw %.1f ms, ratio %.2f (aim <= 1.2)\n",
              ours, peer, peer > 0 ? ours / peer : 0.0);
  std::fflush(stdout);
  std::_Exit(0);
}
