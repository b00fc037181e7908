// Text records of the metafile device: fonts from logical font records, alignment, background and
// per-character advances.
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "platform/graphics/MetafileDevice.h"
#include "platform/graphics/MetafileDeviceInternal.h"

namespace mf {

namespace {
constexpr double kMaxFontPx = 16384;
constexpr Byte FIXED_PITCH = 1, FF_ROMAN = 0x10;
constexpr Byte NONANTIALIASED_QUALITY = 3;
}  // namespace

// Builds the Qt font for the selected logical font, sized in device pixels through ScaleX and
// ScaleY. The escapement is not applied here; TextRun rotates the painter instead.
QFont Device::MakeFont() const {
  const LogFont& f = S().font;
  QFont font;
  // Faces missing here (the Windows ones) fall back to the IPA fonts: serif faces to Mincho, fixed
  // pitch to the fixed Gothic, everything else to the proportional Gothic.
  const QString face = f.face.trimmed();
  // The low two bits hold the pitch and the high four the family, so each is masked before
  // comparing.
  const bool fixed = (f.pitchAndFamily & 3) == FIXED_PITCH;
  const bool serif = (f.pitchAndFamily & 0xF0) == FF_ROMAN || face.contains(u"明朝") ||
                     face.contains(QStringLiteral("Mincho"), Qt::CaseInsensitive);
  QStringList families;
  // Qt tries the families in order, so the requested face wins when it is installed.
  if (!face.isEmpty()) families << face;
  if (serif) families << (fixed ? QStringLiteral("IPAMincho") : QStringLiteral("IPAPMincho"));
  families << (fixed ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic"));
  font.setFamilies(families);
  font.setKerning(false);
  // Zero means no preference and becomes normal weight, 400; other values are held to the range Qt
  // accepts.
  const int weight = f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  if (f.quality == NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);
  // A negative height is the character (em) height, a positive one the cell height.
  double px = f.height == 0 ? 12 : std::abs(static_cast<double>(f.height)) * ScaleY();
  // Qt sizes fonts by em, so a cell height has to be converted. The ratio is measured at 256
  // pixels, where rounding matters little: if the cell there is 320, a height of 20 gives 20 * 256
  // / 320 = 16 pixels.
  if (f.height > 0) {
    QFont probe = font;
    probe.setPixelSize(256);
    const QFontMetricsF fm(probe);
    const double cell = fm.ascent() + fm.descent();
    if (cell > 0) px = px * 256 / cell;
  }
  // Must come before the clamp, because NaN passes through std::clamp and converting it to int is
  // undefined.
  if (!std::isfinite(px)) px = 12;
  font.setPixelSize(static_cast<int>(std::clamp(std::round(px), 1.0, kMaxFontPx)));
  // Zero keeps the natural proportions. Otherwise the stretch is a percentage of the average width
  // at the final pixel size, so this follows setPixelSize: wanted 8 against natural 10 gives 80.
  if (f.width != 0) {
    const double natural = QFontMetricsF(font).averageCharWidth();
    const double wanted = std::abs(static_cast<double>(f.width)) * ScaleX();
    if (natural > 0 && std::isfinite(wanted))
      font.setStretch(static_cast<int>(std::clamp(std::round(wanted / natural * 100), 1.0, 4000.0)));
  }
  return font;
}

// Shared layout for Text and GlyphText: it works out width, alignment, clip and background, then
// calls paint with the baseline start and the pen offsets. An empty offset list tells paint to use
// the font's own advances.
void Device::TextRun(QPointF ref, size_t units, const std::vector<double>& dx, Cardinal options,
                     const std::optional<QRectF>& rect, const QFont& font, double naturalWidth,
                     const std::function<void(QPainter&, QPointF, const std::vector<double>&)>& paint) {
  State& s = S();
  if (s.inPath) return;  // glyph outlines are not added to paths
  // Each character costs about its em square; the cell background its area.
  const double em = std::max(1, font.pixelSize());
  // The charge is made before any drawing, and a refusal skips the whole record, including the
  // current position update. Ten units at 20 pixels cost 11 * 400 = 4400; the extra unit makes
  // even empty text cost something.
  if (!Spend(static_cast<int64_t>(static_cast<double>(units + 1) * em * em))) return;
  const bool updateCp = (s.textAlign & TA_UPDATECP) != 0;
  // With TA_UPDATECP the record's own reference point is ignored in favour of the current
  // position.
  if (updateCp) ref = s.cur;
  const QFontMetricsF fm(font);
  const double sx = ScaleX();
  // Pen positions of the units along the baseline, in pixels.
  std::vector<double> xs(units, 0);
  double width = 0;
  // The given advances are used only when they cover every unit. Each offset is the sum of the
  // steps before it, so scaled steps 6, 12 give offsets 0, 6 and a width of 18.
  if (dx.size() >= units && units > 0) {
    for (size_t i = 0; i < units; ++i) {
      xs[i] = width;
      const double step = dx[i] * sx;
      // Bounding each step keeps one broken advance from turning all later positions into NaN or
      // infinity.
      width += std::isfinite(step) ? std::clamp(step, -kCoordLimit, kCoordLimit) : 0;
    }
  } else {
    width = naturalWidth + s.charExtra * sx * static_cast<double>(units);
    xs.clear();
  }
  const QPointF origin = ToDevice(ref);
  const QPointF o(RoundPx(origin.x()), RoundPx(origin.y()));
  const double angle = S().font.escapement / 10.0;
  double x0 = 0;
  // TA_CENTER contains the TA_RIGHT bit, so the masked value is compared as a whole instead of
  // testing single bits. The same holds for TA_BASELINE and TA_BOTTOM below.
  const Cardinal h = s.textAlign & TA_CENTER;
  if (h == TA_CENTER)
    x0 = -width / 2;
  else if (h == TA_RIGHT)
    x0 = -width;
  const Cardinal v = s.textAlign & TA_BASELINE;
  // Offset from the reference point down to the baseline. The top alignment default puts the
  // baseline one ascent lower, bottom alignment one descent higher.
  double baseline = fm.ascent();
  if (v == TA_BASELINE)
    baseline = 0;
  else if (v == TA_BOTTOM)
    baseline = -fm.descent();

  // The opaque rectangle is filled first so that the text lands on top of it. It does not depend
  // on bkMode, which controls only the cell background behind the characters.
  if (rect && (options & ETO_OPAQUE)) {
    PaintSource bk;
    bk.color = Resolve(s.bkColor);
    FillRegionDevice(LogicalRectRegion(*rect), bk, R2_COPYPEN);
  }
  QRegion clip = EffectiveClip();
  if (rect && (options & ETO_CLIPPED)) clip &= LogicalRectRegion(*rect);
  if (!clip.isEmpty()) {
    QPainter p(setup_.work);
    // Clip and origin are in device coordinates, so the shift by workOrigin comes first and the
    // clip is set before the text rotation, which would otherwise turn it too.
    p.translate(-setup_.workOrigin);
    p.setClipRegion(clip);
    p.translate(o);
    // Escapement counts tenths of a degree counterclockwise while Qt turns clockwise, hence the
    // minus sign. Rotating after the move to o makes the reference point the pivot.
    p.rotate(-angle);
    if (s.bkMode == OPAQUE) {
      const QColor bk(Resolve(s.bkColor));
      p.fillRect(QRectF(x0, baseline - fm.ascent(), width, fm.ascent() + fm.descent()), bk);
    }
    p.setFont(font);
    p.setPen(QColor(Resolve(s.textColor)));
    paint(p, QPointF(x0, baseline), xs);
  }
  if (updateCp) {
    // The width is in pixels, so it is scaled back to logical units. Right-aligned text moves the
    // position left, left-aligned text moves it right, and centred text leaves it alone.
    const double logicalWidth = sx > 0 ? width / sx : 0;
    if (h == TA_RIGHT)
      s.cur = QPointF(ref.x() - logicalWidth, ref.y());
    else if (h != TA_CENTER)
      s.cur = QPointF(ref.x() + logicalWidth, ref.y());
  }
}

void Device::Text(QPointF ref, const QString& text, const std::vector<double>& dx, Cardinal options,
                  const std::optional<QRectF>& rect) {
  const QFont font = MakeFont();
  const double natural = text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text);
  TextRun(ref, static_cast<size_t>(text.size()), dx, options, rect, font, natural,
          [&](QPainter& p, QPointF at, const std::vector<double>& xs) {
            // Without offsets the string is drawn in one call; with them each character is placed
            // separately.
            if (xs.empty()) {
              p.drawText(at, text);
              return;
            }
            for (qsizetype i = 0; i < text.size(); ++i) {
              // A surrogate pair is one character at the first unit's position.
              const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
              p.drawText(QPointF(at.x() + xs[static_cast<size_t>(i)], at.y()), text.mid(i, len));
              // Together with the loop's own increment this steps over the low surrogate, whose
              // offset is not used.
              i += len - 1;
            }
          });
}

void Device::GlyphText(QPointF ref, const std::vector<quint32>& glyphs, const std::vector<double>& dx,
                       Cardinal options, const std::optional<QRectF>& rect) {
  const QFont font = MakeFont();
  const QRawFont raw = QRawFont::fromFont(font);
  // Glyph numbers only mean something in the font they were taken from; with a substitute face the
  // glyphs would be wrong, so only the background is drawn.
  const bool sameFace =
      raw.isValid() && raw.familyName().compare(S().font.face.trimmed(), Qt::CaseInsensitive) == 0;
  // With a substitute face the natural width stays 0, so the cell background then gets its width
  // from dx when that is given.
  QList<quint32> indexes(glyphs.begin(), glyphs.end());
  double natural = 0;
  if (sameFace)
    for (const QPointF& a : raw.advancesForGlyphIndexes(indexes)) natural += a.x();
  TextRun(ref, glyphs.size(), dx, options, rect, font, natural,
          [&](QPainter& p, QPointF at, const std::vector<double>& xs) {
            if (!sameFace || indexes.isEmpty()) return;
            QList<QPointF> positions;
            double x = 0;
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
            for (qsizetype i = 0; i < indexes.size(); ++i) {
              // Positions are relative to the run's origin, which drawGlyphRun puts at the
              // baseline start. The running sum x serves only when there are no explicit offsets.
              positions << QPointF(xs.empty() ? x : xs[static_cast<size_t>(i)], 0);
              x += advances.value(i).x();
            }
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            p.drawGlyphRun(at, run);
          });
}

}  // namespace mf
