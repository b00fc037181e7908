#include "platform/graphics/JpegImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/StopRequest.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelLimit.h"

extern "C" {
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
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

// A header may declare a picture far beyond its file: a stream that ends early decodes as grey, so a few
// hundred bytes would cost the whole picture's memory. Every block of a Huffman-coded scan takes at least
// one bit, so the first scan alone needs its blocks / 8 bytes; a file holding less than that after the
// scan's header is refused before anything the size of the picture is taken. Arithmetic coding has no
// such floor. Called right after jpeg_read_header, inside the frame that set the jump.
void RefuseUnbackedClaim(j_decompress_ptr c, UInt64 remaining) {
  // Beyond the pixel limit the limit refuses it, in its own words.
  if (c->arith_code ||
      !zk::WithinPixelLimit(static_cast<Integer>(c->image_width), static_cast<Integer>(c->image_height)))
    return;
  UInt64 blocks = 0;
  for (int i = 0; i < c->comps_in_scan; ++i)
    blocks +=
        static_cast<UInt64>(c->cur_comp_info[i]->width_in_blocks) * c->cur_comp_info[i]->height_in_blocks;
  if (remaining >= blocks / 8) return;
  auto* err = reinterpret_cast<ErrorManager*>(c->err);
  std::snprintf(err->message, sizeof err->message, "%llu bytes of data cannot hold a picture of %u x %u",
                static_cast<unsigned long long>(remaining), c->image_width, c->image_height);
  std::longjmp(err->jump, 1);
}

// What the memory source still holds after the header.
UInt64 Remaining(j_decompress_ptr c) { return c->src->bytes_in_buffer; }

Integer ScaleDenominator(TJPEGScale s) { return 1 << static_cast<int>(s); }

// Everything that changes while libjpeg may jump back lives here, outside the frame that calls setjmp,
// so nothing read after the jump is an indeterminate local. The work row comes from libjpeg's image
// pool, which jpeg_destroy_decompress frees on every path.
struct DecodeSession {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress{};
  bool created = false;
  DecodeSession() {
    cinfo.err = err.Install();
    progress.progress_monitor = OnJpegProgress;
  }
  ~DecodeSession() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;
};

// Header only: size of the full image.
bool RunReadHeader(DecodeSession& s, const std::vector<Byte>& data, Integer& w, Integer& h) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  RefuseUnbackedClaim(&s.cinfo, Remaining(&s.cinfo));
  w = static_cast<Integer>(s.cinfo.image_width);
  h = static_cast<Integer>(s.cinfo.image_height);
  return true;
}

DecodeResult ReadJpegHeader(const std::vector<Byte>& data, Integer& w, Integer& h) {
  DecodeResult r;
  DecodeSession s;
  r.ok = RunReadHeader(s, data, w, h);
  if (!r.ok) r.error = s.err.message;
  return r;
}

struct DecodeOptions {
  TJPEGScale scale;
  bool fast;
  bool grayscale;
};

enum class DecodeStep { done, refused, tooLarge, failed };

