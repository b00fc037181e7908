/*
 * Search turns a pattern into folders, SearchFolder picks the files in each, CreateSPI opens a
 * file twice to settle its kind, and Insert takes ownership and registers the file extensions.
 * TSPI::Init does the loading for each kind and relies on the virtual CheckAPI to demand that
 * kind's exports, while the call wrappers test their export pointer again before using it. The
 * manager pointer and the picture class to register are shared by the whole process.
 * SetGraphicClass therefore has to run before a search, unless the OnPictureRegister handler
 * supplies the class. A plug-in that fails to load is skipped and the search goes on.
 */
#include "imaging/SPIs/SPIs.h"

#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Text.h"

namespace {
// Not an owning pointer: the TSPIs constructor sets it and the destructor clears it.
TSPIs* gInstance = nullptr;
// A local static is built on first use, so the class can be set from another unit's static
// initialisation.
TGraphicClass& GraphicClassToRegister() {
  static TGraphicClass c;
  return c;
}

// The class library's Format for the unit's texts: each %s takes the next argument.
std::string FormatText(const char* pattern, std::initializer_list<std::string> args) {
  // A %s with no argument left, and any other use of %, is copied as it stands. With kLoadError
  // and "/p/x.spi" the text begins "/p/x.spi:".
  std::string out;
  auto arg = args.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Resolves symbolic links and ".." so that one file has one name, which is what IndexOfFile
// compares. A path that cannot be resolved is returned unchanged.
std::string CanonicalPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// A missing export leaves the pointer null without an error here; CheckProc decides later whether
// that matters.
template <class Proc>
void Bind(void* handle, Proc& proc, const char* name) {
  proc = reinterpret_cast<Proc>(::dlsym(handle, name));
}

// A plug-in may send any bytes; the rest of the program holds UTF-8.
std::string PluginText(const char* buf) { return SanitizeUtf8(buf); }

// A plug-in that keeps answering could make the text loop endless.
constexpr Integer kMaxPatternPairs = 1024;
}  // namespace

// The handle is null when dlopen failed. Once the last reference to the library is closed, the
// bound export pointers lead nowhere, so they must not outlive this object.
TSPI::~TSPI() {
  if (handle_) ::dlclose(handle_);
}

// Runs after construction, because a virtual call from the base constructor would not reach the
// CheckAPI and IsUsable of the derived kind. If anything here throws, the unique_ptr in Create
// destroys the object and so closes the library.
void TSPI::Init(const std::string& fileName) {
  // Plug-ins are unloaded again when their object goes, so no RTLD_NODELETE.
  handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw ESPIFOpenErrorSPI(FormatText(spi::kLoadError, {fileName}));
  // Set before CheckAPI, whose error text names the file.
  fileName_ = CanonicalPath(fileName);
  Bind(handle_, GetPluginInfoProc, "GetPluginInfo");
  Bind(handle_, ConfigurationDlgProc, "ConfigurationDlg");
  Bind(handle_, IsSupportedProc, "IsSupported");
  Bind(handle_, GetPictureInfoProc, "GetPictureInfo");
  Bind(handle_, GetPictureProc, "GetPicture");
  Bind(handle_, GetPreviewProc, "GetPreview");
  Bind(handle_, GetArchiveInfoProc, "GetArchiveInfo");
  Bind(handle_, GetFileInfoProc, "GetFileInfo");
  Bind(handle_, GetFileProc, "GetFile");
  CheckAPI();
  // One byte more than the length passed on, for the terminator that GetPluginInfo writes at
  // buf[255].
  char buf[256];
  if (GetPluginInfo(0, buf, 255) > 0) apiVersion_ = PluginText(buf);
  if (GetPluginInfo(1, buf, 255) > 0) pluginName_ = PluginText(buf);
  char desc[256];
  // Infos 2 and 3 form the first pair, 4 and 5 the second. The loop ends at the first pair with a
  // text missing and stores nothing of it, so both lists keep the same length; Insert indexes them
  // together.
  for (Integer n = 2; n < 2 * kMaxPatternPairs; n += 2) {
    if (GetPluginInfo(n, buf, 255) <= 0 || GetPluginInfo(n + 1, desc, 255) <= 0) break;
    extensions_.push_back(PluginText(buf));
    descriptions_.push_back(PluginText(desc));
  }
  usable_ = IsUsable();
}

void TSPI::CheckProc(const void* proc, const char* exportName) const {
  if (!proc) throw ESPIInvalidAPI(FormatText(spi::kInvalidApi, {exportName, fileName_}));
}

void TSPI::CheckAPI() { CheckProc(reinterpret_cast<const void*>(GetPluginInfoProc), "GetPluginInfo"); }

Integer TSPI::GetPluginInfo(Integer infoNo, char* buf, Integer bufLen) {
  CheckProc(reinterpret_cast<const void*>(GetPluginInfoProc), "GetPluginInfo");
  // Leaves an empty text when the plug-in writes nothing.
  buf[0] = '\0';
  const Integer r = GetPluginInfoProc(infoNo, buf, bufLen);
  buf[bufLen] = '\0';  // the buffers hold bufLen + 1 bytes; a plug-in may leave out the terminator
  return r;
}

// Each level checks its base's exports first, so the error names the most basic one that is
// missing.
void TLoaderSPI::CheckAPI() {
  TSPI::CheckAPI();
  CheckProc(reinterpret_cast<const void*>(IsSupportedProc), "IsSupported");
}

Integer TLoaderSPI::IsSupported(const std::string& fileName, const void* head) {
  CheckProc(reinterpret_cast<const void*>(IsSupportedProc), "IsSupported");
  return IsSupportedProc(fileName.c_str(), head);
}

void TInSPI::CheckAPI() {
  TLoaderSPI::CheckAPI();
  CheckProc(reinterpret_cast<const void*>(GetPictureInfoProc), "GetPictureInfo");
  CheckProc(reinterpret_cast<const void*>(GetPictureProc), "GetPicture");
}

Integer TInSPI::GetPictureInfo(const char* buf, Integer len, Cardinal flag, SusiePictureInfo* info) {
  CheckProc(reinterpret_cast<const void*>(GetPictureInfoProc), "GetPictureInfo");
  return GetPictureInfoProc(buf, len, flag, info);
}

Integer TInSPI::GetPicture(const char* buf, Integer len, Cardinal flag, void** info, void** bits,
                           SusieProgressProc progress, intptr_t data) {
  CheckProc(reinterpret_cast<const void*>(GetPictureProc), "GetPicture");
  return GetPictureProc(buf, len, flag, info, bits, progress, data);
}

// CheckAPI does not ask for this export, so a plug-in without it loads normally and the call
// raises ESPIInvalidAPI here. Test GetPreviewProc first where that is not wanted.
Integer TInSPI::GetPreview(const char* buf, Integer len, Cardinal flag, void** info, void** bits,
                           SusieProgressProc progress, intptr_t data) {
  CheckProc(reinterpret_cast<const void*>(GetPreviewProc), "GetPreview");
  return GetPreviewProc(buf, len, flag, info, bits, progress, data);
}

void TAmSPI::CheckAPI() {
  TLoaderSPI::CheckAPI();
  CheckProc(reinterpret_cast<const void*>(GetArchiveInfoProc), "GetArchiveInfo");
  CheckProc(reinterpret_cast<const void*>(GetFileInfoProc), "GetFileInfo");
  CheckProc(reinterpret_cast<const void*>(GetFileProc), "GetFile");
}

std::unique_ptr<TSPI> CreateSPI(const std::string& fileName) {
  try {
    // The probe reads the version; the plug-in is then loaded again as its kind, whose checks apply. The
    // probe lives until then, so the second load finds the library mapped instead of loading it anew.
    const std::unique_ptr<TSPI> probe = TSPI::Create<TSPI>(fileName);
    const std::string& version = probe->APIVersion();
    if (version == "00IN") return TSPI::Create<TInSPI>(fileName);
    if (version == "00AM") return TSPI::Create<TAmSPI>(fileName);
    if (version == "00XN") return TSPI::Create<TXnSPI>(fileName);
    // An unknown or empty version still gives an object, but a plain TSPI, which reports itself as
    // not usable.
    return TSPI::Create<TSPI>(fileName);
  } catch (const Exception&) {
    return nullptr;
  }
}

TSPIs::TSPIs() {
  // The throw leaves gInstance on the first manager, since no destructor runs for an object whose
  // constructor failed.
  if (gInstance) throw ESPIDupCreateSPIs(spi::kDuplicate);
  gInstance = this;
}

TSPIs::~TSPIs() {
  // Cleared before the plug-ins go, so code that runs while they unload gets null from GetSPIs
  // instead of a half-destroyed manager.
  if (gInstance == this) gInstance = nullptr;
  Clear();
}

TSPIs* GetSPIs() { return gInstance; }

// Insert copies this class for each pattern it registers, so a change affects only plug-ins added
// afterwards.
void TSPIs::SetGraphicClass(const TGraphicClass& graphicClass) { GraphicClassToRegister() = graphicClass; }

void TSPIs::Loaded() {
  if (AutoSearch) Search("*.spi");
}

void TSPIs::Search(const std::string& pattern) {
  const size_t slash = pattern.rfind('/');
  if (slash != std::string::npos) {
    SearchFolder(pattern.substr(0, slash + 1), pattern.substr(slash + 1));
    return;
  }
  // The folders are taken in a fixed order: registry path, program folder, current folder. A file
  // reached again through a later folder is skipped once it is loaded.
  if (SearchOptions & SearchOption(spsSusieDir)) {
    try {
      TRegistry reg;
      if (reg.OpenKey(spi::kSusieKey, false)) {
        const std::string path = reg.ReadString("Path");
        if (!path.empty()) SearchFolder(IncludeTrailingPathDelimiter(path), pattern);
      }
    } catch (const Exception&) {
      // A registry that cannot be read only skips its folder.
    }
  }
  if (SearchOptions & SearchOption(spsAppDir)) SearchFolder(ProgramFolder(), pattern);
  if (SearchOptions & SearchOption(spsCurrentDir)) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) SearchFolder(IncludeTrailingPathDelimiter(buf), pattern);
  }
  // The system and Windows folders have no counterpart here: skipped as folders the system does not give.
}

