#pragma once
// The bodies of the exports, one per dialog or window unit. Exports.cpp runs each inside RunExport
// (Frame.h), so a body may throw and need not clean up windows itself. Each unit defines its body in its
// own file.

#include <string>

#include "common/ToolsLibrary.h"
#include "platform/core/Pascal.h"

// Adjustment dialogs: the tool image file; 0 on OK, 1 otherwise.
Integer LightContrastExport(const std::string& toolImage);
Integer ColorBalanceExport(const std::string& toolImage);
Integer HsvChangeExport(const std::string& toolImage);
Integer GammaReviseExport(const std::string& toolImage);
Integer RastaOperationExport(const std::string& toolImage);
// A kernel over a whole BMP file, saved back under the same path; 0.
Integer GrayScaleExport(const std::string& bmpFile);
Integer ColorReverseExport(const std::string& bmpFile);
// Grid settings; 0 on OK, 1 on cancel.
Integer GridPrintExport(const std::string& ignored);
// File list window and chooser strip: the viewer's program path; the chosen index or -1.
Integer CgFileListExport(const std::string& programPath);
Integer FileChangeExport(const std::string& programPath);
// JPEG save: the tool image file, or the pixels the viewer lends (the argument then only says where the
// tool result file lies); 0 on OK, 1 on cancel, unreadable image or no target.
Integer JpgSaveExport(const std::string& toolImage);
Integer JpgSavePixelsExport(const std::string& toolImage, const tl3::TToolPixels* pixels);
// Settings dialog; 0 on OK, 1 on cancel.
Integer OptionExport(const std::string& ignored);
// Fill colour: the work colour file; 0 on OK, 1 on cancel.
Integer RangeColorExport(const std::string& workColourFile);
// Prompt text window: the image's file name for the caption; always 1.
Integer SdPropertyExport(const std::string& imageName);
// Delete confirmation: the current image file; 0 when deletion is confirmed, 1 otherwise.
Integer DeleteCgFileExport(const std::string& imageFile);
