#include "platform/graphics/Graphic.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

#include "platform/core/StopRequest.h"
#include "platform/graphics/ClipboardPort.h"

namespace {
std::mutex g_formatLock;
TClipboardPort* g_clipboardPort = nullptr;
std::vector<std::string>& FormatNames() {
  static std::vector<std::string> names;
  return names;
}
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

void ResizeClipboardBlock(TClipboardData& data, size_t size) {
  constexpr size_t kHugeFrom = size_t{4} << 20, kPage = 4096;
  if (size >= kHugeFrom && data.capacity() < size) {
    TClipboardData fresh;
    fresh.reserve(size);
    // The whole pages inside the new block.
    const auto begin = reinterpret_cast<std::uintptr_t>(fresh.data());
    const std::uintptr_t first = (begin + kPage - 1) & ~std::uintptr_t{kPage - 1};
    const std::uintptr_t end = (begin + size) & ~std::uintptr_t{kPage - 1};
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    fresh.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), size)));
    data.swap(fresh);
  }
  data.resize(size);
}

TClipboardFormat RegisterClipboardFormat(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> g(g_formatLock);
  auto& names = FormatNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return static_cast<TClipboardFormat>(0xC000 + i);
  if (names.size() >= 0x3FFF) return 0;
  names.push_back(name);
  return static_cast<TClipboardFormat>(0xC000 + names.size() - 1);
}

std::string GetClipboardFormatName(TClipboardFormat format) {
  std::lock_guard<std::mutex> g(g_formatLock);
  const auto& names = FormatNames();
  if (format < 0xC000 || format - 0xC000u >= names.size()) return {};
  return names[format - 0xC000u];
}

TClipboardPort* ClipboardPort() { return g_clipboardPort; }

void SetClipboardPort(TClipboardPort* port) { g_clipboardPort = port; }

void TGraphic::SetTransparent(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    Changed(this);
  }
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, const TClipboardData&, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, TClipboardData&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SetModified(bool value) {
  if (value)
    Changed(this);
  else
    modified_ = false;
}

void TGraphic::Changed(TObject*) {
  modified_ = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, Byte percentDone, bool redrawNow,
                        const TRect& r, const std::string& msg) {
  CheckStopRequest();
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}
