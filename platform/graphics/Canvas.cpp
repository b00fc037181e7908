#include "platform/graphics/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

TCanvas::TCanvas(TBitmap* target) : target_(target) {}

TRect TCanvas::ClipRect() const {
  return target_ ? TRect{0, 0, target_->Width(), target_->Height()} : TRect{};
}

void TCanvas::MoveTo(Integer x, Integer y) { PenPos = {x, y}; }

void TCanvas::LineTo(Integer x, Integer y) {
  // Bresenham from PenPos, leaving out the end point.
  Integer x0 = PenPos.X, y0 = PenPos.Y;
  const Integer dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const Integer sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  Integer err = dx + dy;
  if (pen_.Style != psClear) {
    while (!(x0 == x && y0 == y)) {
      SetPixel(x0, y0, pen_.Color);
      const Integer e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  PenPos = {x, y};
}

void TCanvas::FillRect(const TRect& r) {
  if (!target_ || brush_.Style == bsClear) return;
  const Integer l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const Integer rr = std::min(r.Right, target_->Width()), b = std::min(r.Bottom, target_->Height());
  for (Integer y = t; y < b; ++y)
    for (Integer x = l; x < rr; ++x) target_->SetPixelColor(x, y, brush_.Color);
  target_->Changed(target_);
}

void TCanvas::Rectangle(Integer left, Integer top, Integer right, Integer bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  FillRect({left, top, right, bottom});
  if (pen_.Style == psClear) return;
  for (Integer x = left; x < right; ++x) {
    SetPixel(x, top, pen_.Color);
    SetPixel(x, bottom - 1, pen_.Color);
  }
  for (Integer y = top; y < bottom; ++y) {
    SetPixel(left, y, pen_.Color);
    SetPixel(right - 1, y, pen_.Color);
  }
}

void TCanvas::FrameRect(const TRect& r) {
  for (Integer x = r.Left; x < r.Right; ++x) {
    SetPixel(x, r.Top, brush_.Color);
    SetPixel(x, r.Bottom - 1, brush_.Color);
  }
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    SetPixel(r.Left, y, brush_.Color);
    SetPixel(r.Right - 1, y, brush_.Color);
  }
}

TColor TCanvas::GetPixel(Integer x, Integer y) const { return target_ ? target_->GetPixelColor(x, y) : -1; }

void TCanvas::SetPixel(Integer x, Integer y, TColor color) {
  if (target_) target_->SetPixelColor(x, y, color);
}

namespace {
QFont ToQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name));
  q.setPixelSize(std::max(1, std::abs(f.Height)));
  q.setBold(f.Style & fsBold);
  q.setItalic(f.Style & fsItalic);
  q.setUnderline(f.Style & fsUnderline);
  q.setStrikeOut(f.Style & fsStrikeOut);
  return q;
}
}  // namespace

void TCanvas::TextOut(Integer x, Integer y, const std::string& text) {
  if (!target_) return;
  const TPixelFormat pf = target_->PixelFormat();
  if (pf != pf24bit && pf != pf32bit && pf != pfDevice) target_->SetPixelFormat(pf24bit);
  QImage view = target_->MemoryView();
  if (view.isNull()) return;
  QPainter p(&view);
  QFont qf = ToQFont(font_);
  p.setFont(qf);
  QFontMetrics fm(qf);
  const QString s = QString::fromStdString(text);
  if (brush_.Style != bsClear) {
    const TColor c = ColorToRGB(brush_.Color);
    p.fillRect(x, y, fm.horizontalAdvance(s), fm.height(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  }
  const TColor c = ColorToRGB(font_.Color);
  p.setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  p.drawText(x, y + fm.ascent(), s);
  PenPos = {x + fm.horizontalAdvance(s), y};
  target_->Changed(target_);
}

Integer TCanvas::TextWidth(const std::string& text) {
  return QFontMetrics(ToQFont(font_)).horizontalAdvance(QString::fromStdString(text));
}

Integer TCanvas::TextHeight(const std::string&) { return QFontMetrics(ToQFont(font_)).height(); }

void TCanvas::Draw(Integer x, Integer y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  StretchDraw({x, y, x + graphic->Width(), y + graphic->Height()}, graphic);
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
  if (graphic) graphic->Draw(*this, r);
}

void TCanvas::StretchDrawBitmap(const TRect& r, const TBitmap& bitmap) {
  if (!target_ || bitmap.Empty()) return;
  const Integer w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w == 0 || h == 0) return;
  for (Integer dy = 0; dy < std::abs(h); ++dy) {
    const Integer y = h > 0 ? r.Top + dy : r.Top - 1 - dy;
    const Integer sy = static_cast<Integer>(static_cast<Int64>(dy) * bitmap.Height() / std::abs(h));
    for (Integer dx = 0; dx < std::abs(w); ++dx) {
      const Integer x = w > 0 ? r.Left + dx : r.Left - 1 - dx;
      const Integer sx = static_cast<Integer>(static_cast<Int64>(dx) * bitmap.Width() / std::abs(w));
      target_->SetPixelColor(x, y, bitmap.GetPixelColor(sx, sy));
    }
  }
  target_->Changed(target_);
}

void TCanvas::CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect) {
  if (!source.target_) return;
  const Integer dw = destRect.Width(), dh = destRect.Height(), sw = srcRect.Width(), sh = srcRect.Height();
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0 || !target_) return;
  for (Integer j = 0; j < std::abs(dh); ++j)
    for (Integer i = 0; i < std::abs(dw); ++i) {
      const Integer sx = srcRect.Left + static_cast<Integer>(static_cast<Int64>(i) * sw / std::abs(dw));
      const Integer sy = srcRect.Top + static_cast<Integer>(static_cast<Int64>(j) * sh / std::abs(dh));
      target_->SetPixelColor(destRect.Left + i, destRect.Top + j, source.target_->GetPixelColor(sx, sy));
    }
  target_->Changed(target_);
}
