/*
 * Copies one monitor's part of the X root window into a 24-bit bitmap, unless a capture source is
 * installed, which then answers in its place. The index picks a rectangle from Monitors(), Qt
 * grabs it, and the pixels go into a local bitmap. The caller's bitmap is assigned last, so an
 * early failure leaves it alone.
 */
#include "platform/shell/ScreenCapture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "platform/graphics/Bitmap.h"
#include "platform/ui/Monitors.h"

namespace {
std::function<bool(int, TBitmap&)> source;
}  // namespace

void SetCaptureSource(std::function<bool(int, TBitmap&)> s) { source = std::move(s); }

bool CaptureMonitor(int index, TBitmap& out) {
  if (source) return source(index, out);
  const std::vector<TMonitor> monitors = Monitors();
  if (index < 0 || index >= static_cast<int>(monitors.size())) return false;
  const TRect r = monitors[static_cast<size_t>(index)].BoundsRect;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || r.Width() <= 0 || r.Height() <= 0) return false;
  // The root window (id 0) cut to the monitor's rectangle of the virtual desktop.
  const QRect origin = screen->virtualGeometry();
  // With a virtual desktop starting at x = -1920, a monitor at Left 0 is grabbed from x 1920.
  const QImage image =
      screen->grabWindow(0, r.Left - origin.left(), r.Top - origin.top(), r.Width(), r.Height())
          .toImage()
          .convertToFormat(QImage::Format_RGB888);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const uchar* src = image.constScanLine(y);
    Byte* dst = b.ScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      // RGB888 stores red first, the bitmap's rows blue first.
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  out.Assign(&b);
  return true;
}
