// The form's import plug-in manager and what the loaders ask of it.
#include "imaging/SPIs/SPIs.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

void TForm1::CreatePluginManager() {
  spis1_.reset();
  auto spis = std::make_unique<TSPIs>();
  spis->GraphicPreview = false;
  spis->SearchOptions = SearchOption(spsSusieDir) | SearchOption(spsAppDir);
  // The viewer decodes pictures only: archive and other plug-ins are refused.
  spis->OnSearch = [](TObject*, TSPI* spi, bool& accept) { accept = dynamic_cast<TInSPI*>(spi) != nullptr; };
  spis->Loaded();
  spis1_ = std::move(spis);
}

std::vector<std::string> PluginFirstExtensions() {
  std::vector<std::string> out;
  TSPIs* spis = GetSPIs();
  if (!spis) return out;
  for (Integer i = 0; i < spis->GetCount(); ++i) {
    const std::vector<std::string>& patterns = spis->GetItem(i)->GetExtensions();
    if (patterns.empty()) continue;
    const size_t dot = patterns.front().rfind('.');
    if (dot != std::string::npos) out.push_back(patterns.front().substr(dot));
  }
  return out;
}