// A frame with a jump buffer reads no local of its own after the jump.
DecodeStep RunDecode(DecodeSession& s, const std::vector<Byte>& data, const DecodeOptions& opt,
                     const std::function<bool(Integer, Integer)>& prepare,
                     const std::function<Byte*(Integer)>& target) {
  if (setjmp(s.err.jump)) return DecodeStep::failed;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  j_decompress_ptr c = &s.cinfo;
  c->progress = &s.progress;
  jpeg_mem_src(c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(c, TRUE);
  RefuseUnbackedClaim(c, Remaining(c));
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  // Adobe applications write CMYK inverted (0 = full ink) and mark it with their APP14 segment.
  const bool inverted = c->saw_Adobe_marker != 0;
  c->out_color_space = cmyk ? JCS_CMYK : (opt.grayscale ? JCS_GRAYSCALE : JCS_EXT_BGR);
  c->scale_num = 1;
  c->scale_denom = static_cast<unsigned>(ScaleDenominator(opt.scale));
  if (opt.fast) {
    c->dct_method = JDCT_IFAST;
    c->do_fancy_upsampling = FALSE;
  }
  jpeg_calc_output_dimensions(c);
  const Integer w = static_cast<Integer>(c->output_width), h = static_cast<Integer>(c->output_height);
  if (!zk::WithinPixelLimit(w, h)) return DecodeStep::tooLarge;
  if (!prepare(w, h)) return DecodeStep::refused;
  jpeg_start_decompress(c);
  const bool gray = c->out_color_space == JCS_GRAYSCALE;
  JSAMPARRAY work = nullptr;
  if (cmyk || gray)
    work = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                   static_cast<JDIMENSION>(w) * (cmyk ? 4u : 1u), 1);
  // As many rows a call as the decoder makes at once: with fewer, the fast upsampler makes its second
  // row in a spare row and copies it out.
  const Integer batch = std::clamp(c->rec_outbuf_height, 1, 4);
  while (c->output_scanline < c->output_height) {
    const Integer first = static_cast<Integer>(c->output_scanline);
    if ((first & 63) == 0) CheckStopRequest();
    if (!work) {
      JSAMPROW rows[4];
      const Integer n = std::min(batch, static_cast<Integer>(c->output_height) - first);
      for (Integer i = 0; i < n; ++i) rows[i] = target(first + i);
      jpeg_read_scanlines(c, rows, static_cast<JDIMENSION>(n));
      continue;
    }
    Byte* out = target(first);
    jpeg_read_scanlines(c, work, 1);
    const JSAMPLE* in = work[0];
    if (gray) {
      for (Integer x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
      continue;
    }
    for (Integer x = 0; x < w; ++x) {
      unsigned cc = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
      if (!inverted) {
        cc = 255 - cc;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[3 * x + 2] = static_cast<Byte>(cc * k / 255);
      out[3 * x + 1] = static_cast<Byte>(m * k / 255);
      out[3 * x] = static_cast<Byte>(y * k / 255);
    }
  }
  jpeg_finish_decompress(c);
  return DecodeStep::done;
}

// Decodes into rows that `target` hands out. `prepare` is called once with the output size and may
// refuse (return false) before any pixel is written. CMYK/YCCK images are converted to RGB here. An
// exception from prepare or target passes through; the session still frees libjpeg's memory.
DecodeResult DecodeJpeg(const std::vector<Byte>& data, const DecodeOptions& opt,
                        const std::function<bool(Integer, Integer)>& prepare,
                        const std::function<Byte*(Integer)>& target) {
  DecodeResult r;
  DecodeSession s;
  switch (RunDecode(s, data, opt, prepare, target)) {
    case DecodeStep::done:
      r.ok = true;
      break;
    case DecodeStep::refused:
      r.error = "refused";
      break;
    case DecodeStep::tooLarge:
      r.error = zk::kImageTooLargeMessage;
      break;
    case DecodeStep::failed:
      r.error = s.err.message;
      break;
  }
  return r;
}

}  // namespace

namespace {

// The encoder writes into a buffer the session owns and grows. libjpeg's own memory destination frees
// its first buffer when it grows and names the new one only when the encode finishes, so an encode that
// stopped half-way left a pointer to freed memory.
struct EncodeSession;
struct SessionDestination {
  jpeg_destination_mgr pub;  // first: libjpeg's pointer to it is a pointer to the whole
  EncodeSession* session;
};

struct EncodeSession {
  jpeg_compress_struct cinfo;
  SessionDestination destination{{}, this};
  jpeg_destination_mgr& dest = destination.pub;
  ErrorManager err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;  // bytes written, once the encode has finished
  size_t capacity = 0;
  bool created = false;
  EncodeSession() { cinfo.err = err.Install(); }
  ~EncodeSession() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;
};

EncodeSession& SessionOf(j_compress_ptr c) {
  return *reinterpret_cast<SessionDestination*>(c->dest)->session;
}

extern "C" void InitSessionDestination(j_compress_ptr c) {
  EncodeSession& s = SessionOf(c);
  s.capacity = 1 << 16;
  s.out = static_cast<unsigned char*>(std::malloc(s.capacity));
  if (!s.out) ERREXIT(c, JERR_OUT_OF_MEMORY);
  s.dest.next_output_byte = s.out;
  s.dest.free_in_buffer = s.capacity;
}

extern "C" boolean GrowSessionDestination(j_compress_ptr c) {
  EncodeSession& s = SessionOf(c);
  auto* bigger = static_cast<unsigned char*>(std::realloc(s.out, s.capacity * 2));
  if (!bigger) ERREXIT(c, JERR_OUT_OF_MEMORY);
  s.out = bigger;
  s.dest.next_output_byte = s.out + s.capacity;
  s.dest.free_in_buffer = s.capacity;
  s.capacity *= 2;
  return TRUE;
}

extern "C" void TermSessionDestination(j_compress_ptr c) {
  EncodeSession& s = SessionOf(c);
  s.outSize = static_cast<unsigned long>(s.capacity - s.dest.free_in_buffer);
}

// The jump buffer's frame; see RunDecode.
TBgrRows RowsOf(const TBitmap& bitmap24) {
  return {bitmap24.Width(), bitmap24.Height(), [&bitmap24](Integer y) { return bitmap24.ConstScanLine(y); }};
}

bool RunEncode(EncodeSession& s, const TBgrRows& rows, int quality, bool progressive,
               const std::function<bool()>* cancelled = nullptr) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  j_compress_ptr c = &s.cinfo;
  s.dest.init_destination = InitSessionDestination;
  s.dest.empty_output_buffer = GrowSessionDestination;
  s.dest.term_destination = TermSessionDestination;
  c->dest = &s.dest;
  c->image_width = static_cast<JDIMENSION>(rows.Width);
  c->image_height = static_cast<JDIMENSION>(rows.Height);
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  if (progressive) jpeg_simple_progression(c);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    if (cancelled && (c->next_scanline & 63) == 0 && (*cancelled)()) {
      std::snprintf(s.err.message, sizeof s.err.message, "cancelled");
      return false;
    }
    JSAMPROW row = const_cast<Byte*>(rows.Row(static_cast<Integer>(c->next_scanline)));
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// The jump buffer's frame for a region decode; the row buffer comes from libjpeg's image pool.
bool RunDecodeRegion(DecodeSession& s, const Byte* data, size_t size, int denominator, TRect& region,
                     TBitmap& out) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  j_decompress_ptr c = &s.cinfo;
  c->progress = &s.progress;
  jpeg_mem_src(c, data, static_cast<unsigned long>(size));
  jpeg_read_header(c, TRUE);
  RefuseUnbackedClaim(c, Remaining(c));
  if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) {
    std::snprintf(s.err.message, sizeof s.err.message, "CMYK is not decoded by region");
    return false;
  }
  c->out_color_space = JCS_EXT_BGR;
  c->scale_num = 1;
  c->scale_denom = static_cast<unsigned>(denominator);
  jpeg_calc_output_dimensions(c);
  const Integer w = static_cast<Integer>(c->output_width), h = static_cast<Integer>(c->output_height);
  region.Left = std::clamp(region.Left, 0, w);
  region.Top = std::clamp(region.Top, 0, h);
  region.Right = std::clamp(region.Right, region.Left, w);
  region.Bottom = std::clamp(region.Bottom, region.Top, h);
  const Integer rw = region.Width(), rh = region.Height();
  if (!zk::WithinPixelLimit(std::max(rw, 1), std::max(rh, 1))) {
    std::snprintf(s.err.message, sizeof s.err.message, "%s", zk::kImageTooLargeMessage);
    return false;
  }
  out.SetPixelFormat(pf24bit);
  out.SetSizeForOverwrite(rw, rh);
  if (rw == 0 || rh == 0) return true;
  jpeg_start_decompress(c);
  // The upsampler smooths across block edges: decoding begins a margin of whole blocks before the region
  // (columns widened by the decoder to whole iMCUs, x then says where they begin), so the region's pixels
  // are those of a whole decode.
  constexpr Integer kMargin = 32;
  const Integer left = std::max(0, region.Left - kMargin);
  JDIMENSION x = static_cast<JDIMENSION>(left),
             cw = static_cast<JDIMENSION>(std::min(w, region.Right + kMargin) - left);
  if (cw < c->output_width) jpeg_crop_scanline(c, &x, &cw);
  const Integer skipLeft = region.Left - static_cast<Integer>(x);
  JSAMPARRAY row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, cw * 3, 1);
  const Integer top = std::max(0, region.Top - kMargin) / 16 * 16;
  if (top > 0) jpeg_skip_scanlines(c, static_cast<JDIMENSION>(top));
  for (Integer y = top; y < region.Bottom; ++y) {
    jpeg_read_scanlines(c, row, 1);
    if (y >= region.Top)
      std::memcpy(out.ScanLine(y - region.Top), row[0] + 3 * skipLeft, static_cast<size_t>(3 * rw));
  }
  // The rows below the region are never decoded.
  jpeg_abort_decompress(c);
  return true;
}

