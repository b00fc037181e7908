#pragma once
// Extension blocks of a GIF ('!' label body): graphic control, plain text, comment and application
// extensions (the looping extension and a raw keeper for identifiers nobody registered), the two
// registries that map a label and an application identifier to a class, and the per-frame list.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "imaging/GIFImage/GIFItems.h"

class TGIFSubImage;
class TGIFExtension;

// A class of extension as the registries hold it.
struct TGIFExtensionClass {
  const char* Name;
  Byte Label;
  // With the stream just after the label: the class for the block ahead (this one, a more specific one,
  // or null when none can read it). The stream position is restored by the caller.
  const TGIFExtensionClass* (*RefineClass)(const TGIFExtensionClass* self, TStream& stream);
  TGIFExtension* (*Create)(TGIFSubImage* frame);
};

using TGIFAppIdentifier = std::array<Byte, 11>;
TGIFAppIdentifier MakeAppIdentifier(const char* text);  // 8 name bytes and 3 authentication bytes

// The registries; lookups search from the last registration backwards. The unit's start fills them
// (InitializeGIFExtensionRegistries is idempotent and also runs on first lookup).
void InitializeGIFExtensionRegistries();
void FinalizeGIFExtensionRegistries();
void RegisterExtensionClass(const TGIFExtensionClass* cls);
void RegisterAppExtensionClass(const TGIFAppIdentifier& identifier, const TGIFExtensionClass* cls);
const TGIFExtensionClass* LookupExtensionClass(Byte label);
const TGIFExtensionClass* LookupAppExtensionClass(const TGIFAppIdentifier& identifier);
// The class of the extension ahead, the stream just after its '!'; the position is kept.
const TGIFExtensionClass* FindExtensionClass(TStream& stream);

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* frame);
  ~TGIFExtension() override;

  TGIFSubImage* Frame() const { return frame_; }
  TGIFVersion RequiredVersion() const override { return gv89a; }
  virtual Byte ExtensionLabel() const = 0;

 protected:
  // Reads '!' and the label and checks them against this class.
  void ReadIntroducer(TStream& stream);
  void WriteIntroducer(TStream& stream);

  TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass& Class();
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  ~TGIFGraphicControlExtension() override;

  Byte ExtensionLabel() const override { return 0xF9; }
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  bool GetTransparentFlag() const { return (data_[1] & 0x01) != 0; }
  void SetTransparentFlag(bool value);
  Byte TransparentIndex() const { return data_[4]; }
  void SetTransparentIndex(Byte index);
  // Stores the index unchecked (used when a table is reordered).
  void SetTransparentIndexRaw(Byte index) { data_[4] = index; }
  Word DelayTime() const { return static_cast<Word>(data_[2] | (data_[3] << 8)); }
  void SetDelayTime(Word value);
  bool UserInputFlag() const { return (data_[1] & 0x02) != 0; }
  void SetUserInputFlag(bool value);
  TGIFDisposal DisposalMethod() const { return static_cast<TGIFDisposal>((data_[1] >> 2) & 7); }
  void SetDisposalMethod(Byte value);

  // The 6 body bytes as the file holds them.
  const Byte* Data() const { return data_; }

 private:
  Byte data_[6] = {4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass& Class();
  using TGIFExtension::TGIFExtension;

  Byte ExtensionLabel() const override { return 0x01; }
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  // Block size 12, grid left, top, width, height, cell width, cell height, foreground, background.
  Byte* Fixed() { return fixed_; }
  TGIFStrings& Text() { return text_; }

 private:
  Byte fixed_[13] = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TGIFStrings text_;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass& Class();
  using TGIFExtension::TGIFExtension;

  Byte ExtensionLabel() const override { return 0xFE; }
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  TGIFStrings& Comment() { return comment_; }

 private:
  TGIFStrings comment_;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass& Class();
  using TGIFExtension::TGIFExtension;

  Byte ExtensionLabel() const override { return 0xFF; }
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  TGIFAppIdentifier& Identifier() { return identifier_; }
  const TGIFAppIdentifier& Identifier() const { return identifier_; }

 protected:
  // The plain class has no sub-block format of its own; only its descendants are ever read or written.
  virtual void SaveSubBlocks(TStream& stream);
  virtual void LoadSubBlocks(TStream& stream);

  TGIFAppIdentifier identifier_{};
};

// "NETSCAPE2.0" / "ANIMEXTS1.0": loop count and buffer size.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionClass& Class();
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);

  Word LoopCount() const { return loopCount_; }
  void SetLoopCount(Word value) { loopCount_ = value; }
  Cardinal BufferSize() const { return bufferSize_; }
  void SetBufferSize(Cardinal value) { bufferSize_ = value; }

 protected:
  void SaveSubBlocks(TStream& stream) override;
  void LoadSubBlocks(TStream& stream) override;

 private:
  Word loopCount_ = 0;
  Cardinal bufferSize_ = 0;
};

// An application extension kept byte for byte: each sub-block one string of 1..255 bytes.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionClass& Class();
  using TGIFApplicationExtension::TGIFApplicationExtension;

  TGIFStrings& Blocks() { return blocks_; }

 protected:
  void SaveSubBlocks(TStream& stream) override;
  void LoadSubBlocks(TStream& stream) override;

 private:
  TGIFStrings blocks_;
};

// The extensions of one frame in stream order.
class TGIFExtensionList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFExtension* Extension(Integer index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }
  // Parent: the frame. Stops with the stream at the ',' or ';' (or the byte that ended the list). A stop
  // request ends a long chain with EAbort.
  void ReadFromStream(TStream& stream, TObject* parent) override;
};
