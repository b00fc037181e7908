/*
 * Builds a full tree of storage and stream nodes when a document is opened, then finds streams by
 * walking that tree. OpenRoot creates the root node, whose constructor recurses through its
 * children; parents own their children, which point back by raw pointer, while stream nodes share
 * the file reader and fetch bytes only when read. OpenStream follows path pieces through
 * ChangeStorage and records the result in currentStorage_ and currentStream_. Both point into the
 * tree, so they must be cleared before it is destroyed.
 */
#include "imaging/STGMANGR/STGMANGR.h"

#include <algorithm>

#include "platform/core/Text.h"

namespace {
// The root's own path is already a backslash, so its children leave it out to avoid a doubled
// separator: a under the root is \a, and b inside that is \a\b.
std::string ChildPath(const TStgObject* parent, const std::string& name) {
  if (!parent || parent->Parent() == nullptr) return "\\" + name;
  return parent->Path() + "\\" + name;
}

// The class library's exceptions that a failed path step raises and OpenStream turns into False.
ZK_DECLARE_EXCEPTION(EStgPathError, Exception);
}  // namespace

// Members initialise in declaration order: name_ is read through file before file_ takes it over,
// and path_ needs name_.
TStrmObject::TStrmObject(TStgObject* parent, std::shared_ptr<TCompoundFile> file, Cardinal id)
    : root_(parent ? parent->Root() : nullptr),
      parent_(parent),
      name_(file->Entry(id).Name),
      path_(ChildPath(parent, name_)),
      file_(std::move(file)),
      id_(id) {}

Int64 TStrmObject::Read(void* buffer, Int64 count) {
  // A negative position would become a huge offset in the unsigned cast below.
  if (position_ < 0) return 0;
  const Int64 n = file_->ReadStream(id_, static_cast<UInt64>(position_), buffer, count);
  position_ += n;
  return n;
}

Int64 TStrmObject::Write(const void*, Int64) { throw EOleSysError(STG_E_ACCESSDENIED); }

Int64 TStrmObject::Seek(Int64 offset, TSeekOrigin origin) {
  // Only a seek from the end needs the size, which a damaged entry cannot give.
  const Int64 target = SeekTarget(position_, origin == soEnd ? Size() : 0, offset, origin);
  if (target < 0) throw EOleSysError(STG_E_INVALIDFUNCTION);
  position_ = target;
  return position_;
}

Int64 TStrmObject::Size() { return static_cast<Int64>(std::min<UInt64>(file_->StreamSize(id_), INT64_MAX)); }

void TStrmObject::SetSize(Int64) { throw EOleSysError(STG_E_ACCESSDENIED); }

TStgObject::TStgObject(TStgObject* parent, std::shared_ptr<TCompoundFile> file, Cardinal id, int depth)
    : root_(parent ? parent->Root() : this),
      parent_(parent),
      name_(parent ? file->Entry(id).Name : "\\"),
      path_(parent ? ChildPath(parent, name_) : "\\") {
  // The root has depth 0, so level 64 is accepted and level 65 raises, which bounds the recursion.
  // Children receive this object while it is still being constructed; that works because the root_
  // and path_ they read are set in the initialiser list.
  if (depth > kMaxDepth) throw EOleSysError(STG_E_DOCFILECORRUPT);
  for (Cardinal child : file->Children(id)) {
    if (file->Entry(child).Type == cetStorage)
      storages_.push_back(std::make_unique<TStgObject>(this, file, child, depth + 1));
    else
      streams_.push_back(std::make_unique<TStrmObject>(this, file, child));
  }
}

TStgObject::~TStgObject() {
  while (!streams_.empty()) streams_.pop_back();
  while (!storages_.empty()) storages_.pop_back();
}

