/*
 * Holds a seam default with an empty body: a caller passes through it with the form and the viewer
 * state unchanged.
 */
#include "viewer/Seams.h"

#include <QGuiApplication>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Clipboard.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace seam {
void EndRangeAfterFill(TForm1&) {}
}  // namespace seam
