#pragma once
// Dates as the class library keeps them (TDateTime: days since 1899-12-30, the fraction is the time of
// day) and FormatDateTime with its letters: y, m, d, h, n, s, z (case does not matter; "m" right after an
// "h" is minutes; "yy" two-digit year, "yyyy" four; "z" milliseconds without, "zz" or "zzz" with leading
// zeros), "/" and ":" as separators, and literal text in quotes.

#include <string>
#include <string_view>

#include "platform/core/Pascal.h"

struct TDateParts {
  Word Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);
// Splits a date-time, rounding to the millisecond.
TDateParts DecodeDateTime(TDateTime dt);
// The local time now, to the millisecond.
TDateTime Now();
// Nanoseconds since 1970 UTC as local date-time; 0.0 when the time cannot be converted.
TDateTime UnixNsToLocalDateTime(Int64 ns);
std::string FormatDateTime(std::string_view format, TDateTime dt);
