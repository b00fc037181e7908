/*
 * Turns the blocks that follow a '!' in a GIF stream into objects and writes them back.
 * TGIFExtensionList::ReadFromStream drives it: FindExtensionClass peeks at the label, takes a
 * class record from the registries and lets its RefineClass name a narrower one, then the list
 * creates that object, which rereads the block from its '!'. The registries are shared by all
 * threads behind one mutex and fill themselves on first use. A frame and its extensions point at
 * each other, so constructors and destructors here also keep the frame's state in step.
 */
#include "imaging/GIFImage/GIFExtensions.h"

#include <cstring>
#include <mutex>

#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/core/StopRequest.h"

namespace {

struct TAppRecord {
  TGIFAppIdentifier Identifier;
  const TGIFExtensionClass* Class;
};

struct TRegistries {
  std::mutex Lock;
  // Tells a registry not yet filled from one in use; clearing it makes the next call load the
  // built-in classes again.
  bool Filled = false;
  std::vector<const TGIFExtensionClass*> Extensions;
  std::vector<TAppRecord> AppExtensions;
};

// A function-local static is built on first call, so classes can be registered even from another
// unit's static initialisers.
TRegistries& Registries() {
  static TRegistries r;
  return r;
}

// The caller must hold r.Lock. Filling assigns whole vectors, so the early return is what keeps
// classes registered later from being thrown away.
void FillLocked(TRegistries& r) {
  if (r.Filled) return;
  r.Filled = true;
  r.Extensions = {&TGIFTextExtension::Class(), &TGIFGraphicControlExtension::Class(),
                  &TGIFCommentExtension::Class(), &TGIFApplicationExtension::Class()};
  r.AppExtensions = {{MakeAppIdentifier("NETSCAPE2.0"), &TGIFAppExtNSLoop::Class()},
                     {MakeAppIdentifier("ANIMEXTS1.0"), &TGIFAppExtNSLoop::Class()}};
}

// For labels with a single body format. Returning self is the signal that ends the search in
// FindExtensionClass.
const TGIFExtensionClass* KeepSelf(const TGIFExtensionClass* self, TStream&) { return self; }

// Application blocks: the identifier decides the class.
const TGIFExtensionClass* RefineApplication(const TGIFExtensionClass* self, TStream& stream) {
  // Kept for the last path, which hands the stream back as it came. The other paths may leave it
  // anywhere, because FindExtensionClass repositions it.
  const Int64 start = stream.Position();
  Byte size;
  if (!GetByte(stream, size)) return nullptr;
  // A ten-byte header cannot match an 11-byte identifier, so it goes straight to the raw class
  // once its bytes prove to be there.
  if (size == 10) {
    Byte skip[10];
    if (stream.Read(skip, 10) != 10) return nullptr;
    return &TGIFUnknownAppExtension::Class();
  }
  if (size >= 11) {
    TGIFAppIdentifier id{};
    const Int64 got = stream.Read(id.data(), 11);
    // A longer block, or one cut short, is kept raw: no other class can read it.
    if (size > 11 || got != 11) return &TGIFUnknownAppExtension::Class();
    // This takes the registry mutex, which is not recursive, so RefineClass must never be called
    // with the lock held.
    if (const TGIFExtensionClass* cls = LookupAppExtensionClass(id)) return cls;
    return &TGIFUnknownAppExtension::Class();
  }
  // A size below 10 keeps the class asked; its ReadFromStream then raises kAppExtBlockSize.
  stream.SetPosition(start);
  return self;
}

}  // namespace

// Copies up to 11 characters and leaves the rest zero, so identifiers can be compared over the
// whole array.
TGIFAppIdentifier MakeAppIdentifier(const char* text) {
  TGIFAppIdentifier id{};
  for (size_t i = 0; i < id.size() && text[i]; ++i) id[i] = static_cast<Byte>(text[i]);
  return id;
}

void InitializeGIFExtensionRegistries() {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  FillLocked(r);
}

// Drops added registrations too: a later lookup brings back only the built-in classes.
void FinalizeGIFExtensionRegistries() {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Extensions.clear();
  r.AppExtensions.clear();
  r.Filled = false;
}

// Filling first puts the built-in classes ahead of cls, so the backward search meets cls sooner
// and it can replace one with the same label. Only the pointer is stored, so the record must
// outlive the registry.
void RegisterExtensionClass(const TGIFExtensionClass* cls) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  FillLocked(r);
  r.Extensions.push_back(cls);
}

