#pragma once
// The file list window: the images of a folder, the clipboard images of all viewers or the pages of the
// running slideshow, with a preview of the selected entry. Lists and loaders are those of ListLoaders.h.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/StdCtrls.h"
#include "tools/Frame.h"
#include "tools/ListWindows.h"

class QLabel;
class QObject;

class TFormFL : public TToolDialog {
 public:
  explicit TFormFL(TListCall& call);
  ~TFormFL() override;

  // Index of path in the path list (exact, else ignoring case), or -1; the list is built again.
  Integer FillFileListBox(const std::string& path);
  // A layout change (reuseLoaded) rescales the picture already loaded when it is of the same unchanged file.
  void ShowFileListPreview(const std::string& path, bool reuseLoaded = false);
  void DeleteListedFile();
  bool CopyPreviewToClipboard();

  void ListBox1DblClick();
  void BitBtn3Click();
  void CheckBox1Click();
  void Edit1Change();
  void BatchSave();
  // The path-list entry of the selected item ("" when none).
  std::string SelectedEntry() const;

  TPanel Panel2;
  TImage Image1;
  QLabel* Panel2Caption = nullptr;
  TPanel Splitter1;
  TListBox ListBox1;
  TPanel Panel1;
  TButton BitBtn1, BitBtn3, BitBtn2, BitBtn4;
  TCheckBox CheckBox1;
  TPanel Bevel1;
  TComboBox ComboBox1;
  TLabel Label1;
  TEdit Edit1;

  Integer ChosenIndex = -1;
  Integer OpenType = 0;
  bool Ready = false;

 protected:
  void Resize() override;
  void TextsFitted() override;

 public:
  // Places the panels, the splitter and the list in the client area.
  void Layout();
  // The button bar's height: as laid out, or as tall as its texts made it.
  Integer ButtonBarHeight() const;

 private:
  friend class TFileListFilter;
  bool HandleKey(const TKeyStroke& k);
  void OpenSlidePage();
  // The selected entry when its preview could be shown (or it is a slideshow page); else -1, with the
  // error shown for an entry that cannot be opened.
  Integer SelectedShownIndex();
  TListCall& call_;
  Integer columnWidth_ = 1;
  Integer buttonBarHeight_ = 32;  // taller when its texts need it
  std::unique_ptr<QObject> filter_, wheelFilter_;
  bool revertingQuality_ = false;
  TGifPlayer gif_;
  std::string folder_;  // the folder listed, kept for a rebuild without a selection
  bool built_ = false;
  // The file the preview source holds, as it was when read; cleared when the source holds anything else.
  struct TLoadedPreview {
    std::string Path;
    std::optional<Int64> Size, MTimeNs;
    bool operator==(const TLoadedPreview&) const = default;
  };
  static TLoadedPreview PreviewFileState(const std::string& path);
  TLoadedPreview loaded_;
  // A large picture decodes on the worker while the window stays usable; pending_ is the file asked for.
  std::unique_ptr<TPreviewWorker> preview_;
  TLoadedPreview pending_;
  void PreviewArrived(const std::string& path, const TLoadedPreview& state, std::shared_ptr<TBitmap> picture);
  // Shows the preview source for the selected entry: caption, fitted picture or the GIF playing.
  void PresentPreview(const std::string& path, Integer index);
  // A preview still on its way is loaded here and now, so the entry counts as shown (or not) for sure.
  void FinishPendingPreview();
};
