#pragma once
// The screen cursor of the class library: one cursor for the whole application while it is not the
// default (the hourglass of long operations).

#include "platform/core/Pascal.h"

using TCursor = SmallInt;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;

TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);
