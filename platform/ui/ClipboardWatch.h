#pragma once
// Watches the CLIPBOARD selection without ever waiting on its owner: the X server reports every new owner
// (XFixes), and the watch asks that owner for its targets, then for its text and its file list, on an X
// connection of its own, taking each answer whenever it comes. An owner that never answers leaves the
// watch knowing nothing about it, and costs nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TClipboardWatch {
 public:
  TClipboardWatch();
  ~TClipboardWatch();
  TClipboardWatch(const TClipboardWatch&) = delete;
  TClipboardWatch& operator=(const TClipboardWatch&) = delete;

  // False where there is no X server to watch (no display, no XFixes).
  bool Active() const;
  // Counts the owner changes seen so far.
  std::uint64_t Changes() const;
  // The current owner has named its targets.
  bool TargetsKnown() const;
  // The names of the targets the current owner named (empty while it has not answered).
  const std::vector<std::string>& Targets() const;
  // The owner's text (UTF-8) or file list (text/uri-list) once it sent it; nothing while it has not, or
  // when it offers none.
  const std::optional<std::string>& Text() const;
  const std::optional<std::string>& UriList() const;
  // Handles what the X server has sent; the watch's own socket notifier calls it. Tests call it to take
  // answers in without an event loop.
  void Poll();

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// The watch of this module, started on first use where the application runs on X.
TClipboardWatch* ClipboardWatch();
