#pragma once
// The clipboard as the image classes reach it. The layer that owns the clipboard plugs itself in, so a
// codec can read and place its own format without linking the window system.

#include "platform/graphics/Graphic.h"

class TClipboardPort {
 public:
  virtual void Open() = 0;
  virtual void Close() = 0;
  // The block of a format; empty when the clipboard does not hold it.
  virtual TClipboardData GetAsHandle(TClipboardFormat format) const = 0;
  // Adds a block to the clipboard opened around it; false when it is not open.
  virtual bool SetOnOpen(TClipboardFormat format, const TClipboardData& data) = 0;

 protected:
  ~TClipboardPort() = default;
};

// The plugged-in clipboard; nullptr in a program without one (then nothing is read or placed).
TClipboardPort* ClipboardPort();
void SetClipboardPort(TClipboardPort* port);
