/*
 * Holds the parts shared by the image classes: a table of named clipboard formats, the plugged-in
 * clipboard pointer and the default behaviour of TGraphic. File loading and saving open a stream
 * and leave the format to the derived class's stream methods. Changes funnel through Changed,
 * which marks the image modified and then notifies OnChange.
 */
#include "platform/graphics/Graphic.h"

#include <cctype>
#include <mutex>

#include "platform/core/StopRequest.h"
#include "platform/graphics/ClipboardPort.h"

namespace {
std::mutex g_formatLock;
TClipboardPort* g_clipboardPort = nullptr;
// A static inside the function is built on first use, so a format can be registered while other
// globals are still being initialised.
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

TClipboardFormat RegisterClipboardFormat(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> g(g_formatLock);
  auto& names = FormatNames();
  // A format's number is its index plus 0xC000, so the third name gets 0xC002. Names are never
  // removed, which keeps numbers stable.
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return static_cast<TClipboardFormat>(0xC000 + i);
  // The last number given out is 0xFFFE, so the sum still fits the 16-bit format type.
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
  // Setting the same value again neither marks the image modified nor fires OnChange.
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
  // Set before the event, so a handler already sees Modified() as true.
  modified_ = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, Byte percentDone, bool redrawNow,
                        const TRect& r, const std::string& msg) {
  // Runs before the handler test, so a stop request is checked even when no OnProgress is set.
  CheckStopRequest();
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}
