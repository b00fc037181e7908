/*
 * Holds a metafile as its raw bytes plus sizes worked out at load time, and draws it by playing
 * the records anew on every call. Loading parses the header as EMF first and as WMF second, checks
 * the size, and only then replaces the held picture. Drawing cuts the canvas's clip box into
 * bands; for each one the target's pixels are copied into an RGB32 work image, the records are
 * played over it, and the pixels that differ from a copy taken beforehand go back. The work image
 * therefore has to be filled before the records run.
 */
#include "platform/graphics/Metafile.h"

#include <QImage>
#include <algorithm>
#include <cstring>

#include "platform/core/StopRequest.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/MetafileDevice.h"
#include "platform/graphics/MetafileFormat.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidMetafile); }

// The pixels of one band: 16 MiB of work image, and as much again for the copy beside it.
constexpr Int64 kMetafileBandPixels = Int64{4} << 20;

// The side limits come first, so the product is only formed for sides up to 32767 and cannot
// overflow. Zero is accepted on either side; negative sizes are not.
bool SizeAcceptable(Int64 w, Int64 h) {
  return w >= 0 && h >= 0 && w <= kMaxMetafileSide && h <= kMaxMetafileSide && w * h <= kMaxMetafilePixels;
}

// Pixels of the target inside `area` as RGB32, and back.
void ReadTarget(TBitmap& target, const TRect& area, QImage& work) {
  const TPixelFormat pf = target.PixelFormat();
  for (Integer y = area.Top; y < area.Bottom; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(work.scanLine(y - area.Top));
    // These formats are read straight from the row, stored B, G, R with 3 or 4 bytes a pixel. The
    // others go pixel by pixel through GetPixelColor, which spares this code from knowing their
    // layout.
    if (pf == pf24bit || pf == pf32bit || pf == pfDevice) {
      const int step = pf == pf24bit ? 3 : 4;
      const Byte* p = target.ScanLine(y) + static_cast<size_t>(area.Left) * step;
      for (Integer x = 0; x < area.Width(); ++x, p += step) out[x] = qRgb(p[2], p[1], p[0]);
    } else {
      for (Integer x = 0; x < area.Width(); ++x) {
        const TColor c = target.GetPixelColor(area.Left + x, y);
        out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
  }
}

// Writes only what the records changed, so that indexed targets keep their untouched indices and
// 32-bit targets their fourth byte.
void WriteTarget(TBitmap& target, const TRect& area, const QImage& work, const QImage& before) {
  const TPixelFormat pf = target.PixelFormat();
  for (Integer y = area.Top; y < area.Bottom; ++y) {
    const QRgb* now = reinterpret_cast<const QRgb*>(work.constScanLine(y - area.Top));
    const QRgb* old = reinterpret_cast<const QRgb*>(before.constScanLine(y - area.Top));
    Byte* row = nullptr;
    const int step = pf == pf24bit ? 3 : 4;
    if (pf == pf24bit || pf == pf32bit || pf == pfDevice) row = target.ScanLine(y);
    for (Integer x = 0; x < area.Width(); ++x) {
      // The top byte is masked out because only colour counts as a change. A record that paints a
      // pixel in the colour it already had leaves the target's pixel unwritten.
      if (((now[x] ^ old[x]) & 0xFFFFFFu) == 0) continue;
      if (row) {
        Byte* p = row + static_cast<size_t>(area.Left + x) * step;
        p[0] = static_cast<Byte>(qBlue(now[x]));
        p[1] = static_cast<Byte>(qGreen(now[x]));
        p[2] = static_cast<Byte>(qRed(now[x]));
      } else {
        target.SetPixelColor(area.Left + x, y,
                             RGB(static_cast<Byte>(qRed(now[x])), static_cast<Byte>(qGreen(now[x])),
                                 static_cast<Byte>(qBlue(now[x]))));
      }
    }
  }
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

// Only the sizes change; the bytes in data_ stay, so a saved file still carries its own size. 96
// pixels are one inch, or 2540 units of 0.01 mm: a value of 192 gives 5080.
void TMetafile::SetWidth(Integer value) {
  if (value == width_) return;
  width_ = value;
  mmWidth_ = MulDiv(value, 2540, 96);
  Changed(this);
}

void TMetafile::SetHeight(Integer value) {
  if (value == height_) return;
  height_ = value;
  mmHeight_ = MulDiv(value, 2540, 96);
  Changed(this);
}

void TMetafile::Clear() {
  data_.clear();
  enhanced_ = false;
  width_ = height_ = mmWidth_ = mmHeight_ = 0;
  inch_ = 0;
  Changed(this);
}

void TMetafile::LoadFromStream(TStream& stream) {
  // The rest of the stream is the file: nothing larger than the data itself is allocated.
  const Int64 size = stream.Remaining();
  // Stops the cast below from cutting the length short where size_t is narrower than 64 bits.
  if (static_cast<UInt64>(size) > SIZE_MAX) Invalid();
  std::vector<Byte> bytes(static_cast<size_t>(size));
  if (size > 0) stream.ReadBuffer(bytes.data(), size);
  LoadFromBytes(std::move(bytes));
}

// Works on locals until all checks have passed, so a file that raises leaves the previous picture
// and its sizes as they were.
void TMetafile::LoadFromBytes(std::vector<Byte> bytes) {
  mf::EmfHeader emf;
  mf::WmfHeader wmf;
  Int64 w = 0, h = 0, mmW = 0, mmH = 0;
  bool enhanced = false;
  Word inch = 0;
  if (mf::ParseEmf(bytes.data(), bytes.size(), emf)) {
    enhanced = true;
    // The buffer takes the length ParseEmf reports. Bytes that followed the metafile in the stream
    // are dropped and SaveToStream will not write them.
    bytes.resize(emf.bytes);
    // Subtracted in 64 bits, since two 32-bit edges can lie further apart than 32 bits hold. The
    // range check then makes the later narrowing to Integer lossless.
    mmW = Int64{emf.frame[2]} - emf.frame[0];
    mmH = Int64{emf.frame[3]} - emf.frame[1];
    if (mmW < 0 || mmH < 0 || mmW > INT32_MAX || mmH > INT32_MAX) Invalid();
    // From 0.01 mm to pixels at 96 per inch: a frame 2540 wide gives 96, one 1000 wide gives 37.8
    // and so 38.
    w = Round(static_cast<Extended>(mmW) * 96 / 2540);
    h = Round(static_cast<Extended>(mmH) * 96 / 2540);
  } else if (mf::ParseWmf(bytes.data(), bytes.size(), wmf)) {
    if (wmf.placeable) {
      // A reversed box is refused here rather than mirrored. With 1440 units per inch, a box 2880
      // wide becomes 192 pixels and 5080 units of 0.01 mm.
      const Integer bw = Integer{wmf.bbox[2]} - wmf.bbox[0], bh = Integer{wmf.bbox[3]} - wmf.bbox[1];
      if (bw < 0 || bh < 0) Invalid();
      inch = wmf.inch;
      w = MulDiv(bw, 96, inch);
      h = MulDiv(bh, 96, inch);
      mmW = MulDiv(bw, 2540, inch);
      mmH = MulDiv(bh, 2540, inch);
    } else {
      // Without the placeable header only the window extent gives a size.
      if (!wmf.hasExt || wmf.extX == 0 || wmf.extY == 0) Invalid();
      // An extent may be negative when its axis runs the other way, so only its magnitude counts
      // as size. One window unit is taken as one pixel at 96 per inch.
      w = std::abs(Integer{wmf.extX});
      h = std::abs(Integer{wmf.extY});
      mmW = MulDiv(static_cast<Integer>(w), 2540, 96);
      mmH = MulDiv(static_cast<Integer>(h), 2540, 96);
    }
  } else {
    Invalid();
  }
  if (!SizeAcceptable(w, h)) throw EInvalidGraphic(zk::kImageTooLargeMessage);
  // Nothing below rejects the file any more, so the members change together and Changed comes once
  // they agree.
  data_ = std::move(bytes);
  enhanced_ = enhanced;
  width_ = static_cast<Integer>(w);
  height_ = static_cast<Integer>(h);
  mmWidth_ = static_cast<Integer>(mmW);
  mmHeight_ = static_cast<Integer>(mmH);
  inch_ = inch;
  Changed(this);
}

void TMetafile::SaveToStream(TStream& stream) {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<Int64>(data_.size()));
}

// Another metafile is copied whole, bytes and sizes, without parsing again. A null source clears
// this one, and other classes are left to TGraphic.
void TMetafile::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TMetafile*>(source)) {
    if (other == this) return;
    data_ = other->data_;
    enhanced_ = other->enhanced_;
    width_ = other->width_;
    height_ = other->height_;
    mmWidth_ = other->mmWidth_;
    mmHeight_ = other->mmHeight_;
    inch_ = other->inch_;
    Changed(this);
    return;
  }
  if (!source) {
    Clear();
    return;
  }
  TGraphic::Assign(source);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& logicalRect) {
  TBitmap* target = canvas.Target();
  if (data_.empty() || !target || target->Empty() || logicalRect.Width() == 0 || logicalRect.Height() == 0)
    return;
  // Everything below is in target pixels: the canvas's origin moves the rectangle, its clip box bounds
  // what the records may touch.
  const TPoint origin = canvas.WindowOrg();
  // The edges are not sorted: a rectangle with Right below Left keeps its negative width, which
  // mirrors the EMF transform in PlayBand.
  const TRect rect{logicalRect.Left - origin.X, logicalRect.Top - origin.Y, logicalRect.Right - origin.X,
                   logicalRect.Bottom - origin.Y};
  const TRect area = canvas.DeviceClipBox();
  if (area.IsEmpty()) return;
  // Band by band, the records played again for each: the working copy of a band and the copy that tells
  // what they changed cost a band each, not the picture. A stop request is seen between bands.
  const Integer bandRows = static_cast<Integer>(std::max<Int64>(1, kMetafileBandPixels / area.Width()));
  for (Integer top = area.Top; top < area.Bottom; top += bandRows) {
    CheckStopRequest();
    const TRect band{area.Left, top, area.Right,
                     static_cast<Integer>(std::min<Int64>(area.Bottom, Int64{top} + bandRows))};
    if (!PlayBand(*target, rect, area, band)) return;
  }
  target->Changed(target);
}

