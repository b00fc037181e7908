/*
 * Converts between calendar fields and a day count with a fraction, by way of whole days since
 * 0001-01-01 and milliseconds within the day. FormatDateTime decodes the value once and then walks
 * the format string, while Now goes through UnixNsToLocalDateTime, which encodes local fields.
 * Months must be 1 to 12, as they index a table and are not checked.
 */
#include "platform/core/DateTime.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 0001-01-01 to the date (proleptic Gregorian), as the class library counts.
Int64 DaysFromCivil(int y, int m, int d) {
  static const int cum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  Int64 yy = y - 1;
  // Full years before y, plus their leap days by the rules of 4, 100 and 400. 1899-12-30 gives
  // 692770 + 474 - 18 + 4 + 334 + 29 = 693593, which is kDelta.
  Int64 days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + cum[m - 1] + d - 1;
  if (m > 2 && IsLeap(y)) ++days;
  return days;
}

constexpr Int64 kDelta = 693593;  // days from 0001-01-01 to 1899-12-30
constexpr Int64 kMsPerDay = 86400000;

// From day 0 on, the first guess divides by the longest year, so it is never too late and the loop
// only has to step forward: 738885 (2024-01-01) starts at 2019 and ends at 2024.
void CivilFromDays(Int64 days, int& y, int& m, int& d) {
  // days since 0001-01-01
  y = static_cast<int>(days / 366) + 1;
  while (DaysFromCivil(y + 1, 1, 1) <= days) ++y;
  Int64 rest = days - DaysFromCivil(y, 1, 1);
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  m = 1;
  for (;;) {
    int l = len[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
    if (rest < l) break;
    rest -= l;
    ++m;
  }
  d = static_cast<int>(rest) + 1;
}
}  // namespace

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  Int64 days = DaysFromCivil(year, month, day) - kDelta;
  Int64 ms = ((static_cast<Int64>(hour) * 60 + min) * 60 + sec) * 1000 + msec;
  double t = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  // Before 1899-12-30 the fraction still counts forward within the day, so it is subtracted: 06:00
  // on 1899-12-29 is -1.25.
  return days >= 0 ? static_cast<double>(days) + t : static_cast<double>(days) - t;
}

TDateParts DecodeDateTime(TDateTime dt) {
  // Time stamp as the class library makes it: whole days, and the fraction rounded to milliseconds.
  Extended whole = std::truncl(static_cast<Extended>(dt));
  Int64 ms = static_cast<Int64>(std::llround(std::fabs(static_cast<double>(dt - whole)) * kMsPerDay));
  Int64 days = static_cast<Int64>(whole) + kDelta;
  // Rounding can reach a full day: 23:59:59.9996 becomes 86400000 ms, which is 00:00 of the next
  // day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += 1;
  }
  TDateParts p;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  p.Year = static_cast<Word>(y);
  p.Month = static_cast<Word>(m);
  p.Day = static_cast<Word>(d);
  p.Hour = static_cast<Word>(ms / 3600000);
  p.Minute = static_cast<Word>(ms / 60000 % 60);
  p.Second = static_cast<Word>(ms / 1000 % 60);
  p.MSec = static_cast<Word>(ms % 1000);
  return p;
}

TDateTime UnixNsToLocalDateTime(Int64 ns) {
  // Rounds down for times before 1970 too, so that rem stays within 0 to 999999999: ns = -1 gives
  // secs = -1 and 999 ms.
  time_t secs = static_cast<time_t>(ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000));
  Int64 rem = ns - static_cast<Int64>(secs) * 1000000000;
  tm t;
  if (!::localtime_r(&secs, &t)) return 0.0;
  return EncodeDateTime(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1),
                        static_cast<Word>(t.tm_mday), static_cast<Word>(t.tm_hour),
                        static_cast<Word>(t.tm_min), static_cast<Word>(t.tm_sec),
                        static_cast<Word>(rem / 1000000));
}

TDateTime Now() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return UnixNsToLocalDateTime(static_cast<Int64>(ts.tv_sec) * 1000000000 + ts.tv_nsec);
}

std::string FormatDateTime(std::string_view f, TDateTime dt) {
  TDateParts p = DecodeDateTime(dt);
  std::string out;
  auto num = [&](int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
  };
  char last = 0;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    char t = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (t >= 'A' && t <= 'Z') {
      // Separators do not change last, so the "mm" of "hh:mm" is minutes and that of "yyyy/mm" is
      // the month.
      if (t == 'M' && last == 'H') t = 'N';
      last = t;
    }
    size_t n = 1;
    auto countRun = [&] {
      while (i + n < f.size() && (f[i + n] == c || f[i + n] == (c ^ 0x20))) ++n;
    };
    switch (t) {
      case 'Y':
        countRun();
        if (n <= 2)
          num(p.Year % 100, 2);
        else
          num(p.Year, 4);
        break;
      case 'M':
        countRun();
        if (n <= 2)
          num(p.Month, static_cast<int>(n));
        else
          out += std::to_string(p.Month) + "\xE6\x9C\x88";  // "月", the Japanese month names
        break;
      case 'D':
        countRun();
        num(p.Day, n >= 2 ? 2 : 1);
        break;
      case 'H':
        countRun();
        num(p.Hour, n >= 2 ? 2 : 1);
        break;
      case 'N':
        countRun();
        num(p.Minute, n >= 2 ? 2 : 1);
        break;
      case 'S':
        countRun();
        num(p.Second, n >= 2 ? 2 : 1);
        break;
      case 'Z':
        countRun();
        num(p.MSec, n <= 1 ? 1 : 3);
        break;
      case '"':
      case '\'': {
        size_t e = f.find(c, i + 1);
        // An unclosed quote runs to the end of the format; the step below then passes f.size() and
        // ends the loop.
        if (e == std::string_view::npos) e = f.size();
        out.append(f.substr(i + 1, e - i - 1));
        n = e - i + 1;
        break;
      }
      default:
        out += c;
        break;
    }
    i += n;
  }
  return out;
}
