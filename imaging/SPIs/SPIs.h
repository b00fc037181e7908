#pragma once
// The import plug-in manager: finds "*.spi" shared objects, loads and classifies them, keeps them in the
// one TSPIs of the process, registers the extensions of every import plug-in with the picture registry
// and answers which plug-ins to try, in which order, for a file name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/SPIs/SusiePlugin.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Object.h"
#include "platform/graphics/Picture.h"

ZK_DECLARE_EXCEPTION(ESPIFOpenErrorSPI, Exception);
ZK_DECLARE_EXCEPTION(ESPIInvalidAPI, Exception);
ZK_DECLARE_EXCEPTION(ESPIDupCreateSPIs, Exception);

namespace spi {
inline constexpr const char* kLoadError = "%s:Susie Pluginがロードできませんでした";
inline constexpr const char* kInvalidApi = "%sは[%s]では使えないSusie Plugin APIです";
inline constexpr const char* kDuplicate = "TSPIs は複数生成できません";
// The registry key whose value "Path" names the plug-in folder.
inline constexpr const char* kSusieKey = "\\Software\\Holmvard\\Susie\\Plug-in";
}  // namespace spi

// One loaded plug-in library. Made through TSPI::Create<Kind>(fileName), which loads the library, binds
// the exports, checks the kind's required exports and reads the plug-in's texts.
class TSPI : public TObject {
 public:
  ~TSPI() override;
  TSPI(const TSPI&) = delete;
  TSPI& operator=(const TSPI&) = delete;

  template <class Kind>
  static std::unique_ptr<Kind> Create(const std::string& fileName) {
    std::unique_ptr<Kind> s(new Kind);
    s->Init(fileName);
    return s;
  }

  void* Handle() const { return handle_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& APIVersion() const { return apiVersion_; }
  const std::string& PluginName() const { return pluginName_; }
  const std::vector<std::string>& GetExtensions() const { return extensions_; }
  const std::vector<std::string>& GetDescriptions() const { return descriptions_; }
  bool Usable() const { return usable_; }

  Integer GetPluginInfo(Integer infoNo, char* buf, Integer bufLen);

  // The bound exports; null when missing.
  SusieGetPluginInfo GetPluginInfoProc = nullptr;
  SusieConfigurationDlg ConfigurationDlgProc = nullptr;
  SusieIsSupported IsSupportedProc = nullptr;
  SusieGetPictureInfo GetPictureInfoProc = nullptr;
  SusieGetPicture GetPictureProc = nullptr;
  SusieGetPicture GetPreviewProc = nullptr;
  SusieGetArchiveInfo GetArchiveInfoProc = nullptr;
  SusieGetFileInfo GetFileInfoProc = nullptr;
  SusieGetFile GetFileProc = nullptr;

 protected:
  TSPI() = default;
  virtual void CheckAPI();
  virtual bool IsUsable() const { return false; }
  // ESPIInvalidAPI when the export is missing.
  void CheckProc(const void* proc, const char* exportName) const;

 private:
  void Init(const std::string& fileName);
  void* handle_ = nullptr;
  std::string fileName_, apiVersion_, pluginName_;
  std::vector<std::string> extensions_, descriptions_;
  bool usable_ = false;
};

class TLoaderSPI : public TSPI {
 public:
  Integer IsSupported(const std::string& fileName, const void* head);

 protected:
  void CheckAPI() override;
};

// An import plug-in ("00IN").
class TInSPI : public TLoaderSPI {
 public:
  Integer GetPictureInfo(const char* buf, Integer len, Cardinal flag, SusiePictureInfo* info);
  Integer GetPicture(const char* buf, Integer len, Cardinal flag, void** info, void** bits,
                     SusieProgressProc progress, intptr_t data);
  Integer GetPreview(const char* buf, Integer len, Cardinal flag, void** info, void** bits,
                     SusieProgressProc progress, intptr_t data);

 protected:
  void CheckAPI() override;
  bool IsUsable() const override { return true; }
};

// An archive plug-in ("00AM"): bound and kept, never called.
class TAmSPI : public TLoaderSPI {
 protected:
  void CheckAPI() override;
  bool IsUsable() const override { return true; }
};

class TXnSPI : public TSPI {};

// A plug-in of the right kind for the file, or null when it cannot be loaded or lacks a required export.
std::unique_ptr<TSPI> CreateSPI(const std::string& fileName);

enum TSPISearchOption { spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir };
using TSPISearchOptions = unsigned;  // bit (1 << option)
constexpr TSPISearchOptions SearchOption(TSPISearchOption o) { return 1u << o; }

using TSPISearchEvent = std::function<void(TObject* sender, TSPI* spi, bool& accept)>;
using TSPISearchingEvent = std::function<void(TObject* sender, const std::string& fileName, bool& accept)>;
using TSPIPictureRegisterEvent =
    std::function<void(TObject* sender, TInSPI* spi, const std::string& extension,
                       const std::string& description, TGraphicClass& graphicClass)>;
// Which kinds GetSPIsForFile takes.
using TSPIClass = bool (*)(const TSPI*);
template <class Kind>
bool SPIClassOf(const TSPI* s) {
  return dynamic_cast<const Kind*>(s) != nullptr;
}

class TSPIs : public TObject {
 public:
  // ESPIDupCreateSPIs when the process already has one.
  TSPIs();
  ~TSPIs() override;
  TSPIs(const TSPIs&) = delete;
  TSPIs& operator=(const TSPIs&) = delete;

  // After the owner is set up: searches "*.spi" when AutoSearch is on.
  void Loaded();
  void Search(const std::string& pattern);

  Integer GetCount() const { return static_cast<Integer>(list_.size()); }
  // EListError outside 0 .. count - 1.
  TSPI* GetItem(Integer index) const;
  void Add(std::unique_ptr<TSPI> spi);
  void Insert(Integer index, std::unique_ptr<TSPI> spi);
  void Delete(Integer index);
  void Clear();
  // First index whose file name equals path exactly (file names are canonical paths), else -1.
  Integer IndexOfFile(const std::string& path) const;
  // Appends the plug-ins of the given kinds: those whose patterns name the file's extension first (the
  // last loaded first), then the others in load order.
  void GetSPIsForFile(const std::vector<TSPIClass>& classes, std::vector<TSPI*>& list,
                      const std::string& fileName) const;

  static void SetGraphicClass(const TGraphicClass& graphicClass);

  bool MacBinary = true;
  bool GraphicPreview = false;
  TInSPI* GraphicForcedLoader = nullptr;
  bool AutoSearch = true;
  TSPISearchOptions SearchOptions = SearchOption(spsSusieDir) | SearchOption(spsAppDir);
  TSPISearchEvent OnSearch;
  TSPISearchingEvent OnSearching;
  TSPIPictureRegisterEvent OnPictureRegister;

 private:
  void SearchFolder(const std::string& folder, const std::string& pattern);
  std::vector<std::unique_ptr<TSPI>> list_;
};

// The process's manager, or null.
TSPIs* GetSPIs();
// The extension of a name from its last "." (with the dot), empty without one.
std::string SpiFileExtension(const std::string& fileName);
bool PatternMatchesExtension(const std::vector<std::string>& patterns, const std::string& ext);
