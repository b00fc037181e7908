#pragma once
// The Japanese interface fonts: IPAPGothic (proportional) and IPAGothic (fixed pitch). Heights are
// pixels at 96 pixels per inch.

#include <QFont>
#include <string>

extern const char* const kInterfaceFontFamily;  // "IPAPGothic"
extern const char* const kFixedFontFamily;      // "IPAGothic"

QFont InterfaceFont(int pixelHeight);
QFont FixedFont(int pixelHeight);
// The font of the controls: 9 points, which is 12 pixels at 96 pixels per inch and grows with the
// screen's logical resolution (a user's larger font setting).
QFont WidgetFont();
// True when the family is installed under exactly that name.
bool FontFamilyResolves(const std::string& family);
