#pragma once
// The preview engine of the adjustment and JPEG dialogs: the source shown at one of ten zoom steps
// around a view offset that the user drags, the untouched preview stored into a work buffer after every
// render, and the window behaviour the six preview dialogs share (TPreviewDialog).
//
// Its state lives in Library().Preview, so every export starts from a fresh engine.

#include <memory>
#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"
#include "tools/Frame.h"
#include "tools/PreviewState.h"

class TBitmap;

TPreviewState& Preview();

void ResetPreviewState();
// The size of the picture shown: the source bitmap's, or the one a dialog whose pixels live elsewhere gave.
TSize PreviewSourceSize();
// Sizes PreviewBitmap to the visible part of the zoomed source, draws it, stores the work buffer.
void RenderPreview(Integer areaWidth, Integer areaHeight, Integer zoomPercent);
void ApplyPreviewZoom();
void ClampPreviewPan(bool fromDrag, Integer mouseX, Integer mouseY);
void BeginPreviewDrag(Integer x, Integer y);
// The move of a drag: leftDown is the left button's physical state at this moment.
void DragPreview(Integer x, Integer y, bool leftDown);
void EndPreviewDrag();

// A dialog with a live preview above its control panel Panel1 (121 pixels, bottom left) and the zoom
// group RadioGroup1 beside it. Subclasses put their controls on Panel1 and give RefreshPreview.
class TPreviewDialog : public TToolDialog {
 public:
  TPreviewDialog(std::string name, const std::string& caption, Integer clientWidth, Integer clientHeight);
  ~TPreviewDialog() override;

  // The area above the panel, then a first render at 100 %, and the minimum size.
  void PrepareArea();
  // The minimum tracking size: the zoom group and the frame.
  void PrepareMinimumSize();
  // What follows a zoom change or a drag step: the adjustment dialogs re-run their kernel, the JPEG
  // dialog repaints.
  virtual void RefreshPreview() { Invalidate(); }
  void RadioGroup1Click(TObject* sender);

  TPanel Panel1;
  TRadioGroup RadioGroup1;

 protected:
  void Paint() override;
  void Resize() override;
  void TextsFitted() override;

 private:
  class QObject* mouseTap_ = nullptr;
};

inline constexpr Integer kPreviewPanelHeight = 121;
inline constexpr Integer kZoomGroupHeight = kPreviewPanelHeight - 4;
