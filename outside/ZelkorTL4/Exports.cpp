// The export table. Every export reads its keys from the settings file, works in the work folder and
// answers 0 on success; nothing escapes, and no state is kept between calls.
#include <QLoggingCategory>
#include <functional>

#include "common/Folders.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "imaging/GIFImage/GIFImage.h"
#include "outside/ZelkorTL4/StandIn.h"
#include "platform/core/Exceptions.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/Picture.h"

#define ZK_EXPORT extern "C" __attribute__((visibility("default")))

// The viewer hands over its stop flag, so that long work in here ends on a stop request too.
ZK_EXPORT void ZelkorFollowStopFlag(volatile std::sig_atomic_t* flag) { FollowStopRequestFlag(flag); }

Q_LOGGING_CATEGORY(lcTl4, "zelkor.tl4")

namespace {
void Reset() {
  SetFolders({});
  SetSettingsModule(TSettingsModule::Library);
  ResetPictureRegistry();
}

Integer Run(const char* name, const std::function<Integer(const TZelkorFolders&)>& body) noexcept {
  Integer result = 1;
  try {
    Reset();
    InitializeGraphicsUnit();
    InitializeGIFUnit();
    if (auto f = ComputeFolders()) {
      SetFolders(*f);
      try {
        result = body(*f);
      } catch (...) {
        qCWarning(lcTl4) << name
                         << "failed:" << QString::fromStdString(ExceptionText(std::current_exception()));
        result = 1;
      }
    }
    FinalizeGIFUnit();
    Reset();
  } catch (...) {
    result = 1;
  }
  return result;
}
}  // namespace

ZK_EXPORT Integer IconLoad(const char*) { return Run(tl4::kIconLoad.Name, tl4standin::IconLoad); }
ZK_EXPORT Integer IconInformation(const char*) {
  return Run(tl4::kIconInformation.Name, tl4standin::IconInformation);
}
ZK_EXPORT Integer FolderSetUpIcon(const char*) {
  return Run(tl4::kFolderSetUpIcon.Name, tl4standin::FolderSetUpIcon);
}
ZK_EXPORT Integer GifAnimeSave(const char*) { return Run(tl4::kGifAnimeSave.Name, tl4standin::GifAnimeSave); }
ZK_EXPORT Integer PngLoad(const char*) { return 1; }
