/*
 * Supplies the fixed English text for each message id of the PNG exceptions. The exception
 * constructors call LoadPngMessage when an error is raised and pass the result to the base class,
 * so the text is looked up at that moment and nothing is stored here.
 */
#include "imaging/pngimage/PngLang.h"

// Neighbouring string literals join with nothing between them, so a piece that ends inside a
// sentence must keep its trailing space.
std::string LoadPngMessage(int id) {
  switch (id) {
    case pmInvalidCrc:
      return "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of "
             "data "
             "(crc error)";
    // Also the text for a second IHDR met while loading.
    case pmInvalidIhdr:
      return "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of "
             "data "
             "(ihdr) might be corrupted";
    case pmMissingMultipleIdat:
      return "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
    // EPNGZLIBError adds a line break and zlib's own description after this sentence.
    case pmZlibError:
      return "Could not decompress the image because it contains invalid compressed data.";
    case pmInvalidPalette:
      return "The \"Portable Network Graphics\" image contains an invalid palette.";
    case pmInvalidFileHeader:
      return "The file being readed is not a valid \"Portable Network Graphics\" image because it contains "
             "an "
             "invalid header. This file may be corruped, try obtaining it again.";
    case pmIhdrNotFirst:
      return "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
             "(IHDR chunk is not the first)";
    case pmSizeExceeds:
      return "This \"Portable Network Graphics\" image is not supported because either it's width or height "
             "exceeds the maximum size, which is 65535 pixels length.";
    // This id has no exception class of its own; the text is passed to EPngError by the code that
    // raises it.
    case pmNoSuchPaletteEntry:
      return "There is no such palette entry.";
    case pmUnknownCriticalChunk:
      return "This \"Portable Network Graphics\" image contains an unknown critical part which could not be "
             "decoded.";
    case pmUnknownCompression:
      return "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which "
             "could "
             "not be decoded.";
    case pmUnknownInterlace:
      return "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
             "decoded.";
    case pmChunksNotCompatible:
      return "The chunks must be compatible to be assigned.";
    case pmUnexpectedEnd:
      return "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected "
             "end "
             "of the file.";
    case pmNoImageData:
      return "This \"Portable Network Graphics\" image contains no data.";
    // Resize reports an image above the byte limit with this text too, not only a failed
    // allocation.
    case pmOutMemory:
      return "Some operation could not be performed because the system is out of resources. Close some "
             "windows "
             "and try again.";
    case pmHeaderNotPresent:
      return "This operation is not valid because the current image contains no valid header.";
    case pmInvalidNewSize:
      return "The new size provided for image resizing is invalid.";
    default:
      // An unknown id gives an empty message rather than a second error while the first is being
      // raised.
      return {};
  }
}
