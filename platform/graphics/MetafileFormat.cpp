// Helpers both record players share: code-page text and the stock objects.
#include "platform/graphics/MetafileFormat.h"

#include <iconv.h>

#include <map>

namespace mf {

namespace {

// Code page of a font character set. DEFAULT_CHARSET is the system code page of the Japanese systems
// these files come from.
const char* CodePage(Byte charSet, bool& dbcs) {
  dbcs = false;
  switch (charSet) {
    case 0:
      return "CP1252";  // ANSI
    case 2:
      return nullptr;  // symbol: bytes are the glyph codes
    case 77:
      return "MACINTOSH";
    case 128:
      dbcs = true;
      return "CP932";  // Shift-JIS
    case 129:
      dbcs = true;
      return "CP949";  // Hangul
    case 134:
      dbcs = true;
      return "CP936";  // GB2312
    case 136:
      dbcs = true;
      return "CP950";  // Big5
    case 161:
      return "CP1253";
    case 162:
      return "CP1254";
    case 163:
      return "CP1258";
    case 177:
      return "CP1255";
    case 178:
      return "CP1256";
    case 186:
      return "CP1257";
    case 204:
      return "CP1251";
    case 222:
      return "CP874";
    case 238:
      return "CP1250";
    case 255:
      return "CP437";
    default:
      // DEFAULT_CHARSET (1) and unlisted values end up here and are read as double-byte text.
      dbcs = true;
      return "CP932";
  }
}

// Tells whether b starts a two-byte character. In CP932 the bytes 0xA0 to 0xDF lie between the two
// lead ranges and stand alone, among them the half-width katakana; the other double-byte pages use
// one unbroken range.
bool LeadByte(const char* cp, Byte b) {
  if (std::strcmp(cp, "CP932") == 0) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}

// One converter per code page and thread, closed with the thread.
struct Converters {
  std::map<std::string, iconv_t> open;
  ~Converters() {
    for (auto& [name, cd] : open)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t Get(const char* cp) {
    auto it = open.find(cp);
    // A failed iconv_open is stored too, so an unsupported code page is tried once per thread and
    // Convert then sees the -1 handle each time.
    if (it == open.end()) it = open.emplace(cp, iconv_open("UTF-16LE", cp)).first;
    return it->second;
  }
};

// Converts one character's bytes; empty when the code page has no such character.
QString Convert(iconv_t cd, const Byte* b, size_t n) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Callers pass one or two bytes, so eight UTF-16 units leave ample room.
  char16_t out[8];
  char* in = const_cast<char*>(reinterpret_cast<const char*>(b));
  size_t inLeft = n;
  char* o = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  // Puts the shared converter back in its initial state, so nothing left by an earlier failed
  // character affects this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) return {};
  return QString(reinterpret_cast<const QChar*>(out), static_cast<qsizetype>((sizeof out - outLeft) / 2));
}

}  // namespace

// Walks the bytes one character at a time so that advances can be matched to the result. For CP932
// bytes 41 82 A0 with byteDx 6, 5, 7 the text has two units and unitDx becomes 6, 12.
QString DecodeCharset(const Byte* bytes, size_t n, Byte charSet, const std::vector<double>* byteDx,
                      std::vector<double>* unitDx) {
  thread_local Converters converters;
  bool dbcs = false;
  const char* cp = CodePage(charSet, dbcs);
  iconv_t cd = cp ? converters.Get(cp) : reinterpret_cast<iconv_t>(-1);
  QString text;
  if (unitDx) unitDx->clear();
  size_t i = 0;
  while (i < n) {
    // A lead byte that is the last byte has no partner and is taken alone, which keeps the read
    // inside the buffer.
    size_t len = dbcs && cp && i + 1 < n && LeadByte(cp, bytes[i]) ? 2 : 1;
    QString ch = Convert(cd, bytes + i, len);
    // Every character yields at least one unit, so a bad byte never shifts the text after it.
    // Symbol fonts, which have no converter, take this path for each byte and keep their glyph
    // codes.
    if (ch.isEmpty()) ch = QChar(len == 2 ? u'?' : static_cast<char16_t>(bytes[i]));  // as Latin-1
    double advance = 0;
    if (byteDx)
      for (size_t k = i; k < i + len && k < byteDx->size(); ++k) advance += (*byteDx)[k];
    text += ch;
    if (unitDx) {
      unitDx->push_back(advance);
      // Further units of the same character get a zero advance, keeping unitDx exactly as long as
      // the text.
      for (qsizetype k = 1; k < ch.size(); ++k) unitDx->push_back(0);
    }
    i += len;
  }
  return text;
}

// The pen is reset before the lookup, so it holds defaults even when false is returned for an
// index that is no stock pen.
bool StockPen(DWORD index, LogPen& pen) {
  pen = LogPen();
  switch (index) {
    case 6:
      pen.color = 0xFFFFFF;
      return true;  // WHITE_PEN
    case 7:         // BLACK_PEN
    case 19:
      return true;  // DC_PEN
    case 8:
      pen.style = PS_NULL;
      return true;  // NULL_PEN
    default:
      return false;
  }
}

bool StockBrush(DWORD index, LogBrush& brush) {
  brush = LogBrush();
  switch (index) {
    case 0:
    case 18:
      brush.color = 0xFFFFFF;
      return true;  // WHITE_BRUSH, DC_BRUSH
    case 1:
      brush.color = 0xC0C0C0;
      return true;
    case 2:
      brush.color = 0x808080;
      return true;
    case 3:
      brush.color = 0x404040;
      return true;
    case 4:
      brush.color = 0;
      return true;
    case 5:
      brush.style = BS_NULL;
      return true;
    default:
      return false;
  }
}

// Stock fonts map to the two IPA Gothic faces at a positive height of 16, which MakeFont reads as
// a cell height.
bool StockFont(DWORD index, LogFont& font) {
  font = LogFont();
  switch (index) {
    case 10:
    case 11:
    case 16:  // the fixed-pitch fonts
      font.face = QStringLiteral("IPAGothic");
      font.height = 16;
      return true;
    case 12:
    case 13:
    case 14:
    case 17:
      font.face = QStringLiteral("IPAPGothic");
      font.height = 16;
      return true;
    default:
      return false;
  }
}

}  // namespace mf