// The header is parsed again for each band because the object keeps only the bytes. Each band gets
// its own Device, so no drawing state carries over from the band above.
bool TMetafile::PlayBand(TBitmap& target, const TRect& rect, const TRect& area, const TRect& band) const {
  QImage work(band.Width(), band.Height(), QImage::Format_RGB32);
  if (work.isNull()) return false;
  ReadTarget(target, band, work);
  // A deep copy, taken before any record is played; WriteTarget needs it to tell painted pixels
  // from untouched ones.
  const QImage before = work.copy();

  mf::Device::Setup setup;
  setup.work = &work;
  // The device works in target pixels. workOrigin places the band's image among them, clip
  // confines painting to the band, and universe describes the whole area, which is the same for
  // every band.
  setup.workOrigin = QPoint(band.Left, band.Top);
  setup.clip = QRegion(band.Left, band.Top, band.Width(), band.Height());
  setup.universe = QRect(area.Left, area.Top, area.Width(), area.Height());
  if (enhanced_) {
    mf::EmfHeader h;
    if (!mf::ParseEmf(data_.data(), data_.size(), h)) return false;
    setup.pxPerMmX = h.PxPerMmX();
    setup.pxPerMmY = h.PxPerMmY();
    // The picture frame (0.01 mm) in reference-device pixels maps onto the destination; a file
    // without a frame falls back to its bounds (device pixels, inclusive).
    double fl = h.frame[0] * setup.pxPerMmX / 100, fr = h.frame[2] * setup.pxPerMmX / 100;
    double ft = h.frame[1] * setup.pxPerMmY / 100, fb = h.frame[3] * setup.pxPerMmY / 100;
    if (fr <= fl || fb <= ft) {
      fl = h.bounds[0];
      ft = h.bounds[1];
      // Bounds include their last pixel, hence the added one: 0 to 99 is 100 pixels wide. Adding
      // it as a double avoids integer overflow at the largest edge.
      fr = double(h.bounds[2]) + 1;
      fb = double(h.bounds[3]) + 1;
    }
    // An empty extent would make the scale below divide by zero.
    if (fr <= fl || fb <= ft) return false;
    const double sx = rect.Width() / (fr - fl), sy = rect.Height() / (fb - ft);
    // Maps fl to rect.Left and fr to rect.Right. With fl 100, fr 300, Left 10 and a width of 400,
    // the scale is 2 and the offset -190, so 100 lands on 10 and 300 on 410.
    setup.toTarget = QTransform(sx, 0, 0, sy, rect.Left - fl * sx, rect.Top - ft * sy);
    mf::Device dev(setup);
    mf::PlayEmf(data_.data(), data_.size(), h, dev);
  } else {
    mf::WmfHeader h;
    if (!mf::ParseWmf(data_.data(), data_.size(), h)) return false;
    setup.wmf = true;
    // For WMF the transform only moves the picture. The scale comes from the window extent set
    // below against the viewport extent, which is the destination's size.
    setup.toTarget = QTransform::fromTranslate(rect.Left, rect.Top);
    setup.viewportExt = QPointF(rect.Width(), rect.Height());
    if (h.placeable) {
      setup.windowOrg = QPointF(h.bbox[0], h.bbox[1]);
      setup.windowExt = QPointF(Integer{h.bbox[2]} - h.bbox[0], Integer{h.bbox[3]} - h.bbox[1]);
    } else {
      setup.windowExt = QPointF(h.extX, h.extY);
    }
    // A zero window extent leaves no scale to work out, so nothing is played.
    if (setup.windowExt.x() == 0 || setup.windowExt.y() == 0) return false;
    mf::Device dev(setup);
    mf::PlayWmf(data_.data(), data_.size(), h, dev);
  }
  WriteTarget(target, band, work, before);
  return true;
}
