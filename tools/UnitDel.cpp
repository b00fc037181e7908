// The delete confirmation and its thumbnail.
#include "tools/UnitDel.h"

#include <QLabel>
#include <QLoggingCategory>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListWindows.h"

Q_DECLARE_LOGGING_CATEGORY(lcTools)

namespace {
constexpr Integer kClientWidth = 484, kClientHeight = 385;
// Vertical plan: Panel2 ends at 8 + 209 = 217, and Panel1 starts 8 lower and is 385 - 225 - 8 =
// 152 high. The text, a gap of 4 and the buttons take 144 of that.
constexpr Integer kPanel2Top = 8, kPanel2Height = 209;
constexpr Integer kPanel1Top = 225, kTextHeight = 112, kButtonHeight = 28;

// closesWindow is true for the viewer's own file and adds the notice that the window closes after
// the deletion.
std::string QuestionText(const std::string& path, bool closesWindow) {
  return "この画像ファイル\r\n" + path + " を、削除します。" + "\r\n" + "（ファイルはゴミ箱に移動します）" +
         "\r\n" + "\r\n" +
         (closesWindow ? "よろしいですか？ 削除後、このウィンドウを閉じます。" : "よろしいですか？");
}

// Creates the shared bitmap on first use, so callers need no null check. A reference obtained here
// dangles once ConfirmListedFileDelete has reset the pointer; fetch it anew afterwards.
TBitmap& DeleteThumbnail() {
  auto& b = Library().DeleteThumbnail;
  if (!b) b = std::make_unique<TBitmap>();
  return *b;
}
}  // namespace

TFormDel::TFormDel(TCaller caller)
    : TToolDialog("FormDel"),
      Panel2(*this, "Panel2"),
      Image1(*this, "Image1"),
      Panel1(*this, "Panel1"),
      StaticText1(*this, "StaticText1"),
      BitBtn1(*this, "BitBtn1", "削除"),
      BitBtn2(*this, "BitBtn2", "キャンセル") {
  SetCaption("ファイルの削除");
  SetClientSize(kClientWidth, kClientHeight);
  Widget()->setFixedSize(kClientWidth, kClientHeight);
  // The panels are as wide as the client area less 32: that is what centres them in it.
  const Integer panelWidth = ClientWidth() - 32;
  Panel2.SetBounds(16, kPanel2Top, panelWidth, kPanel2Height);
  Panel1.SetBounds(16, kPanel1Top, panelWidth, kClientHeight - kPanel1Top - 8);
  PlaceIn(Image1, Panel2.Widget());
  PlaceIn(StaticText1, Panel1.Widget());
  PlaceIn(BitBtn1, Panel1.Widget());
  PlaceIn(BitBtn2, Panel1.Widget());
  StaticText1.SetBounds(0, 0, panelWidth, kTextHeight);
  static_cast<QLabel*>(StaticText1.Widget())->setWordWrap(true);
  static_cast<QLabel*>(StaticText1.Widget())->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The export leaves one pixel more between the buttons than the lists do.
  const Integer gap = caller == TCaller::Viewer ? 1 : 0;
  // With a panel 452 wide, the list's buttons are 226 - 8 = 218 wide with 16 between them; the
  // viewer's are 217 wide with 17 between them.
  const Integer buttonWidth = Panel1.Width() / 2 - 8 - gap;
  BitBtn1.SetBounds(0, kTextHeight + 4, buttonWidth, kButtonHeight);
  BitBtn2.SetBounds(buttonWidth + 16 + gap, kTextHeight + 4, buttonWidth, kButtonHeight);
  SetOkCancelButtons(BitBtn1, BitBtn2);
}

TFormDel::~TFormDel() {
  // The painter draws into Image1's picture: it stops before the picture goes.
  if (Gif) Gif->StopPainters();
}

// Tries the full panel height first and falls back to the full width. In a 452 x 209 panel, a 400
// x 300 picture becomes 278 x 209 at left 87. A 1000 x 200 picture would be 1045 wide, so it
// becomes 452 x 90 at top 59.
TDeleteFit FitDeleteRect(Integer w, Integer h, Integer pw, Integer ph) {
  TDeleteFit f;
  // Guards the divisions below; the returned box is all zeros.
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return f;
  f.Width = TruncInt(static_cast<Extended>(w) * ph / h);
  f.Height = ph;
  if (f.Width > pw) {
    f.Height = TruncInt(static_cast<Extended>(h) * pw / w);
    f.Width = pw;
  }
  f.Top = TruncInt(static_cast<Extended>(ph) / 2 - static_cast<Extended>(f.Height) / 2);
  f.Left = TruncInt(static_cast<Extended>(pw) / 2 - static_cast<Extended>(f.Width) / 2);
  return f;
}

bool LoadDeleteThumbnail(const std::string& path) {
  TBitmap& thumb = DeleteThumbnail();
  thumb.SetPixelFormat(pf24bit);
  return LoadWithMember(TLoaderMember::Delete, path, thumb);
}

bool LoadShellThumbnailForDelete(const std::string& path) {
  return LoadShellThumbnailInto(path, DeleteThumbnail());
}

