#pragma once
// The image chooser strip: five panels along the bottom of a monitor, the current image in the middle
// and two neighbours on each side, wrapping around the list of the folder, of the clipboard images of
// all viewers or of the running slideshow.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timers.h"
#include "tools/Frame.h"
#include "tools/ListWindows.h"

class QLabel;
class QObject;
class QWidget;

// Panel renderings of list entries, kept while the strip is open. Bounded: the least recently shown
// renderings go once the total passes the limit, so a big folder cannot exhaust memory.
class TChooserCache {
 public:
  explicit TChooserCache(Integer slotCount, Int64 limitBytes = Int64(256) << 20);
  // The rendering of slot q when it was made from path; nullptr otherwise.
  TBitmap* Find(Integer q, const std::string& path);
  void Store(Integer q, const std::string& path, std::unique_ptr<TBitmap> bitmap, Integer frameCount);
  // The frame count of the picture slot q was last loaded from (0 before).
  Integer FrameCount(Integer q) const;
  std::string SizeText(Integer q) const;
  void SetSizeText(Integer q, std::string text);
  Int64 Bytes() const { return bytes_; }

 private:
  struct TSlot {
    std::string Path, SizeText;
    std::unique_ptr<TBitmap> Bitmap;
    Integer Frames = 0;
    std::list<Integer>::iterator Use;
    bool Used = false;
  };
  void Touch(Integer q);
  std::vector<TSlot> slots_;
  std::list<Integer> lru_;  // most recently shown first
  Int64 bytes_ = 0, limit_;
};

class TFormFC : public TToolDialog {
 public:
  explicit TFormFC(TListCall& call);
  ~TFormFC() override;

  void Build();  // lays the strip out for the list that BuildChooserList made
  void RefreshChooserPanels();
  void LoadChooserPanel(int panel, const std::string& path);
  void StepChooser(Integer n);
  void MoveBy(Integer delta);  // to a neighbour: +1 panel 4, -1 panel 2, +2 panel 5, -2 panel 1
  void OpenInNewViewer(const std::string& path);
  void OpenJoinedPageInNewViewer(const std::string& path);
  void DeleteChooserFile(const std::string& path);
  void ShowFileProperties(const std::string& path);
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  // Path of the image of panel i (1..5); "" when the panel shows none.
  std::string Entry(int panel) const;
  Integer PositionOf(const std::string& path) const;

  // Index i - 1 is panel i.
  TPanel PanelA, PanelB;
  std::vector<std::unique_ptr<TPanel>> Panels;
  std::vector<std::unique_ptr<TImage>> Images;
  std::vector<QLabel*> Captions;
  QWidget* Shape1 = nullptr;
  TButton SpdBtn1, SpdBtn2, PanelCancel;
  std::vector<std::unique_ptr<TButton>> Del, OK, New;
  std::vector<std::unique_ptr<TPopupMenu>> Popups;
  TTimer Timer1, Timer2, Timer3;

  std::string CurrentName;
  Integer CurrentIndex = -1;
  Integer ChosenIndex = -1;
  Integer OpenType = 0;
  bool PendingRefresh = false;
  Integer BtnFileChange = 1;

 private:
  friend class TChooserFilter;
  bool HandleKey(const TKeyStroke& k);
  void PanelMouse(int panel, bool right, bool dbl);
  void Wheel(bool down);
  void ShowPopup(int panel, QPoint at);
  void Close(Integer chosen);
  void OKClick(int panel);
  void NewClick(int panel);
  void OpenHereClick(int panel);
  void FileCopyClick(int panel);
  TMenuItem* Item(int panel, const char* what);
  TListCall& call_;
  std::string names_[5];
  std::unique_ptr<TChooserCache> cache_;
  std::unique_ptr<QObject> filter_, wheelFilter_;
  bool wheelBusy_ = false;
  TGifPlayer gif_;  // the middle panel's animation
  // Large pictures decode on the worker while the strip stays usable; each shows in its panel on arrival.
  std::unique_ptr<TPreviewWorker> preview_;
  void LoadChooserPanel(int panel, const std::string& path, bool offThread);
  void ChooserPanelArrived(int panel, const std::string& path, Integer slot,
                           std::shared_ptr<TBitmap> picture);
  // The loaded preview source fitted into the panel, kept in the cache slot and shown.
  void ShowLoadedPanel(int panel, const std::string& path, Integer slot);
  void FinishPanel(int panel);
};
