#include "platform/graphics/JpegImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/graphics/Canvas.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

// libjpeg reports fatal errors through error_exit; we jump back out and raise in C++ code, never
// throwing through the C library's frames.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The library's defaults with our error and warning handling; for cinfo.err.
  jpeg_error_mgr* Install();
};

extern "C" void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (a truncated stream, extraneous bytes) keep the partial image, as viewers expect.
extern "C" void OnJpegMessage(j_common_ptr, int) {}

jpeg_error_mgr* ErrorManager::Install() {
  jpeg_std_error(&pub);
  pub.error_exit = OnJpegError;
  pub.emit_message = OnJpegMessage;
  return &pub;
}

// Real encoders write a few dozen scans at most; a file with thousands of tiny progressive scans would
// keep the decoder busy for minutes over a large image, so it is refused as corrupt.
constexpr int kMaxScans = 1000;

extern "C" void OnJpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
  std::longjmp(err->jump, 1);
}

struct DecodeResult {
  bool ok = false;
  std::string error;
};

Integer ScaleDenominator(TJPEGScale s) { return 1 << static_cast<int>(s); }

// Header only: size of the full image.
DecodeResult ReadJpegHeader(const std::vector<Byte>& data, Integer& w, Integer& h) {
  DecodeResult r;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = err.Install();
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    r.error = err.message;
    return r;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  w = static_cast<Integer>(cinfo.image_width);
  h = static_cast<Integer>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  r.ok = true;
  return r;
}

struct DecodeOptions {
  TJPEGScale scale;
  bool fast;
  bool grayscale;
};

// Decodes into rows that `target` hands out. `prepare` is called once with the output size and may
// refuse (return false) before any pixel is written. CMYK/YCCK images are converted to RGB here.
DecodeResult DecodeJpeg(const std::vector<Byte>& data, const DecodeOptions& opt,
                        const std::function<bool(Integer, Integer)>& prepare,
                        const std::function<Byte*(Integer)>& target) {
  DecodeResult r;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = err.Install();
  JSAMPLE* cmykRow = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    r.error = err.message;
    return r;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnJpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : (opt.grayscale ? JCS_GRAYSCALE : JCS_EXT_BGR);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(ScaleDenominator(opt.scale));
  if (opt.fast) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const Integer w = static_cast<Integer>(cinfo.output_width), h = static_cast<Integer>(cinfo.output_height);
  bool go;
  {
    // Anything thrown by prepare (allocation) must not cross the jump buffer's frame with libjpeg state.
    go = prepare(w, h);
  }
  if (!go) {
    jpeg_destroy_decompress(&cinfo);
    r.error = "refused";
    return r;
  }
  jpeg_start_decompress(&cinfo);
  const bool gray = cinfo.out_color_space == JCS_GRAYSCALE;
  if (cmyk || gray) cmykRow = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(w) * 4));
  while (cinfo.output_scanline < cinfo.output_height) {
    const Integer y = static_cast<Integer>(cinfo.output_scanline);
    Byte* out = target(y);
    if (cmyk || gray) {
      JSAMPROW row = cmykRow;
      jpeg_read_scanlines(&cinfo, &row, 1);
      for (Integer x = 0; x < w; ++x) {
        if (gray) {
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = cmykRow[x];
        } else {
          // Adobe writes inverted CMYK; the product with K gives the RGB value.
          const unsigned k = cmykRow[4 * x + 3];
          out[3 * x + 2] = static_cast<Byte>(cmykRow[4 * x] * k / 255);
          out[3 * x + 1] = static_cast<Byte>(cmykRow[4 * x + 1] * k / 255);
          out[3 * x] = static_cast<Byte>(cmykRow[4 * x + 2] * k / 255);
        }
      }
    } else {
      JSAMPROW row = out;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(cmykRow);
  r.ok = true;
  return r;
}

}  // namespace

