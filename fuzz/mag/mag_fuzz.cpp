// Loads any bytes as a MAG image; what loads is drawn, copied and encoded again.
#include <cstdint>

#include "imaging/Mag/Mag.h"
#include "platform/graphics/Canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMAGImage m;
  try {
    TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
    m.LoadFromStream(s);
    TBitmap target(7, 5, pf24bit);
    m.Draw(target.Canvas(), Rect(0, 0, 7, 5));
    TMemoryStream out;
    m.SaveToStream(out);
    out.SetPosition(0);
    TMAGImage again;
    again.LoadFromStream(out);
  } catch (const Exception&) {
  }
  return 0;
}