void RegisterAppExtensionClass(const TGIFAppIdentifier& identifier, const TGIFExtensionClass* cls) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  FillLocked(r);
  r.AppExtensions.push_back({identifier, cls});
}

const TGIFExtensionClass* LookupExtensionClass(Byte label) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  FillLocked(r);
  for (auto it = r.Extensions.rbegin(); it != r.Extensions.rend(); ++it)
    if ((*it)->Label == label) return *it;
  return nullptr;
}

const TGIFExtensionClass* LookupAppExtensionClass(const TGIFAppIdentifier& identifier) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> g(r.Lock);
  FillLocked(r);
  for (auto it = r.AppExtensions.rbegin(); it != r.AppExtensions.rend(); ++it)
    if (it->Identifier == identifier) return it->Class;
  return nullptr;
}

// For a looping block the label 0xFF gives TGIFApplicationExtension, which refines to
// TGIFAppExtNSLoop; asked in turn, that class finds itself and is the result. Null means no byte
// to read, an unknown label, a class that refused, or 16 rounds without agreement.
const TGIFExtensionClass* FindExtensionClass(TStream& stream) {
  const Int64 start = stream.Position();
  const TGIFExtensionClass* result = nullptr;
  Byte label;
  if (GetByte(stream, label)) {
    const TGIFExtensionClass* cls = LookupExtensionClass(label);
    const Int64 afterLabel = stream.Position();
    // A class may name a more specific one; ask each in turn until one keeps itself.
    for (int guard = 0; cls && guard < 16; ++guard) {
      // The previous class has consumed bytes of the block, so each one starts again just after
      // the label.
      stream.SetPosition(afterLabel);
      const TGIFExtensionClass* refined = cls->RefineClass(cls, stream);
      if (refined == cls) {
        result = cls;
        break;
      }
      cls = refined;
    }
  }
  stream.SetPosition(start);
  return result;
}

// ---------------------------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

// Leaves the frame's list, so the frame must still be alive when its extension is destroyed.
TGIFExtension::~TGIFExtension() {
  if (frame_) frame_->Extensions().RemoveItem(this);
}

// Consumes both bytes itself, which is why a caller that has peeked at the '!' must step back
// first.
void TGIFExtension::ReadIntroducer(TStream& stream) {
  Byte intro[2];
  ReadExact(stream, intro, 2);
  if (intro[0] != '!') RaiseGIFError(gifmsg::kInvalidIntroducer);
  if (intro[1] != ExtensionLabel()) RaiseGIFError(gifmsg::kExtensionMismatch);
}

void TGIFExtension::WriteIntroducer(TStream& stream) {
  const Byte intro[2] = {'!', ExtensionLabel()};
  stream.WriteBuffer(intro, 2);
}

// --- graphic control ---------------------------------------------------------------------------------

const TGIFExtensionClass& TGIFGraphicControlExtension::Class() {
  // One record per class for the whole run: its address is the identity that FindExtensionClass
  // compares.
  static const TGIFExtensionClass c{
      "TGIFGraphicControlExtension", 0xF9, KeepSelf,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFGraphicControlExtension(f); }};
  return c;
}

// The first graphic control created for a frame becomes its control extension; later ones do not
// displace it.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
  if (frame_ && !frame_->ControlExtension()) frame_->SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (!frame_) return;
  if (GetTransparentFlag()) frame_->SetTransparent(false);
  // Only the registered extension clears the pointer; without this the frame would keep one to a
  // dead object.
  if (frame_->ControlExtension() == this) frame_->SetControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
  if (value)
    data_[1] |= 0x01;
  else
    data_[1] &= static_cast<Byte>(~0x01);
  // The frame holds its own transparency state, so both change together.
  if (frame_) frame_->SetTransparent(value);
}

// With a table of 16 colours, index 20 gives a warning and is stored as 0. An empty table, or no
// frame, leaves nothing to check against and the index is stored as given.
void TGIFGraphicControlExtension::SetTransparentIndex(Byte index) {
  if (frame_) {
    TGIFColorMap& table = frame_->ColorTableInUse();
    if (table.Count() > 0 && index >= table.Count()) {
      NotifyWarning(kGIFWarningSeverity, gifmsg::kInvalidColorIndex);
      index = 0;
    }
  }
  data_[4] = index;
}

// Low byte first: 300 is 0x012C and is stored as 0x2C, 0x01.
void TGIFGraphicControlExtension::SetDelayTime(Word value) {
  data_[2] = static_cast<Byte>(value);
  data_[3] = static_cast<Byte>(value >> 8);
}