bool RunScaledSize(DecodeSession& s, const Byte* data, size_t size, int denominator, TSize& out) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.cinfo, TRUE);
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = static_cast<unsigned>(denominator);
  jpeg_calc_output_dimensions(&s.cinfo);
  out = {static_cast<Integer>(s.cinfo.output_width), static_cast<Integer>(s.cinfo.output_height)};
  return true;
}

// What the decoder holds beside the picture while it decodes a file of many scans (progressive): every
// coefficient of the whole picture, two bytes each, in blocks rounded up to whole sampling units.
UInt64 CoefficientBytes(j_decompress_ptr c) {
  if (!jpeg_has_multiple_scans(c)) return 0;
  UInt64 total = 0;
  for (int i = 0; i < c->num_components; ++i) {
    const jpeg_component_info& k = c->comp_info[i];
    const UInt64 w = (k.width_in_blocks + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
    const UInt64 h = (k.height_in_blocks + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
    total += w * h * sizeof(JBLOCK);
  }
  return total;
}

bool RunFileHeader(DecodeSession& s, std::FILE* f, UInt64 fileSize, TJpegFileHeader& out) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_stdio_src(&s.cinfo, f);
  jpeg_read_header(&s.cinfo, TRUE);
  const long at = std::ftell(f);
  const UInt64 read = at < 0 ? fileSize : static_cast<UInt64>(at) - s.cinfo.src->bytes_in_buffer;
  RefuseUnbackedClaim(&s.cinfo, fileSize > read ? fileSize - read : 0);
  out.Size = {static_cast<Integer>(s.cinfo.image_width), static_cast<Integer>(s.cinfo.image_height)};
  out.CoefficientBytes = CoefficientBytes(&s.cinfo);
  return true;
}

int CheckedDenominator(Integer d) {
  if (d != 1 && d != 2 && d != 4 && d != 8) throw EJPEG("JPEG error: scale must be 1/1, 1/2, 1/4 or 1/8");
  return static_cast<int>(d);
}

}  // namespace

