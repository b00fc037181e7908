#include "viewer/Units.h"

#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "imaging/pngimage/PngImage.h"
#include "imaging/pngimage/PngService.h"
#include "platform/graphics/Picture.h"

void InitializeViewerUnits() {
  InitializeGraphicsUnit();
  InitializeGIFUnit();
  InitializePngUnit();
  // PNG files opened through the image service are read by the own PNG class.
  RegisterPngWithImageService();
  InitializeMagUnit();
  InitializeSPIBmpUnit();
}