void TGIFGraphicControlExtension::SetUserInputFlag(bool value) {
  if (value)
    data_[1] |= 0x02;
  else
    data_[1] &= static_cast<Byte>(~0x02);
}

// The method sits in bits 2 to 4 and the other flags stay as they are. Method 2 becomes 0x08;
// values above 7 lose their high bits, so 9 is stored as 1.
void TGIFGraphicControlExtension::SetDisposalMethod(Byte value) {
  data_[1] = static_cast<Byte>((data_[1] & ~0x1C) | ((value & 7) << 2));
}

// data_ includes the size byte in front and the closing byte, so nothing else has to be written.
void TGIFGraphicControlExtension::WriteToStream(TStream& stream) {
  WriteIntroducer(stream);
  stream.WriteBuffer(data_, 6);
}

void TGIFGraphicControlExtension::ReadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  Byte body[6];
  const Int64 got = stream.Read(body, 6);
  // A truncated block is only a warning: the bytes that arrived are kept and the rest retain their
  // previous values.
  if (got < 6) {
    if (got > 0) std::memcpy(data_, body, static_cast<size_t>(got));
    NotifyWarning(kGIFWarningSeverity, gifmsg::kPrematureEnd);
    return;
  }
  std::memcpy(data_, body, 6);
  // The bytes were copied past SetTransparentFlag, so the frame has to be told here.
  if ((data_[1] & 0x01) && frame_) frame_->SetTransparent(true);
}

// --- plain text ---------------------------------------------------------------------------------------

const TGIFExtensionClass& TGIFTextExtension::Class() {
  static const TGIFExtensionClass c{
      "TGIFTextExtension", 0x01, KeepSelf,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFTextExtension(f); }};
  return c;
}

void TGIFTextExtension::WriteToStream(TStream& stream) {
  WriteIntroducer(stream);
  stream.WriteBuffer(fixed_, 13);
  WriteTextSubBlocks(stream, text_);
}

void TGIFTextExtension::ReadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  ReadExact(stream, fixed_, 13);
  ReadTextSubBlocks(stream, text_);
}

// --- comment ------------------------------------------------------------------------------------------

const TGIFExtensionClass& TGIFCommentExtension::Class() {
  static const TGIFExtensionClass c{
      "TGIFCommentExtension", 0xFE, KeepSelf,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFCommentExtension(f); }};
  return c;
}

void TGIFCommentExtension::WriteToStream(TStream& stream) {
  WriteIntroducer(stream);
  WriteTextSubBlocks(stream, comment_);
}

void TGIFCommentExtension::ReadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  ReadTextSubBlocks(stream, comment_);
}

// --- application --------------------------------------------------------------------------------------

const TGIFExtensionClass& TGIFApplicationExtension::Class() {
  static const TGIFExtensionClass c{
      "TGIFApplicationExtension", 0xFF, RefineApplication,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFApplicationExtension(f); }};
  return c;
}

// The header is written with size 11 whatever size was read; the descendant then writes its
// sub-blocks.
void TGIFApplicationExtension::WriteToStream(TStream& stream) {
  WriteIntroducer(stream);
  PutByte(stream, 11);
  stream.WriteBuffer(identifier_.data(), 11);
  SaveSubBlocks(stream);
}

void TGIFApplicationExtension::ReadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  Byte size;
  ReadExact(stream, &size, 1);
  if (size == 10) {
    identifier_.fill(0);
    ReadExact(stream, identifier_.data(), 11);
    // The eleventh byte read lies beyond a ten-byte header. Stepping back returns it to
    // LoadSubBlocks, which needs it as its first size byte.
    stream.Seek(-1, soCurrent);
  } else if (size < 10) {
    RaiseGIFError(gifmsg::kAppExtBlockSize);
  } else {
    ReadExact(stream, identifier_.data(), 11);
    // Passes over whatever exceeds the identifier: size 14 skips 3 bytes, size 11 none.
    SkipBytes(stream, size - 11);
  }
  LoadSubBlocks(stream);
}

// A descendant must override both of these, since the plain class raises.
void TGIFApplicationExtension::SaveSubBlocks(TStream&) { RaiseGIFError(gifmsg::kUnknownExtension); }
void TGIFApplicationExtension::LoadSubBlocks(TStream&) { RaiseGIFError(gifmsg::kUnknownExtension); }

// --- looping ------------------------------------------------------------------------------------------

const TGIFExtensionClass& TGIFAppExtNSLoop::Class() {
  static const TGIFExtensionClass c{
      "TGIFAppExtNSLoop", 0xFF, RefineApplication,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFAppExtNSLoop(f); }};
  return c;
}

