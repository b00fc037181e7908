// Open, drop, reload and undo, and the GIF animation on its surface Image1.
#include "viewer/document/OpenCommands.h"

#include <QScopedValueRollback>

#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Dialogs.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kNoFileToRead = "読込みファイルが存在しません。";
constexpr const char* kSeveralFolders = "複数フォルダ";

// The hourglass for the length of a command, the cursor before it back on every path.
struct THourglass {
  // Member initialisers run before the constructor body, so this reads the old cursor before the
  // hourglass replaces it.
  TCursor before = ScreenCursor();
  THourglass() { SetScreenCursor(crHourGlass); }
  ~THourglass() { SetScreenCursor(before); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// Callers pass whatever name was shown before; the test keeps the user's own pictures from being
// deleted.
void DeleteRangeImageFile(const std::string& name) {
  if (IsRangeTempFile(name)) DeleteFile(name);
}
}  // namespace

// Size and zoom are read before OpenImage, which replaces the picture they describe. The old zoom
// returns only when the new picture has exactly the same size, so stepping between equal pictures
// does not change the scale.
bool TForm1::OpenKeepingZoom(const std::string& name) {
  Integer oldW = 0, oldH = 0;
  CurrentImageSize(Document(), oldW, oldH);
  const Integer oldZoom = View().ZoomPercent;
  if (!OpenImage(name)) return false;
  Integer w = 0, h = 0;
  CurrentImageSize(Document(), w, h);
  if (w == oldW && h == oldH) View().RestoreZoomAtNextLayout(oldZoom);
  return true;
}

void TForm1::Open1Click(TObject*) {
  TDocument& doc = Document();
  TOpenDialog dialog;
  dialog.Filter = BuildOpenFilter(RegisteredFileFormats());
  if (FileExists(doc.CurrentName)) dialog.InitialDir = ExtractFilePath(doc.CurrentName);
  if (!dialog.Execute()) return;
  View().PreFitZoom = 0;
  THourglass hourglass;
  // A failed open leaves here before the name changes, so CurrentName and the earlier range file
  // both stay.
  if (!OpenKeepingZoom(dialog.FileName)) return;
  const std::string old = doc.CurrentName;
  doc.CurrentName = dialog.FileName;
  Chrome().WelcomeShown = false;
  // Reopening the same range file must not delete it, so the names are compared first.
  if (old != doc.CurrentName) DeleteRangeImageFile(old);
  ResetViewAfterLoad();
  RefreshFolderList();
}

// During a slideshow all dropped paths become its new list; otherwise only the first path is
// opened and the rest are ignored.
void TForm1::FilesDropped(const std::vector<std::string>& paths) {
  TDocument& doc = Document();
  if (paths.empty()) return;
  if (Slideshow().Running) {
    TSlideshowState& s = Slideshow().State;
    s.DroppedList = true;
    doc.FolderList = GetDroppedFiles(paths, [this](const std::string& p) { return CanOpenFileQuiet(p); });
    // The picker held the old list; a slide tick before the restart below must not reach it.
    s.Picker.Bind(doc.FolderList->Items(), Slideshow().List->Items());
    if (s.TimerState == 9) s.TimerState = 0;
    const std::string folder = GetCommonFolder(*doc.FolderList);
    // GetCommonFolder is empty for files from several folders and also for an empty list, so the
    // label stands in for both cases.
    doc.CurrentName = folder.empty() ? kSeveralFolders : folder;
    View().KeepZoomAtNextReset(true);
    Timer2()->SetInterval(10);
    S1Click(nullptr);
    return;
  }
  const std::string& item = paths.front();
  if (!CanOpenFile(item)) return;
  View().PreFitZoom = 0;
  THourglass hourglass;
  // The expanded path is used for opening, comparing and storing, so the drag-out test below
  // compares like with like.
  const std::string path = ExpandLongPathName(item);
  if (!OpenKeepingZoom(path)) return;
  // The file this window drags out has been opened again already: name, view and list stay.
  if (!doc.DragOutName.empty() && ExpandLongPathName(doc.DragOutName) == path) {
    // Cleared so that the next drop of this file counts as an ordinary open.
    doc.DragOutName.clear();
    return;
  }
  const std::string old = doc.CurrentName;
  doc.CurrentName = path;
  doc.SaveName = path;
  Chrome().WelcomeShown = false;
  if (old != path) DeleteRangeImageFile(old);
  ResetViewAfterLoad();
  // Lets pending messages, repaints among them, run before the folder list is read.
  Application()->ProcessMessages();
  RefreshFolderList();
}

void TForm1::Reload1Click(TObject*) {
  if (!FileExistsLongPath(Document().CurrentName)) {
    ShowErrorMessage(kNoFileToRead);
    return;
  }
  THourglass hourglass;
  if (OpenImage(Document().CurrentName)) ResetViewAfterLoad();
}

// The file on disk is the first choice for going back; the undo bitmap serves only when
// CurrentName names no existing file, as with a pasted picture.
void TForm1::Undo1Click(TObject*) {
  if (FileExistsLongPath(Document().CurrentName)) {
    // Only for this reload: a file that did not use it must not keep a later reload from starting.
    const QScopedValueRollback noAutoStart(Document().SuppressGifAutoStartOnce, true);
    Reload1Click(nullptr);
    return;
  }
  if (StatusBar1()->Visible()) {
    Item(mi::RGBC1)->SetChecked(false);
    Pointer().RgbPickMode = false;
    StatusBar1()->Hide();
    SetBounds(Left(), Top(), Width(), Height() - StatusBar1()->Height());
    StatusBar1()->SetSimpleText("RGB値取得：画像をｸﾘｯｸして下さい。");
  }
  // Assign copies the contents, so the undo bitmap stays available for another undo.
  Document().WorkBitmap->Assign(Document().UndoBitmap.get());
  ResetViewAfterLoad();
}

// Ending the animation goes through Undo1Click, because its reload brings the still picture back
// with the automatic start suppressed.
void TForm1::GIF1Click(TObject*) {
  if (GifAnimationShows())
    Undo1Click(nullptr);
  else
    StartGifAnimation(Document().CurrentName);
}

void TForm1::CgFile1Click(TObject*) {}

// The surface's visibility is the one record of a running animation: StartGifAnimation shows it
// and StopGifAnimation hides it.
bool TForm1::GifAnimationShows() const { return image1_->Visible(); }

// The file is loaded into a local object first, so a file that cannot be read leaves a running
// animation untouched.
void TForm1::StartGifAnimation(const std::string& path) {
  auto gif = std::make_unique<TGIFImage>();
  try {
    gif->LoadFromFile(path);
  } catch (const std::exception&) {
    ShowErrorMessage(ExtractFileName(path) + "は開けません。");
    return;
  }
  // The old painters must stop before the assignment below destroys the image they play.
  StopGifAnimation();
  gif_ = std::move(gif);
  image1_->Show();
  PlaceGifSurface();
  // StopGifAnimation does not enable these items again; that has to happen elsewhere.
  for (TMenuId id : {mi::I1, mi::R1, mi::DLL1, mi::DLL2, mi::B1, mi::Print1, mi::W3, mi::SaveAs1, mi::Save1,
                     mi::N64, mi::Zoom1})
    Item(id)->SetEnabled(false);
  if (Pointer().ZoomBoxOn) Zoom1Click(Item(mi::Zoom1));
  HideZoomBox();
  Pointer().ZoomBoxOn = false;
  Item(mi::GIF1)->SetCaption("GIFアニメ終了(&A)");
}

// Image1 at the top-left with the zoomed size, the painter playing into its picture.
void TForm1::PlaceGifSurface() {
  if (!gif_) return;
  // The painters draw into the canvas that is resized below, so they stop first.
  gif_->StopPainters();
  const Extended z = View().ZoomPercent / 100.0L;
  // The sides are truncated but never fall below 1: 120 x 80 at 33 % gives 39 x 26, while 10
  // pixels at 4 % would give 0.
  const Integer w = std::max(1, TruncInt(gif_->Width() * z)), h = std::max(1, TruncInt(gif_->Height() * z));
  TBitmap& picture = image1_->Picture();
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(w, h);
  // The window colour lies under the frames and shows through their transparent parts.
  picture.Canvas().Brush().Color = ColorToRGB(Color);
  picture.Canvas().FillRect(TRect{0, 0, w, h});
  image1_->SetBounds(0, 0, w, h);
  // Sent to the back so that the window's other controls stay in front of the animation.
  image1_->Widget()->lower();
  // The painter draws straight into the bitmap, so the surface has to be told of each frame to
  // repaint itself.
  gif_->OnFrameShown = [this](TObject*) { image1_->PictureChanged(); };
  TGIFPainter* painter =
      gif_->StartPainter(nullptr, picture.Canvas(), gif_->DrawOptions | gpoDirectDraw, TRect{0, 0, w, h});
  // Without a painter the surface just keeps its filled background.
  if (painter) painter->Launch();
  image1_->PictureChanged();
}

// Call this after a zoom change: the surface is rebuilt at the current ZoomPercent with a new
// painter.
void TForm1::RestartGifAnimation() {
  if (GifAnimationShows()) PlaceGifSurface();
}

// The offset is the new Left or Top itself, not a distance to move; the other coordinate is kept.
void TForm1::MoveGifSurface(bool horizontal, Integer offset) {
  if (!GifAnimationShows()) return;
  if (horizontal)
    image1_->SetBounds(offset, image1_->Top(), image1_->Width(), image1_->Height());
  else
    image1_->SetBounds(image1_->Left(), offset, image1_->Width(), image1_->Height());
}

// Can be called with no animation loaded. The painters stop before the image is freed, and the
// picture they draw into is emptied last.
void TForm1::StopGifAnimation() {
  image1_->Hide();
  if (gif_) {
    gif_->StopPainters();
    gif_.reset();
  }
  image1_->Picture().SetSize(0, 0);
}

bool TForm1::WireImage1() {
  // The animation surface takes the mouse as the window does, in the window's client coordinates: the
  // surface itself moves while it is dragged.
  image1_->OnMouseDown = [this](TObject* s, int b, Integer sh, Integer x, Integer y) {
    // With the surface at Left -50, a press at x 80 on it is passed on as 30 in the window.
    Image1MouseDown(s, static_cast<TMouseButton>(b), sh, x + image1_->Left(), y + image1_->Top());
  };
  image1_->OnMouseMove = [this](TObject* s, Integer sh, Integer x, Integer y) {
    Image1MouseMove(s, sh, x + image1_->Left(), y + image1_->Top());
  };
  image1_->OnMouseUp = [this](TObject* s, int b, Integer sh, Integer x, Integer y) {
    FormMouseUp(s, static_cast<TMouseButton>(b), sh, x + image1_->Left(), y + image1_->Top());
  };
  image1_->OnDblClick = [this](TObject* s) { FormDblClick(s); };
  return true;
}
