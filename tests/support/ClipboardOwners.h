#pragma once
// X clients that own CLIPBOARD for the end-to-end tests, on a connection of their own to $DISPLAY.

#include <string>

struct _XDisplay;

namespace zktest {

// Owns CLIPBOARD and never answers a request for it, as a hung program does.
class SilentClipboardOwner {
 public:
  SilentClipboardOwner();
  ~SilentClipboardOwner();
  SilentClipboardOwner(const SilentClipboardOwner&) = delete;
  SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;
  // Whether it holds the clipboard now.
  bool Owns() const;

 protected:
  _XDisplay* d_ = nullptr;
  unsigned long window_ = 0;
};

// Owns CLIPBOARD with a text, and answers (TARGETS, UTF8_STRING) whenever Serve runs.
class TextClipboardOwner : public SilentClipboardOwner {
 public:
  explicit TextClipboardOwner(std::string text) : text_(std::move(text)) {}
  // Answers the requests that came in since the last call.
  void Serve();

 private:
  std::string text_;
};

}  // namespace zktest