// Sizes Image1 to the fitted box, then fills its picture in one of two ways: a GIF is played from
// the file, anything else, or a GIF that cannot be read, is scaled from the shared thumbnail. The
// thumbnail must therefore be loaded first even for a GIF, as its size determines the box.
void FitDeleteThumbnail(TFormDel& form, const std::string& path) {
  TBitmap& thumb = DeleteThumbnail();
  const TDeleteFit f =
      FitDeleteRect(thumb.Width(), thumb.Height(), form.Panel2.Width(), form.Panel2.Height());
  form.Image1.SetBounds(f.Left, f.Top, f.Width, f.Height);
  TBitmap& shown = form.Image1.Picture();
  shown.SetPixelFormat(pf24bit);
  // An empty thumbnail (nothing could be loaded) shows nothing.
  if (f.Width <= 0 || f.Height <= 0) {
    shown.SetSize(0, 0);
    form.Image1.PictureChanged();
    return;
  }
  if (UpperCase(ExtractExtensionW(ExtractFileName(path))) == ".GIF") {
    // The GIF from the file itself, stretched to the box; transparent parts show the panel's colour.
    try {
      auto gif = std::make_unique<TGIFImage>();
      // Loads into a local object, so a file that fails to read leaves form.Gif untouched and the
      // code after the catch shows the still thumbnail.
      gif->LoadFromFile(path);
      // The old painters must stop before their image is replaced, because they draw into the same
      // picture.
      if (form.Gif) form.Gif->StopPainters();
      form.Gif = std::move(gif);
      // Sized and filled before the painter starts, since the painter draws straight onto this
      // canvas.
      shown.SetSize(f.Width, f.Height);
      shown.Canvas().Brush().Color = ColorToRGB(form.Panel2.Color());
      shown.Canvas().FillRect(Rect(0, 0, f.Width, f.Height));
      TImage* image = &form.Image1;
      form.Gif->OnFrameShown = [image](TObject*) { image->PictureChanged(); };
      TGIFPainter* painter = form.Gif->StartPainter(
          nullptr, shown.Canvas(), form.Gif->DrawOptions | gpoDirectDraw, Rect(0, 0, f.Width, f.Height));
      if (painter) painter->Launch();
      form.Image1.PictureChanged();
      return;
    } catch (const std::exception& e) {
      qCInfo(lcTools) << "delete thumbnail: GIF unreadable" << e.what();
    }
  }
  TBitmap& display =
      *(Library().DeleteDisplayBitmap ? Library().DeleteDisplayBitmap
                                      : (Library().DeleteDisplayBitmap = std::make_unique<TBitmap>()));
  display.SetPixelFormat(pf24bit);
  // The ratio is kept, so comparing widths is enough to tell shrinking from enlarging. A 100 x 50
  // thumbnail in a 418 x 209 box is enlarged, and with CgExtendMode 0 it takes the plain
  // StretchBlt below.
  if (thumb.Width() >= f.Width || Library().Lists.CgExtendMode != 0) {
    display.Assign(&thumb);
    StretchBitmap(&display, f.Width, f.Height);
  } else {
    display.SetSize(f.Width, f.Height);
    StretchBlt(display.Canvas().Handle(), 0, 0, f.Width, f.Height, thumb.Canvas().Handle(), 0, 0,
               thumb.Width(), thumb.Height(), SRCCOPY);
  }
  shown.Assign(&display);
  form.Image1.PictureChanged();
}

bool ConfirmListedFileDelete(const std::string& path, Integer monitorNo) {
  DeleteThumbnail().SetPixelFormat(pf24bit);
  if (!Library().DeleteDisplayBitmap) Library().DeleteDisplayBitmap = std::make_unique<TBitmap>();
  TFormDel form(TFormDel::TCaller::List);
  // The result is not checked: the question is asked even when there is no picture to show.
  LoadDeleteThumbnail(path);
  FitDeleteThumbnail(form, path);
  form.StaticText1.SetCaption(QuestionText(path, false));
  form.FitToTexts();
  CentreOnMonitor(form, monitorNo);
  const bool ok = form.ShowModal() == mrOk;
  // Dropped after each question, so the next file starts with an empty thumbnail and not with this
  // one's picture.
  Library().DeleteThumbnail.reset();
  Library().DeleteDisplayBitmap.reset();
  return ok;
}

// Asks about the viewer's current file and reports the answer; the deletion itself is not done
// here. The picture comes from the hand-over bitmap, while imageFile supplies the path in the
// question and, for a GIF, the animation.
Integer DeleteCgFileExport(const std::string& imageFile) {
  // Fresh dialog state for this export.
  Library().FormReady = false;
  BeginDialogExport();
  // The thumbnail and its display copy are this call's own.
  DeleteThumbnail().SetPixelFormat(pf24bit);
  Library().DeleteDisplayBitmap = std::make_unique<TBitmap>();
  // The hand-over bitmap is consumed whatever the answer. Without it there is nothing to confirm
  // against, and no deletion is the safe answer.
  const std::string handOver =
      Library().Paths.WorkFolder.empty() ? std::string() : Library().Paths.WorkFolder + zk::kDeleteCgFile;
  bool loaded = false;
  if (!handOver.empty() && IsRegularFile(handOver)) {
    try {
      DeleteThumbnail().LoadFromFile(handOver);
      DeleteThumbnail().SetPixelFormat(pf24bit);
      // A file that loads but holds no picture counts as not loaded, which leads to the cancel
      // result below.
      loaded = !DeleteThumbnail().Empty();
    } catch (const std::exception& e) {
      qCWarning(lcTools) << "delete hand-over unreadable:" << e.what();
    }
  }
  // Placed before the early return and the dialog, so the hand-over file is removed on failure and
  // on cancel as well.
  if (!handOver.empty()) DeleteFile(handOver);
  if (!loaded) return tl3::kResultCancel;
  TFormDel form(TFormDel::TCaller::Viewer);
  FitDeleteThumbnail(form, imageFile);
  form.StaticText1.SetCaption(QuestionText(imageFile, true));
  // Only OK deletes; the close box and Cancel keep the file.
  return RunDialog(form) == mrOk ? tl3::kResultOk : tl3::kResultCancel;
}