// The name for a loop created in code. Reading replaces it, so a block read as "ANIMEXTS1.0" is
// written under that name again.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  identifier_ = MakeAppIdentifier("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::SaveSubBlocks(TStream& stream) {
  // Three bytes follow the size: id 1 and the count, low byte first. A count of 500 (0x01F4) gives
  // 3, 1, 0xF4, 0x01.
  const Byte loop[4] = {3, 1, static_cast<Byte>(loopCount_), static_cast<Byte>(loopCount_ >> 8)};
  stream.WriteBuffer(loop, 4);
  // Zero is also the default when reading, so leaving the sub-block out loses nothing.
  if (bufferSize_ != 0) {
    const Byte buffer[6] = {5,
                            2,
                            static_cast<Byte>(bufferSize_),
                            static_cast<Byte>(bufferSize_ >> 8),
                            static_cast<Byte>(bufferSize_ >> 16),
                            static_cast<Byte>(bufferSize_ >> 24)};
    stream.WriteBuffer(buffer, 6);
  }
  PutByte(stream, 0);
}

void TGIFAppExtNSLoop::LoadSubBlocks(TStream& stream) {
  Byte size;
  // A zero size ends the sub-blocks; so does the end of the stream, so a missing terminator is
  // accepted.
  while (GetByte(stream, size) && size != 0) {
    Byte id;
    ReadExact(stream, &id, 1);
    // Only the low three bits select the kind, so id 0x09 is read as 1.
    switch (id & 7) {
      case 1: {
        // The size counts the id and two value bytes. A longer sub-block is accepted and its
        // surplus skipped: size 6 skips 3.
        if (size < 3) RaiseGIFError(gifmsg::kInvalidData);
        Byte v[2];
        ReadExact(stream, v, 2);
        loopCount_ = static_cast<Word>(v[0] | (v[1] << 8));
        SkipBytes(stream, size - 3);
        break;
      }
      case 2: {
        if (size < 5) RaiseGIFError(gifmsg::kInvalidData);
        Byte v[4];
        ReadExact(stream, v, 4);
        // Widened to Cardinal before shifting, since a top byte of 0x80 or more would overflow a
        // signed int.
        bufferSize_ =
            Cardinal{v[0]} | (Cardinal{v[1]} << 8) | (Cardinal{v[2]} << 16) | (Cardinal{v[3]} << 24);
        SkipBytes(stream, size - 5);
        break;
      }
      default:
        // The id is already consumed, hence one byte less.
        SkipBytes(stream, size - 1);
        break;
    }
  }
}

// --- raw application blocks ---------------------------------------------------------------------------

const TGIFExtensionClass& TGIFUnknownAppExtension::Class() {
  static const TGIFExtensionClass c{
      "TGIFUnknownAppExtension", 0xFF, RefineApplication,
      [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFUnknownAppExtension(f); }};
  return c;
}

void TGIFUnknownAppExtension::SaveSubBlocks(TStream& stream) { WriteTextSubBlocks(stream, blocks_); }

void TGIFUnknownAppExtension::LoadSubBlocks(TStream& stream) { ReadTextSubBlocks(stream, blocks_); }

// --- the list of one frame ----------------------------------------------------------------------------

void TGIFExtensionList::ReadFromStream(TStream& stream, TObject* parent) {
  // With any other parent this is null and the extensions are created without a frame.
  auto* frame = dynamic_cast<TGIFSubImage*>(parent);
  Byte b;
  if (!GetByte(stream, b)) return;
  for (size_t read = 1; b != ',' && b != ';'; ++read) {
    // Looks for a stop request once in every 4096 extensions.
    if ((read & 4095) == 0) CheckStopRequest();
    if (b != '!') {
      NotifyWarning(kGIFWarningSeverity, gifmsg::kInvalidIntroducer);
      break;
    }
    const TGIFExtensionClass* cls = FindExtensionClass(stream);
    if (!cls) RaiseGIFError(gifmsg::kUnknownExtension);
    // Back onto the '!', because the object checks the whole introducer itself.
    stream.Seek(-1, soCurrent);
    // Owned here until the read succeeds, so a block that raises is destroyed and detaches itself
    // from the frame.
    std::unique_ptr<TGIFExtension> ext(cls->Create(frame));
    ext->ReadFromStream(stream);
    AddItem(ext.release());
    if (!GetByte(stream, b)) return;
  }
  // Gives back the byte that ended the loop for the caller to read. The returns at the end of the
  // stream skip this, as no byte was taken.
  stream.Seek(-1, soCurrent);
}