// Collects the matching paths first and loads them afterwards, so the order can be settled before
// any plug-in code runs. The folder must end with a slash.
void TSPIs::SearchFolder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> paths;
  try {
    for (const TDirEntry& e : ListFolder(folder)) {
      // fnmatch returns 0 for a match. Case is ignored, so "X.SPI" is found by "*.spi", and names
      // with a leading dot are passed over.
      if (e.Name.empty() || e.Name[0] == '.' || ::fnmatch(pattern.c_str(), e.Name.c_str(), FNM_CASEFOLD) != 0)
        continue;
      const std::string path = folder + e.Name;
      // A symbolic link counts only when it leads to a regular file.
      if (!(e.IsFile || (e.IsSymlink && IsRegularFile(path)))) continue;
      if (IndexOfFile(CanonicalPath(path)) >= 0) continue;
      paths.push_back(path);
    }
  } catch (const Exception&) {
    return;
  }
  // A stable load order, whatever order the file system lists in.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    // Checked a second time because two names in this folder may lead to one file. If b.spi links
    // to a.spi, both pass the first check, and b.spi is dropped here once a.spi is loaded.
    if (IndexOfFile(CanonicalPath(path)) >= 0) continue;
    bool accept = true;
    // This handler can refuse a file before any of its code is loaded; OnSearch below judges the
    // loaded plug-in, and a refusal there unloads it.
    if (OnSearching) OnSearching(this, path, accept);
    if (!accept) continue;
    std::unique_ptr<TSPI> s = CreateSPI(path);
    if (!s) continue;
    try {
      accept = true;
      if (OnSearch) OnSearch(this, s.get(), accept);
      if (accept) Add(std::move(s));
    } catch (const Exception&) {
      // The plug-in is freed with s.
    }
  }
}

