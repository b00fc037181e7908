// The zoom commands: the presets, the steps, smoothing on or off.
#include <QScopedValueRollback>
#include <algorithm>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyState.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"

namespace {
std::string ZoomCaption(Integer zoom) { return std::to_string(zoom) + "%"; }

// Whose size the zoomed view is measured from: the presets take the working bitmap's, the steps the shown
// image's.
enum class TSizeOf { WorkBitmap, CurrentImage };

// The view at the zoom from the image's top-left corner. The size is read after the window is restored,
// which may re-render.
void ShowFromTopLeft(TForm1& form, TSizeOf sizeOf) {
  if (form.WindowState() == wsMaximized) form.SetWindowState(wsNormal);
  form.View().ViewOriginX = form.View().ViewOriginY = 0;
  form.ResetScrollPositions();
  Integer iw = 0, ih = 0;
  if (sizeOf == TSizeOf::WorkBitmap) {
    iw = form.Document().WorkBitmap->Width();
    ih = form.Document().WorkBitmap->Height();
  } else {
    CurrentImageSize(form.Document(), iw, ih);
  }
  const Extended scale = form.View().ZoomPercent / 100.0L;
  form.View().ViewWidth = TruncInt(iw * scale);
  form.View().ViewHeight = TruncInt(ih * scale);
  if (form.GifAnimationShows()) form.RestartGifAnimation();
  form.ApplyZoomKeepingWindowSize();
}
}  // namespace

void TForm1::EndFitState() {
  View().FitZoom = 0.0;
  View().FitScreen = false;
  ShowMaximiseGlyph();
}

void TForm1::ApplyZoomKeepingWindowSize() {
  const QScopedValueRollback keep(keepWindowSize_, true);
  ApplyZoom();
}

void TForm1::ZoomClick(TObject* sender) {
  if (Document().NoImage) return;
  EndFitState();
  Item(mi::N18001)->SetCaption(ZoomCaption(View().ZoomPercent));
  if (auto* item = dynamic_cast<TMenuItem*>(sender)) View().ZoomPercent = item->Tag;
  if (TMenuId preset = PresetZoomItem(View().ZoomPercent)) Item(preset)->SetChecked(true);
  ShowFromTopLeft(*this, TSizeOf::WorkBitmap);
}

void TForm1::StepZoom(Integer direction) {
  if (Document().NoImage || (direction != 1 && direction != -1)) return;
  if (View().FitZoom != 0.0) {
    // A fit zoom can lie outside the zoom range (a tiny or a huge image); the steps start inside it.
    View().ZoomPercent = static_cast<Integer>(std::clamp<Int64>(Trunc(View().FitZoom), 1, 800));
    EndFitState();
  }
  if (ShiftStarHeld()) {
    const Integer next = NextPresetZoom(View().ZoomPercent, direction);
    if (next != View().ZoomPercent) Item(PresetZoomItem(next))->Click();
    Item(mi::N18001)->SetCaption(ZoomCaption(View().ZoomPercent));
    Item(mi::N1005)->SetCaption(ZoomCaption(View().ZoomPercent));
    if (Pointer().ZoomBoxShiftKey == 1) {
      HideZoomBox();
      Timer1Timer(nullptr);
    }
  } else {
    if ((direction == -1 && View().ZoomPercent <= 1) || (direction == 1 && View().ZoomPercent >= 800)) return;
    View().ZoomPercent += direction;
    ShowFromTopLeft(*this, TSizeOf::CurrentImage);
    for (TMenuId id : {mi::N18001, mi::N1005}) {
      Item(id)->SetCaption(ZoomCaption(View().ZoomPercent));
      Item(id)->SetChecked(true);
    }
  }
  // A held key or a spun wheel must not pile up slow renders.
  if (View().SlowRender) DiscardPendingInput();
}

void TForm1::N23Click(TObject*) {
  if (Slideshow().Running) return;
  // Read as it renders: only 1 smooths, so any other value turns smoothing on.
  const Integer mode = ReadSetting("CgExtendMode") == 1 ? 0 : 1;
  WriteIniInteger(zk::kSection, "CgExtendMode", mode);
  Item(mi::N23)->SetChecked(mode == 1);
  if (View().ZoomPercent > 100) ApplyZoom();
}
