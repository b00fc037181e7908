#pragma once
// Clocks: a monotonic millisecond counter that wraps at 2^32 as timeGetTime does, and sleeping.

#include "platform/core/Pascal.h"

DWORD timeGetTime();
DWORD GetTickCount();
UInt64 GetTickCount64();
void Sleep(DWORD ms);
