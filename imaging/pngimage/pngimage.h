#pragma once
// The PNG unit: chunk container, image data codec and the TPNGObject picture class.

#include "imaging/pngimage/PngChunks.h"
#include "imaging/pngimage/PngCodec.h"
#include "imaging/pngimage/PngImage.h"
#include "imaging/pngimage/PngLang.h"
#include "imaging/pngimage/PngService.h"
