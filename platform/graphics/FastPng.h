#pragma once
// PNG files written for speed rather than size, for a clipboard request that waits on them: 8-bit RGB,
// the Sub filter on every row, zlib's fastest level, the rows deflated in slices on several threads and
// joined into one zlib stream (each slice ends on a byte boundary and has an IDAT chunk of its own).

#include <atomic>
#include <functional>
#include <string>

#include "platform/core/Pascal.h"

// Row y (0 the top) of a w x h picture as 3 bytes a pixel, blue first, as 24-bit bitmaps hold them. The
// rows are read from several threads at once. slices 0 picks one a thread; the result is empty when w or
// h is below 1 or when cancel became true.
std::string EncodeFastPng(Integer w, Integer h, const std::function<const Byte*(Integer y)>& bgrRow,
                          const std::atomic<bool>* cancel = nullptr, int slices = 0);
