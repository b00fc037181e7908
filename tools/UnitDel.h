#pragma once
// The delete confirmation TFormDel: a thumbnail of the image, its path and the question whether it goes
// to the trash. DeleteCgFile asks for the viewer's current file (the viewer hands the image over as
// "DeleteCgFile.bmp"); the file list window and the chooser strip ask for a listed file through
// ConfirmListedFileDelete (ListWindows.h), which loads the thumbnail from the file itself.

#include <memory>
#include <string>

#include "platform/ui/StdCtrls.h"
#include "tools/Frame.h"

class TGIFImage;

class TFormDel : public TToolDialog {
 public:
  // Which caller lays the buttons out: the export, or the list window and the chooser.
  enum class TCaller { Viewer, List };
  explicit TFormDel(TCaller caller);
  ~TFormDel() override;

  TPanel Panel2;  // upper area: the thumbnail
  TImage Image1;
  TPanel Panel1;  // lower area: the message and the buttons
  TLabel StaticText1;
  TButton BitBtn1, BitBtn2;
  // A GIF file's own image, animating into Image1's picture while the dialog lives.
  std::unique_ptr<TGIFImage> Gif;
};

// The thumbnail box: the thumbnail scaled to the panel height, or to the panel width when that makes it
// too wide, centred in the panel. An empty thumbnail gives an empty box (nothing to show).
struct TDeleteFit {
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
};
TDeleteFit FitDeleteRect(Integer width, Integer height, Integer panelWidth, Integer panelHeight);

// Fills the library's delete thumbnail from the file; false when none could be made (a JPEG or BMP that
// neither decodes nor has a desktop thumbnail is also reported in the error box).
bool LoadDeleteThumbnail(const std::string& path);
// The desktop's thumbnail of the file into the delete thumbnail.
bool LoadShellThumbnailForDelete(const std::string& path);
// Sizes and centres Image1 in Panel2 and shows the thumbnail; a GIF file animates there from the file
// itself, its transparent parts showing the panel.
void FitDeleteThumbnail(TFormDel& form, const std::string& path);
