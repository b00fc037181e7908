// Loads bytes as a metafile and, when that succeeds, plays it into a small bitmap. The last byte picks
// the target's format and whether the picture is drawn at its size, stretched, mirrored or clipped.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Metafile.h"

namespace {
// Text needs fonts, and fonts need an application object. It lives to the end of the process: Qt's own
// teardown at exit would run after the statics it depends on.
void EnsureApplication() {
  static QGuiApplication* app = nullptr;
  if (app) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz_metafile";
  static char* argv[] = {name, nullptr};
  app = new QGuiApplication(argc, argv);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureApplication();
  TMetafile mf;
  try {
    TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
    mf.LoadFromStream(s);
  } catch (const Exception&) {
    return 0;
  }
  const uint8_t choice = size ? data[size - 1] : 0;
  static const TPixelFormat formats[] = {pf24bit, pf32bit, pf8bit, pf1bit};
  TBitmap target(64, 48, formats[choice & 3]);
  TCanvas& canvas = target.Canvas();
  switch ((choice >> 2) & 3) {
    case 0:
      canvas.StretchDraw(TRect{0, 0, 64, 48}, &mf);
      break;
    case 1:
      canvas.StretchDraw(TRect{60, 40, 4, 2}, &mf);
      break;
    case 2: {
      TRect clip{8, 8, 40, 30};
      canvas.SelectClipRect(&clip);
      canvas.StretchDraw(TRect{-100, -100, 300, 300}, &mf);
      break;
    }
    default:
      // At its own size, as the viewer draws it, when that stays small.
      if (mf.Width() <= 256 && mf.Height() <= 256) {
        TBitmap own(mf.Width(), mf.Height(), pf24bit);
        own.Canvas().Draw(0, 0, &mf);
      }
      break;
  }
  return 0;
}
