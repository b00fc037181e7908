#pragma once
// Stream items of a GIF (every block of the file is one), the owning item list, the header with its
// logical screen descriptor and global colour table, and the trailer.

#include <memory>
#include <string>
#include <vector>

#include "imaging/GIFImage/GIFColorMap.h"

class TGIFImageBase;

class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFImageBase* image) : image_(image) {}
  ~TGIFItem() override = default;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImageBase* Image() const { return image_; }

  virtual TGIFVersion RequiredVersion() const { return gv87a; }
  virtual void NotifyWarning(Byte severity, const std::string& message);
  virtual void WriteToStream(TStream& stream) = 0;
  virtual void ReadFromStream(TStream& stream) = 0;
  virtual void WriteToFile(const std::string& fileName);
  virtual void ReadFromFile(const std::string& fileName);

 protected:
  TGIFImageBase* image_;
};

// An owning list of items; DeleteItem frees, RemoveItem only unlinks.
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFImageBase* image) : image_(image) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImageBase* Image() const { return image_; }
  TGIFItem* ItemAt(Integer index) const;
  Integer GetItemCount() const { return static_cast<Integer>(items_.size()); }
  Integer AddItem(TGIFItem* item);
  void DeleteItem(Integer index);
  void RemoveItem(TGIFItem* item);
  void ClearItems();
  Integer IndexOf(const TGIFItem* item) const;

  virtual void NotifyWarning(Byte severity, const std::string& message);
  virtual void WriteToStream(TStream& stream);
  // Parent: the frame of an extension list, the image of a frame list.
  virtual void ReadFromStream(TStream& stream, TObject* parent) = 0;

 protected:
  TGIFImageBase* image_;
  std::vector<TGIFItem*> items_;
};

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImageBase* image);
  ~TGIFHeader() override;

  void Assign(TPersistent* source) override;
  TGIFVersion RequiredVersion() const override;
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;

  void ClearHeader();
  void BuildFlags();
  TColor ScreenBackground();
  Integer ColorBits() const { return colorMap_->ColorBits(); }
  Integer ResolutionBits() const { return ColorBits() - 1; }

  TGIFGlobalColorMap& ColorMap() { return *colorMap_; }
  const TGIFGlobalColorMap& ColorMap() const { return *colorMap_; }

  // The 7 logical screen descriptor bytes as the file holds them.
  Byte* Descriptor() { return descriptor_; }
  const Byte* Descriptor() const { return descriptor_; }
  Integer Width() const { return descriptor_[0] | (descriptor_[1] << 8); }
  Integer Height() const { return descriptor_[2] | (descriptor_[3] << 8); }
  void SetWidth(Integer value);
  void SetHeight(Integer value);
  Byte Flags() const { return descriptor_[4]; }
  void SetFlags(Byte value) { descriptor_[4] = value; }
  Byte BackgroundIndex() const { return descriptor_[5]; }
  void SetBackgroundIndex(Byte value) { descriptor_[5] = value; }
  Byte AspectRatio() const { return descriptor_[6]; }
  void SetAspectRatio(Byte value) { descriptor_[6] = value; }

 private:
  std::unique_ptr<TGIFGlobalColorMap> colorMap_;
  Byte descriptor_[7] = {};
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void WriteToStream(TStream& stream) override;
  void ReadFromStream(TStream& stream) override;
};
