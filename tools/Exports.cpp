// The export table of ZelkorTL3.so. Only these names are visible outside the library; every call runs
// inside RunExport, which gives it a fresh library and never lets an exception out.
#include <string>

#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "platform/core/StopRequest.h"
#include "platform/ui/Dialogs.h"
#include "tools/ExportBodies.h"
#include "tools/Frame.h"

#define ZK_EXPORT extern "C" __attribute__((visibility("default")))

// The viewer hands over its stop flag, so that long work in here ends on a stop request too.
ZK_EXPORT void ZelkorFollowStopFlag(volatile std::sig_atomic_t* flag) { FollowStopRequestFlag(flag); }

namespace {
std::string Text(const char* argument) { return argument ? std::string(argument) : std::string(); }

Integer Run(const char* name, Integer failure, Integer (*body)(const std::string&), const char* argument) {
  const std::string text = Text(argument);
  return RunExport(name, failure, [&] { return body(text); });
}
}  // namespace

ZK_EXPORT Integer TestTL(Integer, Integer) {
  return RunExport(tl3::kTestTL, 0, [] {
    MessageBox("TEST", zk::kTitle, MB_OK);
    return 0;
  });
}

ZK_EXPORT Integer LightContrast(const char* a) {
  return Run(tl3::kLightContrast, tl3::kResultCancel, LightContrastExport, a);
}
ZK_EXPORT Integer ColorBalance(const char* a) {
  return Run(tl3::kColorBalance, tl3::kResultCancel, ColorBalanceExport, a);
}
ZK_EXPORT Integer HsvChange(const char* a) {
  return Run(tl3::kHsvChange, tl3::kResultCancel, HsvChangeExport, a);
}
ZK_EXPORT Integer GammaRevise(const char* a) {
  return Run(tl3::kGammaRevise, tl3::kResultCancel, GammaReviseExport, a);
}
ZK_EXPORT Integer RastaOperation(const char* a) {
  return Run(tl3::kRastaOperation, tl3::kResultCancel, RastaOperationExport, a);
}
// No result is defined for a file that cannot be read or written; such a failure answers 1.
ZK_EXPORT Integer GrayScale(const char* a) {
  return Run(tl3::kGrayScale, tl3::kResultCancel, GrayScaleExport, a);
}
ZK_EXPORT Integer ColorReverse(const char* a) {
  return Run(tl3::kColorReverse, tl3::kResultCancel, ColorReverseExport, a);
}
ZK_EXPORT Integer GridPrint(const char* a) {
  return Run(tl3::kGridPrint, tl3::kResultCancel, GridPrintExport, a);
}
ZK_EXPORT Integer CgFileList(const char* a) {
  return Run(tl3::kCgFileList, tl3::kResultNoEntry, CgFileListExport, a);
}
ZK_EXPORT Integer JpgSave(const char* a) { return Run(tl3::kJpgSave, tl3::kResultCancel, JpgSaveExport, a); }
ZK_EXPORT Integer JpgSavePixels(const char* a, const tl3::TToolPixels* pixels) {
  const std::string text = Text(a);
  return RunExport(tl3::kJpgSavePixels, tl3::kResultCancel,
                   [&] { return JpgSavePixelsExport(text, pixels); });
}
ZK_EXPORT Integer FileChange(const char* a) {
  return Run(tl3::kFileChange, tl3::kResultNoEntry, FileChangeExport, a);
}
// Does nothing, touches nothing.
ZK_EXPORT Integer FileChangeEX(const char*) { return tl3::kResultNoEntry; }
ZK_EXPORT Integer Option(const char* a) { return Run(tl3::kOption, tl3::kResultCancel, OptionExport, a); }
ZK_EXPORT Integer RangeColor(const char* a) {
  return Run(tl3::kRangeColor, tl3::kResultCancel, RangeColorExport, a);
}
ZK_EXPORT Integer SdProperty(const char* a) { return Run(tl3::kSdProperty, 1, SdPropertyExport, a); }
ZK_EXPORT Integer DeleteCgFile(const char* a) {
  return Run(tl3::kDeleteCgFile, tl3::kResultCancel, DeleteCgFileExport, a);
}
