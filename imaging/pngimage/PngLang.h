#pragma once
// The exception classes of the PNG unit and their messages. Each class carries its fixed text; the
// zlib error appends zlib's own description.

#include <string>

#include "platform/core/Exceptions.h"
#include "platform/graphics/PixelLimit.h"

// String-table ids of the messages.
enum TPngMessageId : int {
  pmZlibError = 65264,
  pmInvalidPalette = 65265,
  pmInvalidFileHeader = 65266,
  pmIhdrNotFirst = 65267,
  pmSizeExceeds = 65268,
  pmNoSuchPaletteEntry = 65269,
  pmUnknownCriticalChunk = 65270,
  pmUnknownCompression = 65271,
  pmUnknownInterlace = 65272,
  pmChunksNotCompatible = 65273,
  pmUnexpectedEnd = 65274,
  pmNoImageData = 65275,
  pmOutMemory = 65276,
  pmHeaderNotPresent = 65277,
  pmInvalidNewSize = 65278,
  pmInvalidCrc = 65293,
  pmInvalidIhdr = 65294,
  pmMissingMultipleIdat = 65295,
};

// The text of a message id; empty for an unknown id.
std::string LoadPngMessage(int id);

// Raised with one of the two texts of the general error (no such palette entry, incompatible chunks).
class EPngError : public Exception {
 public:
  using Exception::Exception;
};

#define ZK_PNG_EXCEPTION(Name, Id)            \
  class Name : public Exception {             \
   public:                                    \
    Name() : Exception(LoadPngMessage(Id)) {} \
  }

ZK_PNG_EXCEPTION(EPngInvalidCRC, pmInvalidCrc);
ZK_PNG_EXCEPTION(EPngInvalidIHDR, pmInvalidIhdr);
ZK_PNG_EXCEPTION(EPNGMissingMultipleIDAT, pmMissingMultipleIdat);
ZK_PNG_EXCEPTION(EPNGInvalidPalette, pmInvalidPalette);
ZK_PNG_EXCEPTION(EPNGInvalidFileHeader, pmInvalidFileHeader);
ZK_PNG_EXCEPTION(EPNGIHDRNotFirst, pmIhdrNotFirst);
ZK_PNG_EXCEPTION(EPNGSizeExceeds, pmSizeExceeds);
ZK_PNG_EXCEPTION(EPNGUnknownCriticalChunk, pmUnknownCriticalChunk);
ZK_PNG_EXCEPTION(EPNGUnknownCompression, pmUnknownCompression);
ZK_PNG_EXCEPTION(EPNGUnknownInterlace, pmUnknownInterlace);
ZK_PNG_EXCEPTION(EPngUnexpectedEnd, pmUnexpectedEnd);
ZK_PNG_EXCEPTION(EPNGNoImageData, pmNoImageData);
ZK_PNG_EXCEPTION(EPNGOutMemory, pmOutMemory);
ZK_PNG_EXCEPTION(EPNGHeaderNotPresent, pmHeaderNotPresent);
ZK_PNG_EXCEPTION(EPNGInvalidNewSize, pmInvalidNewSize);

#undef ZK_PNG_EXCEPTION

// An image beyond the program's one size rule.
class EPNGImageTooLarge : public Exception {
 public:
  EPNGImageTooLarge() : Exception(zk::kImageTooLargeMessage) {}
};

// The zlib error: the fixed text, a line break and zlib's description.
class EPNGZLIBError : public Exception {
 public:
  explicit EPNGZLIBError(const std::string& description)
      : Exception(LoadPngMessage(pmZlibError) + "\r\n Description: " + description) {}
};
