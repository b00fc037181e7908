#pragma once
// PNG files written for speed rather than size, for a clipboard request that waits on them: 8-bit RGB,
// the Sub filter on every row, zlib's fastest level, the rows deflated in slices on several threads and
// joined into one zlib stream (each slice ends on a byte boundary and has an IDAT chunk of its own). The
// file can be handed on as it is made, so that sending it starts before the last slice is done.

#include <atomic>
#include <functional>
#include <string>

#include "platform/core/Pascal.h"

// Row y (0 the top) of a w x h picture as 3 bytes a pixel, blue first, as 24-bit bitmaps hold them. The
// rows are read from several threads at once. slices 0 picks slices of a few MB, at least one a thread;
// the result is empty when w or h is below 1 or when cancel became true.
std::string EncodeFastPng(Integer w, Integer h, const std::function<const Byte*(Integer y)>& bgrRow,
                          const std::atomic<bool>* cancel = nullptr, int slices = 0);

// The same file handed to out in order as it is made: the signature and header first, then each slice's
// chunk once it and all before it are done, then the end. out is called from the encoding threads, one
// call at a time. False, with the end never handed on, when w or h is below 1, the encoding failed or
// cancel became true.
bool EncodeFastPngTo(Integer w, Integer h, const std::function<const Byte*(Integer y)>& bgrRow,
                     const std::function<void(const char* data, size_t size)>& out,
                     const std::atomic<bool>* cancel = nullptr, int slices = 0);
