#pragma once
// TStgManager: a compound document (structured storage) mirrored as a tree of storages and streams, with
// streams opened by backslash paths and handed out as TStream objects. Documents are opened for reading
// only and shared: showing a document never creates or changes a file, so a missing file, storage or
// stream is a failure, not something to create.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/STGMANGR/CompoundFile.h"
#include "platform/core/Object.h"
#include "platform/core/Streams.h"
#include "platform/core/StringList.h"

class TStgObject;

// A stream of the document as a TStream. Reading and seeking work; writing and resizing raise
// EOleSysError (STG_E_ACCESSDENIED), since documents are read-only.
class TStrmObject : public TStream {
 public:
  TStrmObject(TStgObject* parent, std::shared_ptr<TCompoundFile> file, Cardinal id);
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override;
  void SetSize(Int64 newSize) override;

  TStgObject* Root() const { return root_; }
  TStgObject* Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }

 private:
  TStgObject* root_;
  TStgObject* parent_;
  std::string name_, path_;
  std::shared_ptr<TCompoundFile> file_;
  Cardinal id_;
  Int64 position_ = 0;
};

class TStgObject {
 public:
  // Reads the storage's children at once (and theirs). Raises EOleSysError for a damaged tree; nesting
  // deeper than kMaxDepth counts as damage.
  TStgObject(TStgObject* parent, std::shared_ptr<TCompoundFile> file, Cardinal id, int depth = 0);
  ~TStgObject();
  TStgObject(const TStgObject&) = delete;
  TStgObject& operator=(const TStgObject&) = delete;
  static constexpr int kMaxDepth = 64;

  TStgObject* Root() { return root_; }
  TStgObject* Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }

  Integer StorageCount() const { return static_cast<Integer>(storages_.size()); }
  Integer StreamCount() const { return static_cast<Integer>(streams_.size()); }
  TStgObject* Storages(Integer index) const;
  TStrmObject* Streams(Integer index) const;
  // Names compared without regard to case; -1 when missing.
  Integer IndexOfStorage(const std::string& name) const;
  Integer IndexOfStream(const std::string& name) const;
  // Creating elements would change the document: raises EOleSysError (STG_E_ACCESSDENIED).
  TStgObject* CreateStorage(const std::string& name);
  TStrmObject* CreateStream(const std::string& name);

 private:
  TStgObject* root_;
  TStgObject* parent_;
  std::string name_, path_;
  std::vector<std::unique_ptr<TStgObject>> storages_;
  std::vector<std::unique_ptr<TStrmObject>> streams_;
};

using TStgOpenEvent = std::function<void(TObject* sender, const std::string& name)>;
using TStgRenameEvent =
    std::function<void(TObject* sender, const std::string& oldName, const std::string& newName)>;

class TStgManager : public TObject {
 public:
  TStgManager() = default;
  ~TStgManager() override;
  TStgManager(const TStgManager&) = delete;
  TStgManager& operator=(const TStgManager&) = delete;

  // True when the document opened and its whole tree was read; False for an empty name, a missing file,
  // a file that is not a compound document or one that is damaged (then no document is open).
  bool OpenRoot(const std::string& fileName);
  // Opens an existing stream by path (a\b\c, \x from the root, ..\x from the parent, a trailing
  // backslash ignored) and makes it the current stream. False when a step is missing or names a stream,
  // when the last piece names a storage, or with no document; the current stream then stays.
  bool OpenStream(const std::string& path);
  std::string CurrentPath() const;

  virtual bool IsSameRoot(TStgObject* a, TStgObject* b) const;
  virtual bool ElementExists(const std::string& name, TStgObject* storage) const;
  virtual void CloseStream();
  virtual void ChangeStorage(const std::string& name, TStgObject*& storage);
  virtual void FindStorages(TStgObject* start, const std::string& name, TStringList& list) const;
  virtual void FindStreams(TStgObject* start, const std::string& name, TStringList& list) const;
  virtual void FindStreamsContaining(TStgObject* start, const std::string& text, TStringList& list) const;

  const std::string& FileName() const { return fileName_; }
  TStgObject* Root() const { return root_.get(); }
  TStgObject* CurrentStorage() const { return currentStorage_; }
  TStrmObject* CurrentStream() const { return currentStream_; }

  TStgOpenEvent OnOpenRoot, OnOpenStorage, OnOpenStream, OnCloseRoot, OnCloseStorage, OnCloseStream;
  TStgRenameEvent OnRenameElement;
  TStgOpenEvent OnDeleteElement;
  TStgRenameEvent OnCopyElement, OnMoveElement;

 private:
  void CloseRoot();

  std::string fileName_;
  std::unique_ptr<TStgObject> root_;
  TStgObject* currentStorage_ = nullptr;
  TStrmObject* currentStream_ = nullptr;
};

// At every separator the text since the previous one is appended (also when empty); the text after the
// last separator only when it is not empty.
void SplitAtChar(const std::string& text, char separator, std::vector<std::string>& list);
std::string LastPathElement(const std::string& path);
Int64 StreamStatSize(TStream& stream);
// 1-based position of text in the whole stream (read from position 0, which is restored); 0 when absent.
Integer StreamContainsText(TStream& stream, const std::string& text);
