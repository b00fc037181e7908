/*
 * Holds what the parts of a GIF share: file access and warnings for single items, the list that
 * owns them, and the header and trailer that enclose the stream's blocks. Items and lists pass
 * warnings to their image and drop them without one. Writing the header asks the image for version
 * and bit depths, so the frames must be complete by then. Reading fills the descriptor first,
 * because its flags tell whether a colour table follows and how long it is.
 */
#include "imaging/GIFImage/GIFItems.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imaging/GIFImage/GIFImageBase.h"

void TGIFItem::NotifyWarning(Byte severity, const std::string& message) {
  if (image_) image_->NotifyWarning(this, severity, message);
}

void TGIFItem::WriteToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  WriteToStream(f);
}

void TGIFItem::ReadFromFile(const std::string& fileName) {
  // Others may still read the file meanwhile, but not write to it.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  ReadFromStream(f);
}

TGIFList::~TGIFList() { ClearItems(); }

TGIFItem* TGIFList::ItemAt(Integer index) const {
  // Negative indexes and those at or past the end raise an error, so callers get a valid item or
  // an exception.
  if (index < 0 || index >= GetItemCount()) {
    char text[64];
    std::snprintf(text, sizeof text, msg::kListIndexError, index);
    throw EListError(text);
  }
  return items_[static_cast<size_t>(index)];
}

// The list owns the item from here on: DeleteItem and ClearItems free it.
Integer TGIFList::AddItem(TGIFItem* item) {
  items_.push_back(item);
  return GetItemCount() - 1;
}

void TGIFList::DeleteItem(Integer index) {
  TGIFItem* item = ItemAt(index);
  // Taken out before it is freed: the item unlinks itself on the way out, and an erase by index
  // after that would hit its neighbour.
  items_.erase(items_.begin() + index);
  delete item;
}

// Unlinks without freeing, so ownership returns to the caller; an item that is not in the list is
// ignored.
void TGIFList::RemoveItem(TGIFItem* item) {
  const Integer index = IndexOf(item);
  if (index >= 0) items_.erase(items_.begin() + index);
}

void TGIFList::ClearItems() {
  // Items unlink themselves from their list when freed; taking the items out first makes that a
  // search of an empty list, so a clear costs one step per item.
  std::vector<TGIFItem*> items;
  items.swap(items_);
  GIFWorkCounters().ListItemVisits += static_cast<Int64>(items.size());
  for (TGIFItem* item : items) delete item;
}

Integer TGIFList::IndexOf(const TGIFItem* item) const {
  // From the back: the item freed or looked for is most often the one added last.
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i] == item) {
      // Counts the items looked at: finding index 8 of 10 costs 2, a miss costs all 10.
      GIFWorkCounters().ListItemVisits += static_cast<Int64>(items_.size() - i);
      return static_cast<Integer>(i);
    }
  }
  GIFWorkCounters().ListItemVisits += static_cast<Int64>(items_.size());
  return -1;
}

void TGIFList::NotifyWarning(Byte severity, const std::string& message) {
  if (image_) image_->NotifyWarning(this, severity, message);
}

void TGIFList::WriteToStream(TStream& stream) {
  for (TGIFItem* item : items_) item->WriteToStream(stream);
}

TGIFHeader::TGIFHeader(TGIFImageBase* image)
    : TGIFItem(image), colorMap_(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::SetWidth(Integer value) {
  // Low byte first, as GIF stores it: 300 is 0x012C and becomes 2C 01.
  descriptor_[0] = static_cast<Byte>(value);
  descriptor_[1] = static_cast<Byte>(value >> 8);
}

void TGIFHeader::SetHeight(Integer value) {
  descriptor_[2] = static_cast<Byte>(value);
  descriptor_[3] = static_cast<Byte>(value >> 8);
}

void TGIFHeader::ClearHeader() {
  colorMap_->ClearTable();
  std::memset(descriptor_, 0, sizeof descriptor_);
}

void TGIFHeader::Assign(TPersistent* source) {
  if (auto* h = dynamic_cast<TGIFHeader*>(source)) {
    if (h == this) return;
    colorMap_->Assign(h->colorMap_.get());
    std::memcpy(descriptor_, h->descriptor_, sizeof descriptor_);
    return;
  }
  if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
    // A bare colour table replaces the whole header, so the screen size goes back to zero as well.
    ClearHeader();
    colorMap_->Assign(map);
    return;
  }
  TGIFItem::Assign(source);
}

