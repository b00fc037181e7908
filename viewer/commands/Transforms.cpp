// Flips, rotations, colour operations, the grid and raster operations on the image in whichever holder
// it is. An image in the JPEG holder moves to the big image first; big images show a progress text in
// the caption while they work.
#include "viewer/commands/Transforms.h"

#include <optional>

#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/BusyPaint.h"
#include "platform/ui/Cursors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
// Cursor and caption come back on every path, an exception's too; the window keeps its picture while the
// work runs.
struct TBusyCaption {
  TForm1& form;
  std::string caption;
  TCursor cursor;
  std::optional<TBusyPaint> paint;
  // The old caption and cursor are read in the initialiser list, before the body sets the
  // hourglass and before any caller changes the caption.
  explicit TBusyCaption(TForm1& f) : form(f), caption(f.Caption()), cursor(ScreenCursor()) {
    SetScreenCursor(crHourGlass);
    paint.emplace(f);
  }
  ~TBusyCaption() {
    // The busy paint ends first, while the hourglass is still up; holding it in an optional lets
    // it go before the cursor and caption are put back.
    paint.reset();
    SetScreenCursor(cursor);
    form.SetCaption(caption);
  }
};

// The numbers are those of TransformWithProgress, not TPixelOp. A null result, for the grid,
// leaves the caption as it stands; kinds 3 and 5 to 11 share the default text.
const char* ProgressText(Integer kind) {
  switch (kind) {
    case 0:
      return "左右反転中・・";
    case 1:
      return "上下反転中・・";
    case 2:
      return "90度回転中・・";
    case 12:
      return "270度回転中・・";
    case 4:
      return nullptr;
    default:
      return "色変換中・・";
  }
}
}  // namespace

// The JPEG holder's decoded pixels become the big image, so every further operation works on one store.
void TForm1::MoveJpegToBigImage() {
  TDocument& doc = Document();
  // With BigLoaded set the pixels are already in the big image, so only the two holder flags below
  // change.
  if (!doc.BigLoaded) {
    SetCaption("データ変換中・・");
    ShowNow();
    TBitmap& src = doc.JpegHolder->Bitmap();
    auto big = NewBigImage();
    big->SetBitmaps(src.GetWidth(), src.GetHeight(), bbpf24bit);
    // Only the pixel bytes of a row are copied, three each and no row padding: a width of 101
    // gives 303 bytes.
    const size_t bytes = static_cast<size_t>(src.GetWidth()) * 3;
    for (Integer y = 0; y < src.GetHeight(); ++y)
      std::copy_n(src.ConstScanLine(y), bytes, big->GetScanline(y));
    // The new image is stored only once every row is in it, so an exception during the copy leaves
    // the document on its JPEG holder. The JPEG goes after that, because src refers to its bitmap.
    doc.BigImage = std::move(big);
    ReleaseJpegImage();
    doc.BigLoaded = true;
  }
  doc.HoldsJpeg = false;
  doc.HoldsBig = true;
}

// Works in place through row pointers, with the parameters last put in OpParams, so those must be
// set before the call. It does not repaint; the callers run ApplyZoom.
void TForm1::ApplyPixelOperation(Integer op) {
  TDocument& doc = Document();
  if (doc.HoldsBig && doc.BigImage)
    PixelOperationOnRows(RowsOf(*doc.BigImage), doc.BigImage->GetWidth(), op, Commands().OpParams);
  else
    PixelOperationOnRows(RowsOf(*doc.WorkBitmap), doc.WorkBitmap->GetWidth(), op, Commands().OpParams);
}

void TForm1::TransformWithProgress(Integer kind) {
  {
    TBusyCaption busy(*this);
    // This has to come before the switch: the operations below choose their target by HoldsBig and
    // BigImage, and RotateBigBitmap does nothing without a big image.
    if (Document().HoldsJpeg && Document().JpegHolder) MoveJpegToBigImage();
    if (const char* text = ProgressText(kind)) SetCaption(text);
    // Hourglass and caption on the screen before the work holds the message loop.
    ShowNow();
    switch (kind) {
      case 0:
        ApplyPixelOperation(poMirror);
        break;
      case 1:
        ApplyPixelOperation(poFlip);
        break;
      case 2:
        RotateBigBitmap(90);
        break;
      case 3:
        ApplyPixelOperation(poBlackToGrey);
        break;
      case 4:
        DrawGrid();
        break;
      case 5:
        ApplyPixelOperation(poGrey);
        break;
      case 6:
        ApplyPixelOperation(poInvert);
        break;
      case 7:
        ApplyPixelOperation(poBrightnessContrast);
        break;
      case 8:
        ApplyPixelOperation(poColorBalance);
        break;
      case 9:
        ApplyPixelOperation(poHsv);
        break;
      case 10:
        ApplyPixelOperation(poGamma);
        break;
      case 11:
        ApplyRasterOperation();
        break;
      case 12:
        RotateBigBitmap(270);
        break;
      default:
        break;
    }
    // Only the rotations swap width and height; after the other kinds the view's size and scroll
    // position still fit.
    if (kind == 2 || kind == 12) ResetViewAfterRotation();
  }
  // Runs after the block has closed, so the cursor and caption are already restored.
  ApplyZoom();
}

