// TBigBitmapCanvas: one canvas call made on every strip in image coordinates.
#include "imaging/BigBitmap/BigBitmap.h"

TBigBitmapCanvas::TBigBitmapCanvas(TBigBitmap* owner) : owner_(owner) {}

// DeleteObject does nothing harmful with the null handle of a canvas that has no region.
TBigBitmapCanvas::~TBigBitmapCanvas() { DeleteObject(ClipRgn); }

void TBigBitmapCanvas::PrepareStrips() {
  const auto& strips = owner_->Strips();
  const Integer sh = owner_->StripHeight();
  for (size_t i = 0; i < strips.size(); ++i) {
    TCanvas& c = strips[i]->Canvas();
    c.Font().Assign(font_);
    c.Brush().Assign(brush_);
    c.Pen().Assign(pen_);
    c.CopyMode = CopyMode;
    c.TextFlags = TextFlags;
    // Image row y lands on row y - i * sh of strip i: with 279 rows per strip, strip 2 has origin
    // 558 and row 600 becomes its row 42.
    c.SetWindowOrg(0, static_cast<Integer>(static_cast<Int64>(i) * sh));
  }
  if (ClipRgn) SetupClipRgn(false);
}

// Code that draws from the strips or into one expects row 0 at the strip's own top, so each canvas
// call ends with this.
void TBigBitmapCanvas::ResetOrigins() {
  for (const auto& s : owner_->Strips()) s->Canvas().SetWindowOrg(0, 0);
}

void TBigBitmapCanvas::SetupClipRgn(bool force) {
  const auto& strips = owner_->Strips();
  if (!ClipRgn) {
    for (const auto& s : strips) SelectClipRgn(s->Canvas().Handle(), nullptr);
    return;
  }
  if (strips.empty()) return;
  // Strip 0 stands for all: a region already selected there ends the call, so replacing ClipRgn
  // takes force to have effect.
  if (!force) {
    HRGN test = CreateRectRgn(0, 0, 0, 0);
    if (!test) throw EBigBitmapError("TBigBitmapCanvas.SetupClipRgn: Cannot Create Rgn for Test");
    const int result = GetClipRgn(strips[0]->Canvas().Handle(), test);
    DeleteObject(test);
    if (result == 1) return;
    if (result == 0)
      throw EBigBitmapError("TBigBitmapCanvas.SetupClipRgn: Failed to retrieve Clipping Region");
  }
  // CombineRgn needs an existing region as its target, hence the empty one.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  if (!copy) throw EBigBitmapError("TBigBitmapCanvas.SetupClipRgn: Cannot Create Rgn for Clipping");
  if (CombineRgn(copy, ClipRgn, nullptr, RGN_COPY) == ERROR_REGION) {
    DeleteObject(copy);
    throw EBigBitmapError("TBigBitmapCanvas.SetupClipRgn: Cannot Copy Rgn for Clipping");
  }
  const Integer sh = owner_->StripHeight();
  for (const auto& s : strips) {
    SelectClipRgn(s->Canvas().Handle(), copy);
    // Clip regions use device units and ignore the window origin, so the region itself moves up
    // one strip height each time. SelectClipRgn takes a copy, which leaves this one free to shift.
    OffsetRgn(copy, 0, -sh);
  }
  DeleteObject(copy);
}

void TBigBitmapCanvas::Draw(Integer x, Integer y, TGraphic* graphic) {
  PrepareStrips();
  for (const auto& s : owner_->Strips()) s->Canvas().Draw(x, y, graphic);
  ResetOrigins();
  owner_->SetModified(true);
}

// Strips the line misses get the call too, because each keeps its own pen position and the next
// line starts from it.
void TBigBitmapCanvas::LineTo(Integer x, Integer y) {
  PrepareStrips();
  for (const auto& s : owner_->Strips()) s->Canvas().LineTo(x, y);
  ResetOrigins();
  owner_->SetModified(true);
}

// Changes no pixels, so the image is not marked modified.
void TBigBitmapCanvas::MoveTo(Integer x, Integer y) {
  PrepareStrips();
  for (const auto& s : owner_->Strips()) s->Canvas().MoveTo(x, y);
  ResetOrigins();
}

void TBigBitmapCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  PrepareStrips();
  for (const auto& s : owner_->Strips()) s->Canvas().Rectangle(x1, y1, x2, y2);
  ResetOrigins();
  owner_->SetModified(true);
}

// Text across a strip border is drawn on both strips, each keeping the part that falls within it.
void TBigBitmapCanvas::TextOut(Integer x, Integer y, const std::string& text) {
  PrepareStrips();
  for (const auto& s : owner_->Strips()) s->Canvas().TextOut(x, y, text);
  ResetOrigins();
  owner_->SetModified(true);
}