std::vector<Byte> EncodeJpegBgrUntil(const TBitmap& bitmap24, Integer quality,
                                     const std::function<bool()>& cancelled) {
  if (bitmap24.PixelFormat() != pf24bit) throw EJPEG("JPEG error: bitmap must be 24 bits per pixel");
  return EncodeJpegBgrUntil(RowsOf(bitmap24), quality, cancelled);
}

std::vector<Byte> EncodeJpegBgrUntil(const TBgrRows& rows, Integer quality,
                                     const std::function<bool()>& cancelled) {
  if (rows.Width <= 0 || rows.Height <= 0 || !rows.Row) throw EJPEG("JPEG error: empty image");
  EncodeSession s;
  if (!RunEncode(s, rows, std::clamp(quality, 1, 100), false, &cancelled))
    throw EJPEG(std::string("JPEG error: ") + s.err.message);
  return std::vector<Byte>(s.out, s.out + s.outSize);
}

void DecodeJpegRegion(const Byte* data, size_t size, Integer denominator, const TRect& region, TBitmap& out) {
  const int d = CheckedDenominator(denominator);
  DecodeSession s;
  TRect r = region;
  TBitmap result;
  if (!RunDecodeRegion(s, data, size, d, r, result)) throw EJPEG(std::string("JPEG error: ") + s.err.message);
  out.Exchange(result);
}

TSize JpegScaledSize(const Byte* data, size_t size, Integer denominator) {
  const int d = CheckedDenominator(denominator);
  DecodeSession s;
  TSize out{0, 0};
  if (!RunScaledSize(s, data, size, d, out)) throw EJPEG(std::string("JPEG error: ") + s.err.message);
  return out;
}

TJpegFileHeader ReadJpegFileHeader(const std::string& path) {
  // Opened without waiting: a pipe or a device under the name is refused, never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string reason = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) ::close(fd);
    throw EJPEG("JPEG error: cannot read " + path + ": " + reason);
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(fd, "rb"), &std::fclose);
  if (!f) {
    ::close(fd);
    throw EJPEG("JPEG error: cannot read " + path);
  }
  DecodeSession s;
  TJpegFileHeader out;
  if (!RunFileHeader(s, f.get(), static_cast<UInt64>(st.st_size), out))
    throw EJPEG(std::string("JPEG error: ") + s.err.message);
  return out;
}

std::vector<Byte> EncodeJpegBgr(const TBitmap& bitmap24, Integer quality, bool progressive) {
  if (bitmap24.PixelFormat() != pf24bit) throw EJPEG("JPEG error: bitmap must be 24 bits per pixel");
  if (bitmap24.Empty()) throw EJPEG("JPEG error: empty image");
  EncodeSession s;
  if (!RunEncode(s, RowsOf(bitmap24), std::clamp(quality, 1, 100), progressive))
    throw EJPEG(std::string("JPEG error: ") + s.err.message);
  return std::vector<Byte>(s.out, s.out + s.outSize);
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
            bmp->SetSizeForOverwrite(w, h);  // every row is decoded into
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

void TJPEGImage::HandBitmapTo(TBitmap& dest) {
  TBitmap& decoded = Bitmap();
  if (bitmapIsSource_) {
    dest.Assign(&decoded);
    return;
  }
  dest.Exchange(decoded);
  bitmap_.reset();
}

void TJPEGImage::DecodeRows(const std::function<Byte*(Integer y)>& rowTarget) {
  if (bitmapIsSource_ && bitmap_) {
    for (Integer y = 0; y < bitmap_->Height(); ++y) {
      TBitmap& b = *bitmap_;
      std::memcpy(rowTarget(y), b.ConstScanLine(y), static_cast<size_t>(b.Width()) * 3);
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
