#include "platform/ui/ScreenPixel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

TColor GetScreenPixelColor(TPoint p) {
  // Only the X server can say what another program's window shows; other platforms give black.
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
  QScreen* screen = QGuiApplication::screenAt(QPoint(p.X, p.Y));
  if (!screen) return 0;
  const QRect g = screen->geometry();
  // Window 0 is the root window: the pixel as composed on the screen.
  const QImage pixel = screen->grabWindow(0, p.X - g.x(), p.Y - g.y(), 1, 1).toImage();
  if (pixel.isNull() || pixel.width() < 1 || pixel.height() < 1) return 0;
  const QRgb c = pixel.pixel(0, 0);
  return RGB(static_cast<Byte>(qRed(c)), static_cast<Byte>(qGreen(c)), static_cast<Byte>(qBlue(c)));
}
