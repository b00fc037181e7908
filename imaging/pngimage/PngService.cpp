#include "imaging/pngimage/PngService.h"

#include <cstring>
#include <new>

#include "imaging/pngimage/PngImage.h"
#include "platform/core/Log.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ImageService.h"

bool IsPngFileHead(const Byte* head, size_t size) {
  return size >= 8 && std::memcmp(head, kPngSignature, 8) == 0;
}

bool LoadPngOverBackground(const std::string& fileName, DWORD backgroundRgb, TBitmap& out) {
  try {
    TPNGObject png;
    {
      TFileStream stream(fileName, fmOpenRead);
      png.LoadFromStream(stream);
    }
    TChunkIHDR* header = png.GetHeader();
    TBitmap* dib = header->DibHandle();
    if (!dib || dib->Empty()) return false;
    TBitmap result;
    if (png.GetTransparencyKind() == ptkNone) {
      // The decoded pixels are the picture: take them over instead of drawing a copy.
      result.Exchange(*dib);
      if (result.PixelFormat() != pf24bit) result.SetPixelFormat(pf24bit);
    } else {
      result.SetPixelFormat(pf24bit);
      result.SetSize(dib->Width(), dib->Height());
      const Byte r = static_cast<Byte>(backgroundRgb >> 16), g = static_cast<Byte>(backgroundRgb >> 8),
                 b = static_cast<Byte>(backgroundRgb);
      for (Integer y = 0; y < result.Height(); ++y) {
        Byte* row = result.ScanLine(y);
        for (Integer x = 0; x < result.Width(); ++x, row += 3) {
          row[0] = b;
          row[1] = g;
          row[2] = r;
        }
      }
      png.Draw(result.Canvas(), Rect(0, 0, result.Width(), result.Height()));
    }
    out.Exchange(result);
    return true;
  } catch (const Exception& e) {
    qCWarning(lcLoad) << QString::fromStdString(fileName) << e.what();
    return false;
  } catch (const std::bad_alloc&) {
    qCWarning(lcLoad) << QString::fromStdString(fileName) << "out of memory";
    return false;
  }
}

void RegisterPngWithImageService() { RegisterImageFileDecoder({"PNG", IsPngFileHead, LoadPngOverBackground}); }
