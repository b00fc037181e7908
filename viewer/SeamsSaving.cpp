// Defaults of the seams that saving and the clipboard call (see Seams.h).
#include "viewer/Seams.h"
#include "viewer/Unit1/Loading.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace seam {
void CopyGifAnimationToClipboard(TForm1&) {}

bool OpenKeepingZoom(TForm1& form, const std::string& path) {
  TViewerState& v = Viewer();
  Integer oldW = 0, oldH = 0;
  CurrentImageSize(v, oldW, oldH);
  const Integer oldZoom = v.ZoomPercent;
  if (!form.OpenImage(path)) return false;
  Integer w = 0, h = 0;
  CurrentImageSize(v, w, h);
  if (w == oldW && h == oldH) v.RestoreZoomOnce = oldZoom;
  return true;
}
}  // namespace seam
