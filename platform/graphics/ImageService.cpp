/*
 * Loads picture files into 24-bit bitmaps over a background colour and saves such bitmaps as JPEG.
 * A load first offers the file's opening bytes to the registered decoders, and goes to Qt's reader
 * only if none accepts them. The decoder list is shared by the whole process and has no lock, so
 * registering belongs before loads on other threads. Results are built aside and handed over last,
 * and the failures handled here come back as false.
 */
#include "platform/graphics/ImageService.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/PathText.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/PixelLimit.h"

namespace {
// Large enough for any picture the viewer shows, small enough that a forged header cannot exhaust memory.
// The decoders work in 32-bit pixels: the one pixel limit at 4 bytes each.
constexpr int kAllocationLimitMb = static_cast<int>(zk::kMaxImagePixels * 4 >> 20);
}  // namespace

namespace {
// Built on first use, so a decoder can be registered during static initialisation, whatever the
// order of the source files.
std::vector<TImageFileDecoder>& Decoders() {
  static std::vector<TImageFileDecoder> d;
  return d;
}

// The first bytes of the file, for the registered decoders to recognise it by.
std::vector<Byte> FileHead(const std::string& fileName) {
  std::vector<Byte> head(16);
  // O_NONBLOCK keeps the open from waiting if a pipe has taken the name since the caller's
  // regular-file check.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  ssize_t n;
  do n = ::read(fd, head.data(), head.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  // A 5-byte file gives 5 bytes and a failed read gives none, so Accepts must cope with a size of
  // 0.
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}
}  // namespace

void RegisterImageFileDecoder(TImageFileDecoder decoder) {
  for (TImageFileDecoder& d : Decoders())
    if (d.Name == decoder.Name) {
      // The replacement keeps its predecessor's place, which matters because the first decoder to
      // accept a file gets it.
      d = std::move(decoder);
      return;
    }
  Decoders().push_back(std::move(decoder));
}
void ResetImageFileDecoders() { Decoders().clear(); }

bool LoadImageOverBackground(const std::string& fileName, DWORD backgroundRgb, TBitmap& out) {
  if (fileName.empty()) return false;
  if (!Decoders().empty() && IsRegularFile(fileName)) {
    const std::vector<Byte> head = FileHead(fileName);
    // The accepting decoder's answer is final: if its Decode returns false, neither a later
    // decoder nor Qt is tried.
    for (const TImageFileDecoder& d : Decoders())
      if (d.Accepts && d.Decode && d.Accepts(head.data(), head.size()))
        return d.Decode(fileName, backgroundRgb, out);
  }
  // Opened here: a name that is not UTF-8 would reach Qt's own open as another name.
  QFile file;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // QFile takes over the descriptor only when its open succeeds; otherwise it is still ours to
    // close.
    if (fd >= 0) ::close(fd);
    qCWarning(lcLoad) << ShownText(fileName) << std::strerror(errno);
    return false;
  }
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  // Also covers formats whose header gives no size, which pass the check below.
  reader.setAllocationLimit(kAllocationLimitMb);
  // The size from the header, where the format gives one, is checked before anything is decoded.
  if (const QSize size = reader.size();
      size.isValid() && !zk::WithinPixelLimit(size.width(), size.height())) {
    qCWarning(lcLoad) << ShownText(fileName) << zk::kImageTooLargeMessage;
    return false;
  }
  QImage img = reader.read();
  if (img.isNull()) {
    qCWarning(lcLoad) << ShownText(fileName) << reader.errorString();
    return false;
  }
  // This format keeps colours not multiplied by alpha, as the blend below needs.
  img = img.convertToFormat(QImage::Format_ARGB32);
  if (img.isNull()) return false;
  const unsigned br = (backgroundRgb >> 16) & 0xFF, bg = (backgroundRgb >> 8) & 0xFF,
                 bb = backgroundRgb & 0xFF;
  try {
    // Allocation may throw; out is not touched until the finished result is assigned.
    TBitmap result(img.width(), img.height(), pf24bit);
    for (Integer y = 0; y < result.Height(); ++y) {
      const auto* s = reinterpret_cast<const DWORD*>(img.constScanLine(y));
      Byte* d = result.ScanLine(y);
      for (Integer x = 0; x < result.Width(); ++x) {
        const DWORD p = s[x];
        const unsigned a = p >> 24, na = 255 - a;
        // The weights a and na add up to 255, so alpha 255 gives the source value exactly and
        // alpha 0 the background. Blue 200 at alpha 128 over 255 gives (25600 + 32385 + 127) / 255
        // = 227.
        d[3 * x] = static_cast<Byte>(((p & 0xFF) * a + bb * na + 127) / 255);
        d[3 * x + 1] = static_cast<Byte>((((p >> 8) & 0xFF) * a + bg * na + 127) / 255);
        d[3 * x + 2] = static_cast<Byte>((((p >> 16) & 0xFF) * a + br * na + 127) / 255);
      }
    }
    out.Assign(&result);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool LoadImageAs24Bit(const std::string& fileName, TBitmap& out) {
  // Over black each colour is just scaled by its alpha: white at alpha 128 becomes 128.
  return LoadImageOverBackground(fileName, 0, out);
}

bool SaveBitmapAsJpegFile(const TBitmap& bitmap24, const std::string& fileName, Integer quality) {
  // Other pixel formats are refused, not converted; the caller converts first.
  if (fileName.empty() || bitmap24.Empty() || bitmap24.PixelFormat() != pf24bit) return false;
  try {
    // The whole JPEG is encoded in memory before the file is touched, so an encoding error cannot
    // disturb the target.
    const std::vector<Byte> bytes = EncodeJpegBgr(bitmap24, std::clamp<Integer>(quality, 1, 100));
    return WriteFileAtomic(fileName,
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const Exception&) {
    return false;
  }
}
