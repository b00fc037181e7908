#pragma once
// The Japanese interface fonts: IPAPGothic (proportional) and IPAGothic (fixed pitch). Heights are
// pixels at 96 pixels per inch.

#include <QFont>
#include <string>

extern const char* const kInterfaceFontFamily;  // "IPAPGothic"
extern const char* const kFixedFontFamily;      // "IPAGothic"

QFont InterfaceFont(int pixelHeight);
QFont FixedFont(int pixelHeight);
// True when the family is installed under exactly that name.
bool FontFamilyResolves(const std::string& family);