TGIFVersion TGIFHeader::RequiredVersion() const {
  return (colorMap_->Sorted() || descriptor_[6] != 0) ? gv89a : gv87a;
}

void TGIFHeader::BuildFlags() {
  Byte flags = 0;
  if (colorMap_->Count() > 0) {
    flags |= 0x80;
    if (colorMap_->Sorted()) flags |= 0x08;
  }
  const Integer resolution = image_ ? image_->ResolutionBits() : ResolutionBits();
  flags |= static_cast<Byte>((resolution << 4) & 0x70);
  // The size bits describe the table that is written; the image's bit depth serves only without one.
  const Integer bits =
      colorMap_->Count() > 0 ? colorMap_->ColorBits() : (image_ ? image_->BitsPerPixel() : 0);
  // The size is stored less one: 8 bits become 7, which ReadFromStream turns back into 2 << 7 =
  // 256 entries.
  flags |= static_cast<Byte>((bits - 1) & 0x07);
  descriptor_[4] = flags;
}

TColor TGIFHeader::ScreenBackground() { return colorMap_->ColorAt(BackgroundIndex()); }

void TGIFHeader::ReadFromStream(TStream& stream) {
  const Int64 start = stream.Position();
  char signature[6];
  ReadExact(stream, signature, 6);
  auto isGIF = [&] {
    return std::toupper(static_cast<unsigned char>(signature[0])) == 'G' &&
           std::toupper(static_cast<unsigned char>(signature[1])) == 'I' &&
           std::toupper(static_cast<unsigned char>(signature[2])) == 'F';
  };
  if (!isGIF()) {
    // A second try four bytes further on accepts data with a four-byte prefix: from position 100
    // it looks at 100, then at 104. Letter case is ignored and the version characters are not
    // checked.
    stream.SetPosition(start + 4);
    ReadExact(stream, signature, 6);
    if (!isGIF()) RaiseGIFError(gifmsg::kInvalidSignature);
  }
  ReadExact(stream, descriptor_, 7);
  // The low three bits give 2 entries for 0 and up to 256 for 7. Without the flag, a table from an
  // earlier load is cleared.
  if (descriptor_[4] & 0x80)
    colorMap_->ReadTable(stream, 2 << (descriptor_[4] & 7));
  else
    colorMap_->ClearTable();
}

void TGIFHeader::WriteToStream(TStream& stream) {
  const TGIFVersion version = image_ ? image_->Version() : gvUnknown;
  // An image without frames fails here, before a byte has reached the stream.
  if (version == gvUnknown) RaiseGIFError(gifmsg::kUnsupportedVersion);
  // The flags are rebuilt from the present table and frames before the descriptor goes out; the
  // test below reads the same byte, so a table follows exactly when the header announces one.
  BuildFlags();
  const std::string sig = "GIF" + GIFVersionText(version);
  stream.WriteBuffer(sig.data(), 6);
  stream.WriteBuffer(descriptor_, 7);
  if (descriptor_[4] & 0x80) colorMap_->WriteTable(stream);
}

void TGIFTrailer::WriteToStream(TStream& stream) { PutByte(stream, ';'); }

void TGIFTrailer::ReadFromStream(TStream& stream) {
  Byte b;
  // A stream that simply ends is accepted silently; another byte is consumed and only warned
  // about.
  if (GetByte(stream, b) && b != ';') NotifyWarning(kGIFWarningSeverity, gifmsg::kInvalidTrailer);
}
