#pragma once
// The preview engine's state (one per export, inside the library state).

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

class TBitmap;

enum TWorkBufferMode { wbmNone = -1, wbmRgb = 0, wbmHsv = 1, wbmBitmapCopy = 2 };

struct TPreviewState {
  std::unique_ptr<TBitmap> SourceBitmap, PreviewBitmap;
  Integer PreviewAreaWidth = 0, PreviewAreaHeight = 0;
  Integer PreviewZoomPercent = 100;
  // Stored as the double the engine keeps; 1.0 at rest, so a zoom change never divides by zero.
  double PreviewZoomFactor = 1.0, PreviousZoomFactor = 1.0;
  Integer ViewOffsetX = 0, ViewOffsetY = 0;
  bool MeasureOnly = false;
  TPoint LastMousePoint{-1, -1};
  bool DragActive = false;
  TPoint DragOrigin, LastAcceptedPoint;
  bool ReanchorDrag = false;
  Integer WorkBufferMode = wbmNone;
  std::string TempJpegPath;
  // Set by a dialog that makes the preview's pixels itself (elsewhere): rendering then only sizes the
  // preview and asks for them.
  std::function<void()> MakePixelsElsewhere;
  // Such a dialog may hold no source bitmap (its pixels live elsewhere too): the picture's size then.
  Integer ElsewhereWidth = 0, ElsewhereHeight = 0;
};