TSPI* TSPIs::GetItem(Integer index) const {
  if (index < 0 || index >= GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return list_[static_cast<size_t>(index)].get();
}

void TSPIs::Add(std::unique_ptr<TSPI> spi) { Insert(GetCount(), std::move(spi)); }

void TSPIs::Insert(Integer index, std::unique_ptr<TSPI> spi) {
  // An index equal to the count is allowed and appends, which is how Add uses it.
  if (index < 0 || index > GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  // Kept because spi is empty after the move; the list owns the object from then on.
  TSPI* s = spi.get();
  list_.insert(list_.begin() + index, std::move(spi));
  auto* in = dynamic_cast<TInSPI*>(s);
  // Only import plug-ins have picture extensions to register.
  if (!in) return;
  const std::vector<std::string>& patterns = in->GetExtensions();
  const std::vector<std::string>& descriptions = in->GetDescriptions();
  for (size_t i = 0; i < patterns.size(); ++i) {
    // Starts afresh for each pattern: a class changed by the handler carries over to the other
    // groups of the same pattern, but not to the next pattern.
    TGraphicClass cls = GraphicClassToRegister();
    std::string entry = patterns[i];
    // From the last group to the first.
    while (true) {
      // For "*.jpg;*.jpeg" the first round takes "*.jpeg", registers "jpeg" and cuts the entry to
      // "*.jpg"; the second finds no semicolon, registers "jpg" and stops.
      const size_t semi = entry.rfind(';');
      const std::string group = semi == std::string::npos ? entry : entry.substr(semi + 1);
      const size_t dot = group.find('.');
      const std::string ext = dot == std::string::npos ? group : group.substr(dot + 1);
      if (OnPictureRegister) OnPictureRegister(this, in, ext, descriptions[i], cls);
      // A handler can keep an extension out of the registry by clearing the class.
      if (cls && !ext.empty()) TPicture::RegisterFileFormat(ext, descriptions[i], cls);
      if (semi == std::string::npos) break;
      entry.resize(semi);
    }
  }
}

void TSPIs::Delete(Integer index) {
  // Called only for its range check, which raises EListError before the list is touched.
  GetItem(index);
  // The forced loader is a plain pointer into the list and would dangle once the item is freed.
  if (GraphicForcedLoader == list_[static_cast<size_t>(index)].get()) GraphicForcedLoader = nullptr;
  list_.erase(list_.begin() + index);
}

void TSPIs::Clear() {
  // Reset first, as it may point at one of the plug-ins freed below, which go from last to first.
  GraphicForcedLoader = nullptr;
  while (!list_.empty()) list_.pop_back();
}

Integer TSPIs::IndexOfFile(const std::string& path) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i]->FileName() == path) return static_cast<Integer>(i);
  return -1;
}

void TSPIs::GetSPIsForFile(const std::vector<TSPIClass>& classes, std::vector<TSPI*>& list,
                           const std::string& fileName) const {
  const std::string ext = SpiFileExtension(fileName);
  for (const auto& s : list_) {
    const bool wanted = std::any_of(classes.begin(), classes.end(), [&](TSPIClass c) { return c(s.get()); });
    if (!wanted) continue;
    // With A (jpg), B (png) and C (jpg) loaded in that order and an empty list, "x.jpg" gives C,
    // A, B: each match goes to the front, the others to the back.
    if (PatternMatchesExtension(s->GetExtensions(), ext))
      list.insert(list.begin(), s.get());
    else
      list.push_back(s.get());
  }
}

std::string SpiFileExtension(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/file" has no extension, while
  // "/a.b/x.tar.gz" gives ".gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(dot);
}

bool PatternMatchesExtension(const std::vector<std::string>& patterns, const std::string& ext) {
  // A name without an extension matches no pattern, so plug-ins are then tried purely in load
  // order.
  if (ext.empty()) return false;
  for (const std::string& p : patterns) {
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos && SameText(p.substr(dot), ext)) return true;
  }
  return false;
}
