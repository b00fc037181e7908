#include "viewer/Units.h"

#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/graphics/Picture.h"

void InitializeViewerUnits() {
  InitializeGraphicsUnit();
  InitializeGIFUnit();
  InitializePngUnit();
  InitializeMagUnit();
  InitializeSPIBmpUnit();
}
