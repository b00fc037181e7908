// The folder list of the current file and the previous and next image of it.
#include "viewer/document/FolderList.h"

#include "common/FolderFiles.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "platform/core/Files.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kNoSuchFile = "読込みファイルが存在しません。";
}  // namespace

void TForm1::BuildFolderFileList(const std::string& folder) {
  TDocument& doc = Document();
  const Integer sortType = ReadSetting("FileSortType");
  const Integer turnType = ReadSetting("FileTurnType");
  if (!doc.FolderList) doc.FolderList = std::make_unique<TStringList>();
  doc.FolderList->Clear();
  if (folder.empty()) return;
  doc.FolderList->Items() = doc.FolderListCache.Get(folder, sortType, turnType, PluginFirstExtensions());
}

void TForm1::RefreshFolderList() {
  BuildFolderFileList(ExtractFilePath(Document().CurrentName));
  Item(mi::N19)->SetEnabled(true);
  Item(mi::N20)->SetEnabled(true);
}

void TForm1::OpenNeighbourImage(Integer direction, Integer target) {
  TDocument& doc = Document();
  if ((direction != 1 && direction != 2) || (target != 0 && target != 1)) return;
  // Kept so the zoom can stay when the size does not change.
  Integer oldWidth = 0, oldHeight = 0;
  CurrentImageSize(Document(), oldWidth, oldHeight);
  const Integer oldZoom = View().ZoomPercent;
  View().RestoreZoomAtNextLayout(0);
  const std::string oldName = doc.CurrentName;
  // A step that failed on an entry left the browse position there while this image stayed current.
  const std::string from =
      !doc.BrowseName.empty() && doc.BrowseAnchor == doc.CurrentName ? doc.BrowseName : doc.CurrentName;
  // Rebuilt on every step, so new and deleted files are seen at once.
  BuildFolderFileList(ExtractFilePath(from));
  const TStringList& list = *doc.FolderList;
  if (list.Count() == 0) {
    ShowErrorMessage(kNoSuchFile);
    return;
  }
  const std::string next = list[NeighbourIndex(FindInFolderList(list, from), list.Count(), direction)];
  // Into this window, or into a new viewer.
  if (target == 1) {
    doc.CurrentName = next;
    struct Restore {
      std::string& name;
      const std::string& old;
      ~Restore() { name = old; }
    } restore{doc.CurrentName, oldName};
    C1Click(nullptr);
    return;
  }
  // A failure moves only the browse position: the image shown, its name and its save commands stay.
  auto stopAt = [&] {
    doc.BrowseName = next;
    doc.BrowseAnchor = doc.CurrentName;
  };
  // Any other picture ahead (another folder, the other direction) is dropped here.
  const std::unique_ptr<TAheadPicture> ahead = doc.Ahead.Take(next);
  if (!FileExistsLongPath(next)) {
    ShowErrorMessage(kNoSuchFile);
    stopAt();
    return;
  }
  if (!OpenImage(next, ahead.get())) {
    stopAt();
    return;
  }
  doc.CurrentName = next;
  doc.BrowseName.clear();
  doc.BrowseAnchor.clear();
  ShowOpenedImage(oldWidth, oldHeight, oldZoom);
  // A step this quick would let repeats of a held key, queued meanwhile, replace the picture before its
  // paint: it is painted now.
  if (ahead) Refresh();
  DecodeNextAhead(direction);
}

void TForm1::DecodeNextAhead(Integer direction) {
  TDocument& doc = Document();
  const TStringList* list = doc.FolderList.get();
  // JPEGs only, and only those the viewer decodes itself: plug-ins run on the GUI thread.
  if (!list || list->Count() < 2 || doc.PluginClaimsJpeg || doc.NoImage) {
    doc.Ahead.Drop();
    return;
  }
  const std::string& next =
      (*list)[NeighbourIndex(FindInFolderList(*list, doc.CurrentName), list->Count(), direction)];
  const std::string ext = UpperCase(ExtractExtensionW(next));
  if (next == doc.CurrentName || (ext != ".JPG" && ext != ".JPEG" && ext != ".JPE" && ext != ".JFIF")) {
    doc.Ahead.Drop();
    return;
  }
  Integer w = 0, h = 0;
  CurrentImageSize(doc, w, h);
  doc.Ahead.Start(next, Folders().WorkFolder, InstanceNumber(), AheadBudget(Picture24Bytes(w, h)));
}

void TForm1::F1Click(TObject*) {
  if (Item(mi::F1)->Enabled()) OpenNeighbourImage(1, 0);
}

void TForm1::F2Click(TObject*) {
  if (Item(mi::F2)->Enabled()) OpenNeighbourImage(2, 0);
}

void TForm1::N55Click(TObject*) {
  if (Item(mi::N55)->Enabled()) OpenNeighbourImage(1, 1);
}

void TForm1::N56Click(TObject*) {
  if (Item(mi::N56)->Enabled()) OpenNeighbourImage(2, 1);
}