std::vector<Byte> EncodeJpegBgr(const TBitmap& bitmap24, Integer quality, bool progressive) {
  if (bitmap24.PixelFormat() != pf24bit) throw EJPEG("JPEG error: bitmap must be 24 bits per pixel");
  if (bitmap24.Empty()) throw EJPEG("JPEG error: empty image");
  quality = std::clamp(quality, 1, 100);
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = err.Install();
  unsigned char* outBuf = nullptr;
  unsigned long outSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(outBuf);
    throw EJPEG(std::string("JPEG error: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &outBuf, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap24.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap24.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<Byte*>(bitmap24.ScanLine(static_cast<Integer>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<Byte> out(outBuf, outBuf + outSize);
  std::free(outBuf);
  return out;
}

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::GetEmpty() const { return data_.empty() && (!bitmap_ || bitmap_->Empty()); }

Integer TJPEGImage::GetWidth() const {
  if (bitmapIsSource_ && bitmap_) return bitmap_->Width();
  const Integer d = ScaleDenominator(scale_);
  return (fullWidth_ + d - 1) / d;
}

Integer TJPEGImage::GetHeight() const {
  if (bitmapIsSource_ && bitmap_) return bitmap_->Height();
  const Integer d = ScaleDenominator(scale_);
  return (fullHeight_ + d - 1) / d;
}

void TJPEGImage::SetScale(TJPEGScale s) {
  if (s == scale_) return;
  scale_ = s;
  if (!bitmapIsSource_) bitmap_.reset();
  Changed(this);
}

void TJPEGImage::NewImage() {
  data_.clear();
  bitmap_.reset();
  bitmapIsSource_ = false;
  fullWidth_ = fullHeight_ = 0;
}

void TJPEGImage::ReadHeader() {
  Integer w = 0, h = 0;
  DecodeResult r = ReadJpegHeader(data_, w, h);
  if (!r.ok) {
    NewImage();
    throw EJPEG("JPEG error: " + r.error);
  }
  fullWidth_ = w;
  fullHeight_ = h;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<Byte> bytes;
  const Int64 n = stream.Remaining();
  try {
    bytes.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  }
  if (n > 0) stream.ReadBuffer(bytes.data(), n);
  Integer w = 0, h = 0;
  DecodeResult r = ReadJpegHeader(bytes, w, h);
  if (!r.ok) throw EJPEG("JPEG error: " + r.error);
  NewImage();
  data_.swap(bytes);
  fullWidth_ = w;
  fullHeight_ = h;
  Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (bitmapIsSource_) Compress();
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<Int64>(data_.size()));
}

void TJPEGImage::Compress() {
  if (!bitmap_ || bitmap_->Empty()) {
    if (bitmap_) NewImage();
    return;
  }
  std::vector<Byte> bytes;
  if (bitmap_->PixelFormat() == pf24bit) {
    bytes = EncodeJpegBgr(*bitmap_, CompressionQuality, ProgressiveEncoding);
  } else {
    TBitmap tmp;
    tmp.Assign(bitmap_.get());
    tmp.SetPixelFormat(pf24bit);
    bytes = EncodeJpegBgr(tmp, CompressionQuality, ProgressiveEncoding);
  }
  data_.swap(bytes);
  fullWidth_ = bitmap_->Width();
  fullHeight_ = bitmap_->Height();
  bitmapIsSource_ = false;
  scale_ = jsFullSize;
}

void TJPEGImage::DIBNeeded() { Bitmap(); }

TBitmap& TJPEGImage::Bitmap() {
  if (bitmap_) return *bitmap_;
  auto bmp = std::make_unique<TBitmap>();
  if (!data_.empty()) {
    bmp->SetPixelFormat(pf24bit);
    bool allocFailed = false;
    DecodeResult r = DecodeJpeg(
        data_, {scale_, Performance == jpBestSpeed, Grayscale},
        [&](Integer w, Integer h) {
          try {
            bmp->SetSize(w, h);
          } catch (const EOutOfMemory&) {
            allocFailed = true;
            return false;
          }
          return true;
        },
        [&](Integer y) { return bmp->ScanLine(y); });
    if (allocFailed) throw EOutOfResources("Not enough storage is available to process this command");
    if (!r.ok) throw EJPEG("JPEG error: " + r.error);
  }
  bitmap_ = std::move(bmp);
  return *bitmap_;
}

void TJPEGImage::FreeBitmap() {
  if (!bitmapIsSource_) bitmap_.reset();
}

void TJPEGImage::DecodeRows(const std::function<Byte*(Integer y)>& rowTarget) {
  if (bitmapIsSource_ && bitmap_) {
    for (Integer y = 0; y < bitmap_->Height(); ++y) {
      TBitmap& b = *bitmap_;
      std::memcpy(rowTarget(y), b.ScanLine(y), static_cast<size_t>(b.Width()) * 3);
    }
    return;
  }
  DecodeResult r = DecodeJpeg(
      data_, {scale_, Performance == jpBestSpeed, Grayscale}, [](Integer, Integer) { return true; },
      rowTarget);
  if (!r.ok) throw EJPEG("JPEG error: " + r.error);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty()) return;
  canvas.StretchDraw(rect, &Bitmap());
}

void TJPEGImage::Assign(TPersistent* source) {
  if (!source) {
    NewImage();
    Changed(this);
    return;
  }
  if (auto* j = dynamic_cast<TJPEGImage*>(source)) {
    if (j == this) return;
    NewImage();
    data_ = j->data_;
    fullWidth_ = j->fullWidth_;
    fullHeight_ = j->fullHeight_;
    scale_ = j->scale_;
    Performance = j->Performance;
    Grayscale = j->Grayscale;
    CompressionQuality = j->CompressionQuality;
    if (j->bitmapIsSource_ && j->bitmap_) {
      bitmap_ = std::make_unique<TBitmap>();
      bitmap_->Assign(j->bitmap_.get());
      bitmapIsSource_ = true;
    }
    Changed(this);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    NewImage();
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->Assign(b);
    if (bitmap_->PixelFormat() != pf24bit) bitmap_->SetPixelFormat(pf24bit);
    bitmapIsSource_ = true;
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    if (GetEmpty()) {
      b->Assign(nullptr);
      return;
    }
    b->Assign(&Bitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}
