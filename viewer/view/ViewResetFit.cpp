// Fit to screen: the image scaled to its monitor with a real zoom, and back to the place and zoom from
// before.
#include <QScopedValueRollback>

#include <algorithm>

#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/ui/Application.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemMetrics.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"
#include "viewer/view/ViewReset.h"

TFitZoom ComputeFitZoom(Integer monitorWidth, Integer monitorHeight, Integer imageWidth,
                        Integer imageHeight) {
  TFitZoom r;
  if (imageWidth <= 0 || imageHeight <= 0) return r;
  const Extended a = static_cast<Extended>(monitorHeight) / imageHeight * 100;
  const Extended b = static_cast<Extended>(monitorWidth) / imageWidth * 100;
  Extended fit;
  bool whole;
  if (a >= b) {
    fit = b;
    whole = monitorWidth % imageWidth == 0;
  } else {
    fit = a;
    whole = monitorHeight % imageHeight == 0;
  }
  r.FitZoom = static_cast<double>(fit);
  // The integer zoom stays in the zoom range, also for images far smaller or larger than the monitor.
  r.Zoom = static_cast<Integer>(std::clamp<Int64>(Trunc(fit) + (whole ? 0 : 1), 1, 800));
  return r;
}

void TForm1::ToggleFitScreen() {
  TDocument& doc = Document();
  if (doc.NoImage) return;
  struct Toggling {
    bool& flag;
    bool old;
    ~Toggling() { flag = old; }
  } toggling{togglingFit_, togglingFit_};
  togglingFit_ = true;
  if (Chrome().WindowMode == wmoWindow) SetWindowMode(1);
  LayoutButtonPanels(doc.CurrentName);
  LayoutSaveButtons(doc.CurrentName);
  LayoutSystemPanel(doc.CurrentName);
  View().FitZoom = 0.0;
  View().FitMaximised = false;
  // Fit is toggled off when it is on (or a slideshow runs).
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  if (!View().FitScreen && !Slideshow().Running) {
    View().PreFitLeft = Left();
    View().PreFitTop = Top();
    View().PreFitZoom = View().ZoomPercent;
  }
  // The room the window's monitor gives.
  const auto monitors = Monitors();
  Integer mw = 0, mh = 0;
  if (!monitors.empty()) {
    const TMonitor& m = monitors.at(static_cast<size_t>(MonitorNumberOfWindow(*this)));
    SetBounds(m.Left(), m.Top(), Width(), Height());
    mw = m.Width();
    mh = m.Height();
  }
  if (View().FitScreen) {
    // Leaving: the image again at its place and zoom from before.
    if (Chrome().WindowMode == wmoWindow) SetWindowState(wsNormal);
    ShowMaximiseGlyph();
    if (FileExistsLongPath(doc.CurrentName)) {
      OpenImage(doc.CurrentName);
    } else if (doc.CurrentName == zk::kClipboardName) {
      const QScopedValueRollback fromWorkBitmap(doc.ClipboardReload, true);
      OpenImage(doc.CurrentName);
    }
    Hide();
    ResetViewAfterLoad();
    Show();
    View().FitScreen = false;
  } else {
    // Entering.
    if (Chrome().WindowMode == wmoWindow) {
      if (WindowState() != wsMaximized) SetWindowState(wsMaximized);
      mw -= 2 * GetSystemMetrics(SM_CYFRAME);
      mh -= 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU);
      View().FitMaximised = true;
    }
    const TFitZoom fit = ComputeFitZoom(mw, mh, iw, ih);
    View().FitZoom = fit.FitZoom;
    View().ZoomPercent = fit.Zoom;
    if (!Slideshow().Running) {
      ShowRestoreGlyph();
      Item(mi::N18001)->SetCaption(FormatZoomText(View().ZoomPercent, View().FitZoom));
      View().FitScreen = true;
    }
    ApplyZoom();
  }
  // A shown GIF animation restarts at the new size.
  if (GifAnimationShows()) RestartGifAnimation();
  if (doc.GifAutoStart) {
    StartGifAnimation(doc.CurrentName);
    doc.GifAutoStart = false;
  }
  // The image-only mode keeps its panels.
  if (Chrome().WindowMode == wmoImageOnly) {
    SetControlVisible(ctl::PanelSystem, true);
    if (Chrome().BtnMode == 1 && !Chrome().WelcomeShown) SetControlVisible(ctl::PanelBase2, true);
  }
  // Tick the preset zoom item if the zoom is one.
  if (TMenuId preset = PresetZoomItem(View().ZoomPercent)) Item(preset)->SetChecked(true);
  // A small move makes the window system bring everything up to date.
  for (Integer dy : {1, 1, -2}) {
    SetBounds(Left(), Top() + dy, Width(), Height());
    Application()->ProcessMessages();
  }
  ApplyMinTrackSize();
}

void TForm1::N53Click(TObject*) { ToggleFitScreen(); }