void TForm1::ResetViewAfterRotation() {
  Integer w = 0, h = 0;
  // Reads the size after the turn, so the rotated image must already be in its holder.
  CurrentImageSize(Document(), w, h);
  View().ViewOriginX = 0;
  View().ViewOriginY = 0;
  // The product is taken in floating point and its fraction dropped: 1001 pixels at 33 percent
  // give 330.33, so 330.
  View().ViewWidth = static_cast<Integer>(Trunc(static_cast<Extended>(w) * View().ZoomPercent / 100));
  View().ViewHeight = static_cast<Integer>(Trunc(static_cast<Extended>(h) * View().ZoomPercent / 100));
  ResetScrollPositions();
}

void TForm1::RotateBigBitmap(Integer angle) {
  TDocument& doc = Document();
  if ((angle != 90 && angle != 270) || !doc.BigImage) return;
  const Integer w = doc.BigImage->GetWidth(), h = doc.BigImage->GetHeight();
  auto rotated = NewBigImage();
  // Width and height change places: a 300 x 200 image turns into one 200 wide and 300 high. Source
  // and result exist together until the move below, so a rotation needs memory for both.
  rotated->SetBitmaps(h, w, bbpf24bit);
  RotateRows(RowsOf(*doc.BigImage), w, RowsOf(*rotated), angle);
  doc.BigImage = std::move(rotated);
}

void TForm1::RotateImage(Integer angle) {
  if (Document().NoImage || Slideshow().Running || (angle != 90 && angle != 270)) return;
  EndFitState();
  if (Document().HoldsJpeg || Document().HoldsBig) {
    // The angle becomes the progress kind: 2 for 90 degrees, 12 for 270.
    TransformWithProgress(angle == 90 ? 2 : 12);
    return;
  }
  TBitmap& work = *Document().WorkBitmap;
  // The working bitmap is both source and destination, so its pixels are copied out before SetSize
  // changes its shape.
  TBitmap copy(work.GetWidth(), work.GetHeight(), pf24bit);
  for (Integer y = 0; y < work.GetHeight(); ++y)
    std::copy_n(work.ConstScanLine(y), static_cast<size_t>(work.GetWidth()) * 3, copy.ScanLine(y));
  work.SetSize(copy.GetHeight(), copy.GetWidth());
  // The rows of work are collected only now, after SetSize, since pointers taken earlier would
  // belong to the old layout.
  RotateRows(RowsOf(copy), copy.GetWidth(), RowsOf(work), angle);
  ResetViewAfterRotation();
  ApplyZoom();
}

// Changes the bitmap's pixels only; showing the result is left to the caller.
void TForm1::FlipHorizontal(TBitmap* bitmap, Integer x, Integer y, Integer width, Integer height) {
  if (Document().NoImage || !bitmap) return;
  FlipAreaHorizontal(*bitmap, x, y, width, height);
}

void TForm1::FlipVertical(TBitmap* bitmap, Integer x, Integer y, Integer width, Integer height) {
  if (Document().NoImage || !bitmap) return;
  FlipAreaVertical(*bitmap, x, y, width, height);
}

void TForm1::DrawGrid() {
  const Integer spacing = GridSpacing(ReadSetting("GridSpace"));
  // Only the value 1 turns the numbers on.
  const bool numbers = ReadSetting("GridNo") == 1;
  if (Document().HoldsBig && Document().BigImage)
    DrawGridOnBigBitmap(*Document().BigImage, spacing, numbers);
  else
    DrawGridOnBitmap(*Document().WorkBitmap, spacing, numbers);
}

// Takes no operation number: the raster code and the colour both come from OpParams.
void TForm1::ApplyRasterOperation() {
  TDocument& doc = Document();
  if (doc.HoldsBig && doc.BigImage)
    RasterOperationOnRows(RowsOf(*doc.BigImage), doc.BigImage->GetWidth(), Commands().OpParams);
  else
    RasterOperationOnRows(RowsOf(*doc.WorkBitmap), doc.WorkBitmap->GetWidth(), Commands().OpParams);
}

// Menu handlers: the working bitmap directly, the JPEG holder and the big image with progress.
void TForm1::TransformCommand(Integer kind, Integer op) {
  // kind serves the progress path and op the working bitmap, so a caller must pass two numbers for
  // the same operation, such as 5 with poGrey. TransformWithProgress runs ApplyZoom itself, hence
  // the return.
  if (Document().HoldsJpeg || Document().HoldsBig) {
    TransformWithProgress(kind);
    return;
  }
  TBitmap& work = *Document().WorkBitmap;
  // Mirror and flip go through the area functions with the whole bitmap as the area, which also
  // brings in their check for NoImage.
  if (op == poMirror)
    FlipHorizontal(&work, 0, 0, work.GetWidth(), work.GetHeight());
  else if (op == poFlip)
    FlipVertical(&work, 0, 0, work.GetWidth(), work.GetHeight());
  else
    ApplyPixelOperation(op);
  ApplyZoom();
}

void TForm1::H1Click(TObject*) {
  if (Slideshow().Running) return;
  TransformCommand(0, poMirror);
}
void TForm1::V2Click(TObject*) {
  if (Slideshow().Running) return;
  TransformCommand(1, poFlip);
}
// RotateImage checks for a running slideshow itself.
void TForm1::N9092Click(TObject*) { RotateImage(90); }
void TForm1::N27021Click(TObject*) { RotateImage(270); }
void TForm1::B1Click(TObject*) { TransformCommand(3, poBlackToGrey); }
void TForm1::G2Click(TObject*) { TransformCommand(5, poGrey); }
void TForm1::I3Click(TObject*) { TransformCommand(6, poInvert); }
