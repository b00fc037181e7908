#pragma once
// The clipboard as the system's code uses it: formats by number, data as memory blocks, opened and
// closed around a copy. Everything set between the first Open and the last Close goes out as one
// QMimeData:
//   CF_DIB / CF_BITMAP   image/bmp (a BMP file of the DIB), image/png and Qt's image made on request
//   CF_TEXT / CF_UNICODETEXT  text/plain (UTF-8; the block is the text and a NUL)
//   CF_HDROP             text/uri-list, x-special/gnome-copied-files and text/plain (one path a line)
//   "GIF Image"          image/gif (the GIF file)
//   "PNG"                image/png, as another program offers it (never our own image's)
//   other named formats  application/x-zelkor-<name>
// Reading takes the same MIME types back; any image another program offers reads as CF_DIB (24 bits),
// and local file URLs read as CF_HDROP. On X another program's clipboard is read only as far as its owner
// has answered the clipboard watch: text and file lists come from the watch, and data of other formats is
// asked for only when the owner named them; an owner that never answers offers nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/ClipboardPort.h"
#include "platform/graphics/Graphic.h"

class QMimeData;

class TClipboard : public TPersistent, public TClipboardPort {
 public:
  // Opening nests; the last Close publishes what was set or cleared while open.
  void Open() override;
  void Close() override;
  bool IsOpen() const { return openCount_ > 0; }
  void Clear();

  bool HasFormat(TClipboardFormat format) const;
  // The block of a format; empty when the clipboard does not hold it.
  TClipboardData GetAsHandle(TClipboardFormat format) const override;
  void SetAsHandle(TClipboardFormat format, const TClipboardData& data);
  void SetAsHandle(TClipboardFormat format, TClipboardData&& data);
  bool SetOnOpen(TClipboardFormat format, const TClipboardData& data) override;
  std::string AsText() const;
  void SetAsText(const std::string& text);
  // Formats offered now, in the order the clipboard lists them.
  std::vector<TClipboardFormat> Formats() const;
  // Counts the clipboard's changes where the X server reports them; nothing where it cannot be watched
  // (then any look may find a change).
  std::optional<std::uint64_t> ChangeCount() const;

  // A graphic or picture: cleared, then what the graphic's SaveToClipboardFormat gives.
  void Assign(TPersistent* source) override;
  // A picture whose CF_DIB block make() writes on a worker thread, so that copying a big picture returns
  // at once: make must hold only what nothing else changes (a copy sharing the picture's pixels). The
  // clipboard offers the picture from now on; a request that comes before the block is made is answered
  // once it is. When make throws or gives nothing, the clipboard is emptied and failed runs in the event
  // loop.
  void AssignLater(std::function<TClipboardData()> make, std::function<void()> failed);

 protected:
  // Into a TBitmap (CF_BITMAP) or a TPicture (the first registered format the clipboard holds).
  void AssignTo(TPersistent* dest) override;

 private:
  void Publish();
  bool PendingHas(TClipboardFormat format) const;

  int openCount_ = 0;
  bool dirty_ = false;
  std::vector<std::pair<TClipboardFormat, TClipboardData>> pending_;
};

// The clipboard object of this module.
TClipboard& Clipboard();

// The system functions, on the same object.
bool OpenClipboard();
bool CloseClipboard();
bool EmptyClipboard();
bool IsClipboardFormatAvailable(TClipboardFormat format);
TClipboardData GetClipboardData(TClipboardFormat format);
bool SetClipboardData(TClipboardFormat format, const TClipboardData& data);

// CF_HDROP blocks: a 20-byte DROPFILES header (names offset 20, fWide 0), each name and a NUL, then a NUL.
TClipboardData MakeDropFiles(const std::vector<std::string>& files);
// The names of a block (ANSI/UTF-8 or, with fWide, UTF-16); empty for a malformed block.
std::vector<std::string> DropFileNames(const TClipboardData& block);

// File lists as bytes, whatever their names hold (URLs are percent-encoded from the names' bytes and decoded
// back to them). The local files a drop or the clipboard's data names: text/uri-list, else
// x-special/gnome-copied-files.
std::vector<std::string> LocalFilesOf(const QMimeData* data);
// The local files of a text/uri-list.
std::vector<std::string> LocalFilesOfUriList(const std::string& uriList);
// Puts a file list into data as CF_HDROP goes out: URLs, gnome-copied-files and, unless withText is false,
// one name a line as text/plain (escaped where a name is not UTF-8: text cannot hold it).
void SetFileListData(QMimeData& data, const std::vector<std::string>& files, bool withText);

// MIME type of a format ("" for CF_PALETTE and unknown numbers).
std::string ClipboardFormatMimeType(TClipboardFormat format);
