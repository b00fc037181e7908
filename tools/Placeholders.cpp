// Exports whose windows are not built yet: each answers as its cancel path does, without a window.
#include "common/ToolsLibrary.h"
#include "tools/ExportBodies.h"
