/*
 * Builds the interface fonts by family name, sized in pixels or points, and checks whether a
 * family is installed.
 */
#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

const char* const kInterfaceFontFamily = "IPAPGothic";
const char* const kFixedFontFamily = "IPAGothic";

namespace {
QFont Make(const char* family, int px) {
  QFont f(QString::fromLatin1(family));
  // Qt accepts only pixel sizes above zero.
  f.setPixelSize(px > 0 ? px : 12);
  return f;
}
}  // namespace

QFont InterfaceFont(int pixelHeight) { return Make(kInterfaceFontFamily, pixelHeight); }
QFont FixedFont(int pixelHeight) { return Make(kFixedFontFamily, pixelHeight); }

QFont WidgetFont() {
  QFont f(QString::fromLatin1(kInterfaceFontFamily));
  f.setPointSize(9);
  return f;
}

bool FontFamilyResolves(const std::string& family) {
  QFont f(QString::fromStdString(family));
  f.setPixelSize(12);
  // Qt silently substitutes a missing family, so the one it really picked is compared.
  return QFontInfo(f).family().compare(QString::fromStdString(family), Qt::CaseInsensitive) == 0;
}