TStgObject* TStgObject::Storages(Integer index) const {
  if (index < 0 || index >= StorageCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return storages_[static_cast<size_t>(index)].get();
}

TStrmObject* TStgObject::Streams(Integer index) const {
  if (index < 0 || index >= StreamCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return streams_[static_cast<size_t>(index)].get();
}

Integer TStgObject::IndexOfStorage(const std::string& name) const {
  for (size_t i = 0; i < storages_.size(); ++i)
    if (SameText(storages_[i]->Name(), name)) return static_cast<Integer>(i);
  return -1;
}

Integer TStgObject::IndexOfStream(const std::string& name) const {
  for (size_t i = 0; i < streams_.size(); ++i)
    if (SameText(streams_[i]->Name(), name)) return static_cast<Integer>(i);
  return -1;
}

// ChangeStorage and OpenStream call these for a missing name, so this exception is how a path step
// that finds nothing fails.
TStgObject* TStgObject::CreateStorage(const std::string&) { throw EOleSysError(STG_E_ACCESSDENIED); }
TStrmObject* TStgObject::CreateStream(const std::string&) { throw EOleSysError(STG_E_ACCESSDENIED); }

TStgManager::~TStgManager() { CloseRoot(); }

void TStgManager::CloseRoot() {
  // CloseStream rewinds a stream owned by the tree, so it has to run before root_ is reset.
  CloseStream();
  root_.reset();
  fileName_.clear();
}

bool TStgManager::OpenRoot(const std::string& fileName) {
  if (fileName.empty()) return false;
  CloseRoot();
  try {
    std::shared_ptr<TCompoundFile> file = TCompoundFile::Open(fileName);
    // The tree is built in a local, so the members are set only after all of it has been read.
    // Once this function returns, the stream nodes' shares are what keep the reader open.
    auto root = std::make_unique<TStgObject>(nullptr, file, TCompoundFile::kRootId);
    fileName_ = fileName;
    root_ = std::move(root);
    currentStorage_ = root_.get();
    if (OnOpenRoot) OnOpenRoot(this, fileName);
    return true;
  } catch (const EOleSysError&) {
    CloseRoot();
    return false;
  }
}

// Sharing a root is not enough: the two paths must also pass a prefix test, so swapping a and b
// can change the answer.
bool TStgManager::IsSameRoot(TStgObject* a, TStgObject* b) const {
  return a && b && a->Root() && a->Root() == b->Root() && StartsStr(a->Path(), b->Path());
}

bool TStgManager::ElementExists(const std::string& name, TStgObject* storage) const {
  return storage && (storage->IndexOfStorage(name) >= 0 || storage->IndexOfStream(name) >= 0);
}

// Stream nodes live as long as the tree, so the rewind lets a later OpenStream hand out the same
// object at position 0.
void TStgManager::CloseStream() {
  if (currentStream_) currentStream_->SetPosition(0);
  currentStream_ = nullptr;
  currentStorage_ = nullptr;
}

void TStgManager::ChangeStorage(const std::string& name, TStgObject*& storage) {
  // An empty piece comes from a leading backslash, which is how \x starts at the root.
  if (name.empty()) {
    storage = root_.get();
  } else if (name == "..") {
    if (!storage->Parent()) throw EStgPathError("Root has no parent storage.");
    storage = storage->Parent();
  } else {
    const Integer i = storage->IndexOfStorage(name);
    storage = i >= 0 ? storage->Storages(i) : storage->CreateStorage(name);
  }
}

// The walk uses a local storage pointer, and the current members change only after the last piece
// is found. With \a current, ..\b\s steps to the root, then to \b, and looks up s there.
bool TStgManager::OpenStream(const std::string& path) {
  if (path == ".." || path == "\\" || path.empty() || !root_) return false;
  std::vector<std::string> pieces;
  SplitAtChar(path, '\\', pieces);
  if (pieces.empty()) return false;
  try {
    // After CloseStream there is no current storage; paths then start at the root.
    TStgObject* storage = currentStorage_ ? currentStorage_ : root_.get();
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (storage->IndexOfStream(pieces[i]) >= 0) throw EStgPathError("Same stream name exists.");
      ChangeStorage(pieces[i], storage);
    }
    const std::string& last = pieces.back();
    if (storage->IndexOfStorage(last) >= 0) throw EStgPathError("Same stream name exists.");
    const Integer i = storage->IndexOfStream(last);
    TStrmObject* stream = i >= 0 ? storage->Streams(i) : storage->CreateStream(last);
    // Has to precede the two assignments, since CloseStream clears both members.
    CloseStream();
    currentStorage_ = storage;
    currentStream_ = stream;
    if (OnOpenStream) OnOpenStream(this, stream->Path());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string TStgManager::CurrentPath() const {
  return currentStream_ ? currentStream_->Path() : std::string();
}

namespace {
// Lists a whole level before going deeper: with a and b under node and a1 inside a, the order is
// a, b, a1. The node itself is left out.
void CollectStorages(TStgObject* node, std::vector<TStgObject*>& out) {
  for (Integer i = 0; i < node->StorageCount(); ++i) out.push_back(node->Storages(i));
  for (Integer i = 0; i < node->StorageCount(); ++i) CollectStorages(node->Storages(i), out);
}
void CollectStreams(TStgObject* node, std::vector<TStrmObject*>& out) {
  for (Integer i = 0; i < node->StreamCount(); ++i) out.push_back(node->Streams(i));
  for (Integer i = 0; i < node->StorageCount(); ++i) CollectStreams(node->Storages(i), out);
}
}  // namespace

void TStgManager::FindStorages(TStgObject* start, const std::string& name, TStringList& list) const {
  if (!start || name.empty()) return;
  std::vector<TStgObject*> all;
  CollectStorages(start, all);
  for (TStgObject* s : all)
    if (LastPathElement(s->Path()) == name) list.Add(s->Path());
}

void TStgManager::FindStreams(TStgObject* start, const std::string& name, TStringList& list) const {
  if (!start || name.empty()) return;
  std::vector<TStrmObject*> all;
  CollectStreams(start, all);
  for (TStrmObject* s : all)
    if (LastPathElement(s->Path()) == name) list.Add(s->Path());
}

// Reads the streams under start in full and leaves them at position 0, the current stream
// included. An empty text matches at once, so it lists them all.
void TStgManager::FindStreamsContaining(TStgObject* start, const std::string& text, TStringList& list) const {
  if (!start) return;
  std::vector<TStrmObject*> all;
  CollectStreams(start, all);
  for (TStrmObject* s : all)
    if (StreamContainsText(*s, text) > 0) list.Add(s->Path());
}

void SplitAtChar(const std::string& text, char separator, std::vector<std::string>& list) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == separator) {
      list.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  if (from < text.size()) list.push_back(text.substr(from));
}

std::string LastPathElement(const std::string& path) {
  std::vector<std::string> pieces;
  SplitAtChar(path, '\\', pieces);
  return pieces.empty() ? std::string() : pieces.back();
}

Int64 StreamStatSize(TStream& stream) { return stream.Size(); }

Integer StreamContainsText(TStream& stream, const std::string& text) {
  stream.SetPosition(0);
  std::string all(static_cast<size_t>(stream.Size()), '\0');
  const Int64 n = stream.Read(all.data(), static_cast<Int64>(all.size()));
  // A short read is cut off here, so the search does not see the zero bytes the buffer was filled
  // with.
  all.resize(static_cast<size_t>(std::max<Int64>(n, 0)));
  stream.SetPosition(0);
  const size_t at = all.find(text);
  return at == std::string::npos ? 0 : static_cast<Integer>(at + 1);
}
