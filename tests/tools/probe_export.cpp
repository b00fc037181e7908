// ZkProbe: reports whether the library state it finds is the fresh one (0) or not (1), then leaves
// everything dirty that an export could leave: state fields, folder paths, a stored work buffer, a
// window with a timer that is never freed, and a deferred delete.
#include <QTimer>
#include <QWidget>

#include "common/Folders.h"
#include "common/Settings.h"
#include "platform/graphics/Bitmap.h"
#include "tools/Effects.h"
#include "tools/Frame.h"
#include "tools/LibraryState.h"

extern "C" __attribute__((visibility("default"))) Integer ZkProbe(const char*) {
  return RunExport("ZkProbe", -1, [] {
    TLibraryState& st = Library();
    const bool fresh = !st.FormReady && st.MonitorNo == 0 && st.EffectP1 == 0 && st.EffectN1 == 0 &&
                       st.RgbStoredWidth == 0 && !st.HelperBitmap && st.Paths.WorkFolder.empty() &&
                       Folders().WorkFolder.empty() && SettingsModule() == TSettingsModule::Library;
    TBitmap probe(4, 4);
    TBitmap before(4, 4);
    // A restore kernel on a fresh library has nothing stored to restore from: the bitmap stays.
    probe.ScanLine(0)[0] = 77;
    ApplyEffect(probe, 0, 0, 4, 4, ekRestoreRgb);
    const bool untouched = probe.ScanLine(0)[0] == 77;

    InitAppDataPaths();
    st.FormReady = true;
    st.MonitorNo = 3;
    st.EffectP1 = 1.5;
    st.EffectN1 = 9;
    st.HelperBitmap = std::make_unique<TBitmap>(8, 8);
    StoreRgbWorkBuffer(before);
    auto* leaked = new QWidget;  // never freed: the frame must remove it with its timer
    leaked->setProperty(kLibraryWidgetProperty, true);
    leaked->show();
    (new QTimer(leaked))->start(10);
    (new QWidget)->deleteLater();
    SetSettingsModule(TSettingsModule::Viewer);
    return fresh && untouched ? 0 : 1;
  });
}
