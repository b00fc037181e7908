// Exports whose windows are not built yet: each answers as its cancel path does, without a window.
#include "common/ToolsLibrary.h"
#include "tools/ExportBodies.h"

Integer LightContrastExport(const std::string&) { return tl3::kResultCancel; }
Integer ColorBalanceExport(const std::string&) { return tl3::kResultCancel; }
Integer HsvChangeExport(const std::string&) { return tl3::kResultCancel; }
Integer GammaReviseExport(const std::string&) { return tl3::kResultCancel; }
Integer RastaOperationExport(const std::string&) { return tl3::kResultCancel; }
Integer CgFileListExport(const std::string&) { return tl3::kResultNoEntry; }
Integer FileChangeExport(const std::string&) { return tl3::kResultNoEntry; }
Integer JpgSaveExport(const std::string&) { return tl3::kResultCancel; }
Integer DeleteCgFileExport(const std::string&) { return tl3::kResultCancel; }
