/*
 * Shows a modal list of images with a preview above it and returns the row the user chose.
 * CgFileListExport sets up the form for a folder, clipboard images or slideshow, and
 * FillFileListBox fills the rows from the shared PathList, so a row number is also an index into
 * that list. A selection goes to ShowFileListPreview, which gets the picture into the shared
 * PreviewSource at once or through a worker that reports to PreviewArrived; PresentPreview then
 * scales it into the panel. Buttons and keys set OpenType and ChosenIndex before closing, and the
 * export turns them into setting keys. In a slideshow the window composes pages and can save
 * several of them as files.
 */
#include "tools/UnitFL.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <algorithm>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/MedianCut/MedianCut.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/PathText.h"
#include "platform/core/SafeFileStream.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Monitors.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListState.h"
#include "tools/ListWindowRules.h"
#include "tools/UnitTL.h"

Q_DECLARE_LOGGING_CATEGORY(lcTools)

namespace {
constexpr Integer kButtonBarHeight = 32;
constexpr Integer kSplitterHeight = 3;

std::string FileNamePart(const std::string& path) { return ExtractFileName(path); }

// Drops the trailing slash for display: "/pics/" becomes "/pics", while the root "/" has length 1
// and keeps it.
std::string FolderCaption(const std::string& dllFileName) {
  std::string dir = ExtractFilePath(ExpandLongPathName(dllFileName));
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Commit is reached only if SaveToStream did not throw. Exceptions go on to the caller; BatchSave
// counts them as failed pages.
void SaveSafely(TGraphic& graphic, const std::string& fileName) {
  TSafeFileStream s(fileName);
  graphic.SaveToStream(s);
  s.Commit();
}
}  // namespace

// Keys of the window (whichever control has the focus) and the splitter drag.
class TFileListFilter : public QObject {
 public:
  // Installed on the application, so events of all its widgets come through here and eventFilter
  // has to pick out those of this window.
  explicit TFileListFilter(TFormFL& form) : form_(form) { qApp->installEventFilter(this); }
  ~TFileListFilter() override {
    if (qApp) qApp->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != form_.Widget()) return false;
    if (e->type() == QEvent::KeyPress) {
      // Handled once, by the widget that has the focus.
      if (w != QApplication::focusWidget() && w != form_.Widget()) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      return form_.HandleKey(KeyStrokeOfEvent(*k));
    }
    if (w == form_.Splitter1.Widget()) return Splitter(e);
    return false;
  }

 private:
  bool Splitter(QEvent* e) {
    switch (e->type()) {
      // The drag is measured in screen coordinates because the splitter itself moves under the
      // mouse. A press at y 300 with a panel height of 150, moved to y 340, gives 190.
      case QEvent::MouseButtonPress:
        dragging_ = true;
        startY_ = static_cast<QMouseEvent*>(e)->globalPosition().toPoint().y();
        startHeight_ = form_.Panel2.Height();
        return true;
      case QEvent::MouseMove:
        if (!dragging_) return false;
        // The upper limit leaves 20 pixels for the list: a client height of 501 and a bar of 32
        // allow 501 - 32 - 3 - 20 = 446. The inner max keeps the limit from falling below 0, since
        // std::clamp needs low <= high.
        form_.Panel2.SetHeight(std::clamp<Integer>(
            startHeight_ + static_cast<QMouseEvent*>(e)->globalPosition().toPoint().y() - startY_, 0,
            std::max<Integer>(0, form_.ClientHeight() - form_.ButtonBarHeight() - kSplitterHeight - 20)));
        form_.Layout();
        return true;
      case QEvent::MouseButtonRelease:
        if (!dragging_) return false;
        dragging_ = false;
        // While dragging only the controls move; the picture is fitted to the new height once, on
        // release, reusing the decoded source if the file is unchanged.
        form_.ShowFileListPreview(form_.SelectedEntry(), true);
        return true;
      default:
        return false;
    }
  }
  TFormFL& form_;
  bool dragging_ = false;
  Integer startY_ = 0, startHeight_ = 0;
};

TFormFL::TFormFL(TListCall& call)
    : TToolDialog("FormFL"),
      Panel2(*this, "Panel2"),
      Image1(*this, "Image1"),
      Splitter1(*this, "Splitter1"),
      ListBox1(*this, "ListBox1"),
      Panel1(*this, "Panel1"),
      BitBtn1(*this, "BitBtn1", "開く"),
      BitBtn3(*this, "BitBtn3", "新しく開く"),
      BitBtn2(*this, "BitBtn2", "閉じる"),
      BitBtn4(*this, "BitBtn4", "削除"),
      CheckBox1(*this, "CheckBox1", "短いファイル名で表示"),
      Bevel1(*this, "Bevel1"),
      ComboBox1(*this, "ComboBox1", {"jpg", "bmp", "png", "gif"}),
      Label1(*this, "Label1", "jpg圧縮率"),
      Edit1(*this, "Edit1"),
      call_(call) {
  SetClientSize(671, 501);
  PlaceIn(Image1, Panel2.Widget());
  Panel2Caption = new QLabel(Panel2.Widget());
  Panel2Caption->setObjectName("Panel2Caption");
  Panel2Caption->setAlignment(Qt::AlignCenter);
  Splitter1.Widget()->setCursor(Qt::SizeVerCursor);
  for (TControl* c : std::initializer_list<TControl*>{&BitBtn1, &BitBtn3, &BitBtn2, &BitBtn4, &CheckBox1,
                                                      &Bevel1, &ComboBox1, &Label1, &Edit1})
    PlaceIn(*c, Panel1.Widget());
  BitBtn1.SetBounds(8, 4, 89, 25);
  BitBtn3.SetBounds(102, 4, 89, 25);
  BitBtn2.SetBounds(196, 4, 89, 25);
  BitBtn4.SetBounds(290, 4, 49, 25);
  CheckBox1.SetBounds(346, 8, 148, 17);
  Bevel1.SetBounds(494, 2, 2, 28);
  Bevel1.SetColor(RGB(160, 160, 160));
  ComboBox1.SetBounds(520, 8, 49, 21);
  Label1.SetBounds(568, 12, 56, 14);
  Edit1.SetBounds(624, 8, 33, 21);
  // Batch format and quality matter only to a slideshow, so they stay hidden until
  // CgFileListExport shows them.
  ComboBox1.Hide();
  Label1.Hide();
  Edit1.Hide();
  ListBox1.SetItemHeight(13);

  BitBtn1.SetDefault(true);
  // The button, a double click on the list and Return in HandleKey share this one handler, so they
  // cannot drift apart.
  BitBtn1.OnClick = [this](TObject*) { ListBox1DblClick(); };
  BitBtn3.OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn2.OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  BitBtn4.OnClick = [this](TObject*) { DeleteListedFile(); };
  ListBox1.OnClick = [this](TObject*) { ShowFileListPreview(SelectedEntry()); };
  ListBox1.OnDblClick = [this](TObject*) { ListBox1DblClick(); };
  CheckBox1.OnClick = [this](TObject*) { CheckBox1Click(); };
  Edit1.OnKeyPress = [](TObject*, char32_t& k) {
    // Digits and backspace only, and no sound for the rest.
    if (!((k >= U'0' && k <= U'9') || k == 8)) k = 0;
  };
  Edit1.SetCharFilter([](char32_t c) { return c >= U'0' && c <= U'9'; });
  Edit1.OnChange = [this](TObject*) { Edit1Change(); };

  // FormCreate: the press that opened the window is spent; the list has the focus; the wheel obeys the
  // lock read at the start.
  ClearMiddleButtonPress();
  filter_ = std::make_unique<TFileListFilter>(*this);
  wheelFilter_ = InstallWheelLockFilter(call_.WheelLock);
  ListBox1.Widget()->setFocus();
}

// The worker goes first because its arrival callback holds this form. The key filter also refers
// to the form and its controls, so it must be gone before the members are destroyed.
TFormFL::~TFormFL() {
  preview_.reset();
  gif_.Stop();
  wheelFilter_.reset();
  filter_.reset();
}

Integer TFormFL::ButtonBarHeight() const { return buttonBarHeight_; }

// The bar grows with its fitted contents but never drops below 32: a Panel1 height of 40 gives 40,
// a height of 24 gives 32.
void TFormFL::TextsFitted() {
  buttonBarHeight_ = std::max(kButtonBarHeight, Panel1.Height());
  Layout();
}

// Panel2's height is the one free value; the rest follows from it and the window size. With a 501
// high client area, a 32 high bar and a panel of 150, the splitter sits at 150 and the list starts
// at 153 with height 316. In a very small window the list shrinks to 0, not below.
void TFormFL::Layout() {
  const Integer w = ClientWidth(), h = ClientHeight(), bar = ButtonBarHeight();
  Panel1.SetBounds(0, h - bar, w, bar);
  Panel2.SetBounds(0, 0, w, std::max<Integer>(0, Panel2.Height()));
  Splitter1.SetBounds(0, Panel2.Height(), w, kSplitterHeight);
  const Integer listTop = Panel2.Height() + kSplitterHeight;
  ListBox1.SetBounds(0, listTop, w, std::max<Integer>(0, h - bar - listTop));
  Panel2Caption->setGeometry(0, 0, Panel2.Width(), Panel2.Height());
}

void TFormFL::Resize() {
  // The constructor sets the client size before it creates the caption label, and Layout writes to
  // that label.
  if (!Panel2Caption) return;
  Layout();
  // Before Ready the list and the first preview are not set up yet, so only the controls are
  // placed.
  if (!Ready) return;
  // The column width measured by the last fill is used again; only the number of columns depends
  // on the window.
  ListBox1.SetColumns(ListColumns(ListBox1.ClientWidth(), columnWidth_));
  ShowFileListPreview(SelectedEntry(), true);
}

// Gives "" when no row is selected or the row lies outside PathList, so callers can test for an
// empty path instead of the index.
std::string TFormFL::SelectedEntry() const {
  const Integer i = ListBox1.ItemIndex();
  const TStringList& paths = Library().Lists.PathList;
  return i >= 0 && i < paths.Count() ? paths[i] : std::string();
}

// Returns the row matching path, or -1 when none matched, even though a fallback row is then
// selected. Callers pass the current entry to keep the selection across a refill.
Integer TFormFL::FillFileListBox(const std::string& path) {
  TListState& l = Library().Lists;
  // The slideshow's history files are read once (the builder consumes them); a folder is read again.
  if (!call_.SlideHistory || !built_) {
    // An empty path means the folder of the previous fill, which folder_ remembers. A slideshow is
    // built even without a folder.
    const std::string folder = path.empty() ? folder_ : ExtractFilePath(path);
    if (!folder.empty()) folder_ = folder;
    if (!folder_.empty() || call_.SlideHistory) BuildFileList(folder_);
    built_ = true;
  }
  std::vector<std::string> items;
  Integer widest = 0;
  items.reserve(static_cast<size_t>(l.PathList.Count()));
  for (Integer i = 0; i < l.PathList.Count(); ++i) {
    // Linux has no short names: the check box keeps its key, the names stay as they are.
    items.push_back(call_.SlideHistory ? l.PathList[i] : FileNamePart(l.PathList[i]));
    widest = std::max(widest, ListBox1.TextWidth(items.back()));
  }
  ListBox1.SetItems(items);
  // All columns share the width of the longest text plus a margin: a widest name of 120 pixels
  // gives 126 in a folder list and 142 in a slideshow.
  columnWidth_ = widest + (call_.SlideHistory ? 22 : 6);
  ListBox1.SetColumns(ListColumns(ListBox1.ClientWidth(), columnWidth_));

  // An exact match first: "A.jpg" and "a.jpg" are two files here.
  Integer found = -1;
  for (Integer i = 0; i < l.PathList.Count() && found < 0; ++i)
    if (l.PathList[i] == path) found = i;
  // Runs only when the exact pass found nothing, so a path written in another case still selects
  // its file.
  for (Integer i = 0; i < l.PathList.Count() && found < 0; ++i)
    if (AnsiUpperCase(l.PathList[i]) == AnsiUpperCase(path)) found = i;
  if (found >= 0) {
    ListBox1.SetItemIndex(found);
    // The slideshow list allows multiple selection, where the current row and the selected rows
    // are separate; BatchSave looks at the selected ones.
    if (call_.SlideHistory) ListBox1.SetSelected(found, true);
  } else if (call_.SlideHistory) {
    ListBox1.SetItemIndex(ListBox1.Count() - 1);
    ListBox1.SetSelected(ListBox1.Count() - 1, true);
  } else {
    ListBox1.SetItemIndex(ListBox1.Count() > 0 ? 0 : -1);
  }
  return found;
}

// Path, size and modification time together identify a loaded picture, so a file rewritten under
// the same name does not count as already loaded.
TFormFL::TLoadedPreview TFormFL::PreviewFileState(const std::string& path) {
  return {path, FileSize(path), FileMTimeNs(path)};
}

// Shows the selected row; path must be that row's entry. With reuseLoaded the picture already in
// PreviewSource is only scaled again, provided it is on screen and the file has not changed.
void TFormFL::ShowFileListPreview(const std::string& path, bool reuseLoaded) {
  gif_.Stop();
  const Integer index = ListBox1.ItemIndex();
  // Saved for the reuse test, then cleared. loaded_ is set again only after a successful load, so
  // every early return leaves it empty and the next call cannot reuse a stale picture.
  const TLoadedPreview before = loaded_;
  loaded_ = {};
  if (index < 0) {
    // Nothing listed: nothing to show.
    if (preview_) preview_->Drop();
    Image1.Hide();
    Panel2Caption->clear();
    return;
  }
  if (call_.SlideHistory) {
    // loaded_ stays empty for slideshow pages, so a page is composed anew on each call, resizes
    // included.
    ComposeSlidePage(index);
  } else {
    // A big picture takes long to decode: a new size of the window only scales it again.
    const TLoadedPreview now = PreviewFileState(path);
    const bool reuse = reuseLoaded && Image1.Visible() && !before.Path.empty() && before == now;
    if (!reuse) {
      // The same file already on its way: it is shown, at the panel's size then, when it arrives.
      if (preview_ && preview_->Pending() && pending_ == now) return;
      if (preview_) preview_->Drop();
      if (ListPreviewGoesOffThread(path)) {
        if (!preview_) preview_ = std::make_unique<TPreviewWorker>(Widget());
        pending_ = now;
        // Worked out here and captured by value, so the decoding job itself does not use the form
        // or its list.
        const TListPreviewDecode what = ListPreviewDecodeOf(path);
        preview_->Request([what](TBitmap& target) { return DecodeListPreview(what, target); },
                          [this, path, now](std::shared_ptr<TBitmap> picture) {
                            PreviewArrived(path, now, std::move(picture));
                          });
        // Until it arrives the panel shows nothing: never the previous entry's picture under this name.
        Image1.Hide();
        Panel2Caption->clear();
        return;
      }
      if (!LoadImageForList(path)) {
        Image1.Hide();
        Panel2Caption->setText(ShownText(CannotOpenText(path)));
        return;
      }
    }
    loaded_ = now;
    if (!Image1.Visible()) {
      // Shown at one pixel first, so the old bounds do not appear before PresentPreview sets the
      // fitted ones.
      Image1.SetBounds(0, 0, 1, 1);
      Image1.Show();
    }
    Panel2Caption->clear();
  }
  PresentPreview(path, index);
}

// Takes over a picture from the worker. The selection may have moved on since the request, in
// which case the picture is dropped without touching the panel.
void TFormFL::PreviewArrived(const std::string& path, const TLoadedPreview& state,
                             std::shared_ptr<TBitmap> picture) {
  pending_ = {};
  const Integer index = ListBox1.ItemIndex();
  if (index < 0 || SelectedEntry() != path) return;
  if (!picture || PreviewFileState(path) != state) {
    // Not decoded, or changed meanwhile: the usual load gives the fallback, the message or the new file.
    ShowFileListPreview(path);
    return;
  }
  std::unique_ptr<TBitmap>& source = Library().Lists.PreviewSource;
  // When the worker delivers the first picture of all, the shared source may not have been created
  // yet.
  if (!source) source = std::make_unique<TBitmap>();
  source->Exchange(*picture);
  loaded_ = state;
  if (!Image1.Visible()) {
    Image1.SetBounds(0, 0, 1, 1);
    Image1.Show();
  }
  Panel2Caption->clear();
  PresentPreview(path, index);
}

// Replaces a decode still under way by a direct load, so that on return the panel tells whether
// the selected file can be opened. Does nothing when no request is pending.
void TFormFL::FinishPendingPreview() {
  if (!preview_ || !preview_->Pending()) return;
  // Dropped before the direct load, so a late arrival does not present the same picture a second
  // time.
  preview_->Drop();
  pending_ = {};
  const std::string path = SelectedEntry();
  if (ListBox1.ItemIndex() < 0) return;
  gif_.Stop();
  loaded_ = {};
  if (!LoadImageForList(path)) {
    Image1.Hide();
    Panel2Caption->setText(ShownText(CannotOpenText(path)));
    return;
  }
  loaded_ = PreviewFileState(path);
  if (!Image1.Visible()) {
    Image1.SetBounds(0, 0, 1, 1);
    Image1.Show();
  }
  Panel2Caption->clear();
  PresentPreview(path, ListBox1.ItemIndex());
}

// Expects PreviewSource to hold the picture of row index. Sets the title with the original size,
// such as [800x600], then fits the picture into Panel2.
void TFormFL::PresentPreview(const std::string& path, Integer index) {
  TBitmap& source = *Library().Lists.PreviewSource;
  const std::string size =
      " [" + std::to_string(source.Width()) + "x" + std::to_string(source.Height()) + "]";
  if (call_.ClipboardList)
    SetCaption("クリップボード - 画像ファイルリスト - " + FileNamePart(path) + size);
  else if (call_.SlideHistory)
    SetCaption("スライドショー(" + std::to_string(index + 1) + "/" + std::to_string(ListBox1.Count()) +
               ") - " + ListBox1.Item(index) + size);
  else
    SetCaption("画像ファイルリスト - " + path + size);

  const TRect fit = FitListPreview(source.Width(), source.Height(), Panel2.Width(), Panel2.Height());
  Image1.SetBounds(fit.Left, fit.Top, fit.Width(), fit.Height());
  // A GIF plays from the file itself, animated.
  if (!call_.SlideHistory && AnsiUpperCase(ExtractExtensionW(path)) == ".GIF" &&
      gif_.Play(path, Image1, fit.Width(), fit.Height(), Panel2.Color()))
    return;
  // Reached by still pictures, by slideshow pages and by a GIF that the player did not take, which
  // then shows as a still image.
  MakeDisplayBitmap(source, Image1.Picture(), fit.Width(), fit.Height(), call_.CgExtendMode != 0);
  Image1.PictureChanged();
}

bool TFormFL::CopyPreviewToClipboard() {
  CopyToClipboardViaClipTemp(*Library().Lists.PreviewSource);
  return true;
}

// A slideshow page is composed in memory, so the new viewer gets it through the clipboard's
// temporary file. The window stays open.
void TFormFL::OpenSlidePage() {
  CopyPreviewToClipboard();
  StartViewer(call_, ClipTempFile());
  // Each further viewer is placed 20 pixels right and down of the last, so they do not cover one
  // another: 100, 120, 140.
  call_.PlaceLeft += 20;
  call_.PlaceTop += 20;
}

// Gives the selected row, or -1 when there is nothing to act on. A hidden Image1 stands for a file
// that did not open, but it is also hidden while a decode is pending; hence the pending preview is
// finished first.
Integer TFormFL::SelectedShownIndex() {
  FinishPendingPreview();
  const Integer i = ListBox1.ItemIndex();
  if (i < 0) return -1;
  if (!Image1.Visible() && !call_.SlideHistory) {
    ShowErrorMessage(FileNamePart(SelectedEntry()) + "は開けません");
    return -1;
  }
  return i;
}

void TFormFL::ListBox1DblClick() {
  const Integer i = SelectedShownIndex();
  if (i < 0) return;
  if (call_.SlideHistory) {
    OpenSlidePage();
    return;
  }
  // 1 stands for opening through this handler, 2 for BitBtn3; the export reports the value as
  // FileChangeOpenType.
  OpenType = 1;
  ChosenIndex = i;
  SetModalResult(mrOk);
}

// The button has three jobs: it saves the selected pages of a slideshow, copies a clipboard image,
// or opens a folder entry with type 2.
void TFormFL::BitBtn3Click() {
  const Integer i = SelectedShownIndex();
  if (i < 0) return;
  if (call_.SlideHistory) {
    BatchSave();
    return;
  }
  if (call_.ClipboardList) {
    CopyBitmapFileToClipboard(SelectedEntry());
    // Closing with mrOk but index -1 makes the export report no chosen entry: the copy is already
    // done.
    ChosenIndex = -1;
    SetModalResult(mrOk);
    return;
  }
  OpenType = 2;
  ChosenIndex = i;
  SetModalResult(mrOk);
}

void TFormFL::CheckBox1Click() {
  // The export sets the box from the stored setting before Ready; that must neither write the
  // setting back nor fill the list early.
  if (!Ready) return;
  WriteIniInteger(zk::kSection, "FileListShortFileName", CheckBox1.Checked() ? 1 : 0);
  FillFileListBox(SelectedEntry());
}

void TFormFL::Edit1Change() {
  if (revertingQuality_) return;
  if (BatchQualityAccepted(Edit1.Text())) return;
  ShowErrorMessage("設定出来ない値です。");
  // SetText can raise OnChange again; the flag keeps the restored value from being checked and
  // reported in turn. The field returns to the stored quality, not to the last text typed.
  revertingQuality_ = true;
  Edit1.SetText(std::to_string(ReadSetting("JpegQuality", TSettingReader::Library)));
  revertingQuality_ = false;
}

// Composes each selected slideshow page and writes it to a chosen folder. A page that fails is
// counted and the loop goes on; the closing message gives the totals.
void TFormFL::BatchSave() {
  std::vector<Integer> chosen;
  for (Integer i = 0; i < ListBox1.Count(); ++i)
    if (ListBox1.Selected(i)) chosen.push_back(i);
  const Integer total = static_cast<Integer>(chosen.size());
  if (total == 0) {
    ShowErrorMessage("画像が選択されていません。");
    return;
  }
  std::string folder;
  if (!ChooseFolder(folder)) return;
  if (folder.empty() || folder.back() != '/') folder += '/';

  const std::string caption = Caption();
  // Disabled for the whole run because the loop below processes events; a click must not start a
  // second batch or change the rows.
  Widget()->setEnabled(false);
  Integer failures = 0, n = 1;
  std::string firstName, lastName;
  // One stamp for the whole batch.
  const std::string stamp = FormatDateTime("yyyymmdd_hhnnss", Now());
  const std::string kind = ComboBox1.Text().empty() ? "jpg" : ComboBox1.Text();
  // The field may hold a value outside the JPEG range: 0 is saved as 1, 250 as 100.
  const Integer quality = std::clamp<Integer>(BatchJpegQuality(Edit1.Text()), 1, 100);
  // Every save goes through this reference, so ComposeSlidePage has to refill this same bitmap and
  // not replace the object.
  TBitmap& page = *Library().Lists.PreviewSource;
  for (Integer i : chosen) {
    SetCaption("保存処理中・・" + std::to_string(n) + "/" + std::to_string(total));
    // Lets the progress title repaint while keyboard and mouse input is held back.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ComposeSlidePage(i);
    // Named before the attempt, so a failed page still uses up its number and the later names do
    // not shift.
    const std::string name = BatchFileName(stamp, n, total, "." + kind);
    if (firstName.empty()) firstName = name;
    lastName = name;
    try {
      if (kind == "jpg") {
        TJPEGImage jpeg;
        jpeg.Assign(&page);
        jpeg.CompressionQuality = quality;
        jpeg.Compress();
        SaveSafely(jpeg, folder + name);
      } else if (kind == "bmp") {
        SaveSafely(page, folder + name);
      } else if (kind == "png") {
        TPNGObject png;
        png.Assign(&page);
        SaveSafely(png, folder + name);
      } else {
        TBitmap copy;
        // The change to 24 bits is made on a copy, because page is the shared preview source.
        copy.Assign(&page);
        copy.SetPixelFormat(pf24bit);
        std::unique_ptr<TBitmap> reduced(MedianCutQuantize(&copy, 8));
        TGIFImage gif;
        gif.Assign(reduced.get());
        SaveSafely(gif, folder + name);
      }
    } catch (...) {
      qCWarning(lcTools) << "batch page not written:" << QString::fromStdString(folder + name);
      ++failures;
    }
    ++n;
  }
  MessageBox(BatchSavedText(folder, total, firstName, lastName, failures), zk::kTitle,
             MB_OK | MB_ICONINFORMATION);
  // The quality is remembered only when it was used, and in its clamped form.
  if (kind == "jpg") WriteIniInteger(zk::kSection, "JpegQuality", quality);
  SetCaption(caption);
  Widget()->setEnabled(true);
}

// Deletes the selected file after confirmation. Slideshow rows are left alone, and the caller's
// window is activated whichever way the question is answered.
void TFormFL::DeleteListedFile() {
  if (call_.SlideHistory) return;
  const std::string path = SelectedEntry();
  if (path.empty()) return;
  if (!FileExistsLongPath(path)) {
    ShowErrorMessage("元のファイルが存在しません。");
    return;
  }
  if (ConfirmListedFileDelete(path, call_.MonitorNo)) {
    ActivateWindowHandle(call_.CallerHandle);
    TStringList one;
    one.Add(path);
    DeleteFilesToRecycleBin(one, true);
    // A file that could not go to the trash is still there: the error box said so, the list stays.
    if (FileExistsLongPath(path)) return;
    // The old path still tells which folder to read again. With no match left, the first row is
    // selected, the entry previewed next.
    FillFileListBox(path);
    const TStringList& paths = Library().Lists.PathList;
    ShowFileListPreview(paths.Count() > 0 ? paths[0] : std::string());
  } else {
    ActivateWindowHandle(call_.CallerHandle);
  }
}

// True consumes the key before the focused control sees it. Alt combinations pass through
// untouched.
bool TFormFL::HandleKey(const TKeyStroke& k) {
  if (k.Alt) return false;
  if (k.Key == VK_ESCAPE || k.Key == VK_DECIMAL) {
    SetModalResult(mrCancel);
    return true;
  }
  if (k.Key == VK_DELETE) {
    DeleteListedFile();
    return true;
  }
  if (k.Key == VK_F5) {
    FillFileListBox(SelectedEntry());
    return true;
  }
  // Return in the quality field is not taken as a request to open the selected page.
  if (k.Key == VK_RETURN && QApplication::focusWidget() != Edit1.Widget()) {
    ListBox1DblClick();
    return true;
  }
  return false;
}

// Runs the window from start to finish: reads the call, restores the layout, fills the list, shows
// the form and hands the result over. The mode in call decides captions, visible controls and the
// meaning of the buttons.
Integer CgFileListExport(const std::string& programPath) {
  TListCall call = BeginListCall(programPath, false);
  const std::vector<TMonitor> monitors = Monitors();
  const TRect workArea = monitors.empty() ? Bounds(0, 0, 1024, 768) : monitors.front().WorkareaRect;

  Library().FormReady = false;
  TFormFL form(call);
  const std::string folder = FolderCaption(call.DllFileName);
  form.SetCaption("画像リスト - " + folder);
  if (call.SlideHistory) {
    form.ListBox1.SetMultiSelect(true);
    form.Bevel1.Show();
  } else {
    form.Bevel1.Hide();
  }
  CreateListPluginManager();
  DetectPluginFormats();

  // The stored size shrunk to the work area, then centred on the monitor: centring the stored size
  // first would leave most of an oversized window off the screen. The size is the window's inner size
  // both ways: the frame a window manager adds is not known before the window shows, and an outer size
  // read back after it would grow the window by the frame at every open.
  const Integer storedW = ReadSetting("FileListWidth");
  const Integer storedH = ReadSetting("FileListHeight");
  const TSize size = FileListWindowSize(workArea, storedW, storedH);
  form.SetClientSize(size.cx, size.cy);
  CentreOnMonitor(form, call.MonitorNo);
  // The height must be set before Layout, which derives the splitter and list positions from it.
  form.Panel2.SetHeight(ReadSetting("FileListImageSize"));
  form.CheckBox1.SetChecked(ReadSetting("FileListShortFileName") == 1);
  form.Layout();

  if (call.ClipboardList) {
    form.BitBtn1.SetCaption("移動");
    form.BitBtn3.SetCaption("コピー");
  }
  if (call.SlideHistory) {
    form.CheckBox1.Hide();
    form.BitBtn4.Hide();
    form.BitBtn1.SetBounds(8, 4, 113, 25);
    form.BitBtn1.SetCaption("コピーして開く");
    // Each control is placed from the one before, so wider captions push the rest along. With the
    // constructor's widths, BitBtn2 lands at 8 + 113 + 8 = 129, BitBtn3 at 129 + 89 + 20 = 238 and
    // ComboBox1 at 238 + 89 + 8 = 335.
    form.BitBtn2.SetLeft(form.BitBtn1.Left() + form.BitBtn1.Width() + 8);
    form.BitBtn3.SetLeft(form.BitBtn2.Left() + form.BitBtn2.Width() + 20);
    form.BitBtn3.SetCaption("まとめて保存");
    form.ComboBox1.SetLeft(form.BitBtn3.Left() + form.BitBtn3.Width() + 8);
    form.ComboBox1.SetItemIndex(0);
    form.ComboBox1.Show();
    form.Label1.SetLeft(form.ComboBox1.Left() + form.ComboBox1.Width() + 8);
    form.Label1.Show();
    form.Edit1.SetLeft(form.Label1.Left() + form.Label1.Width() + 8);
    form.Edit1.SetText(std::to_string(call.JpegQuality));
    form.Edit1.Show();
    form.Bevel1.SetLeft(form.BitBtn3.Left() - 10);
    form.Bevel1.Show();
  }

  form.FillFileListBox(call.DllFileName);
  // A slideshow opens on its last row, whatever row the fill matched.
  if (call.SlideHistory && form.ListBox1.Count() > 0) form.ListBox1.SetItemIndex(form.ListBox1.Count() - 1);
  form.ShowFileListPreview(form.SelectedEntry());
  // Set only after the first fill and preview; from here on Resize and CheckBox1Click do their
  // full work.
  form.Ready = true;
  Library().FormReady = true;
  const Integer modal = form.ShowModal();

  // These defaults stand for no choice. They remain after a cancel and after a clipboard copy,
  // where ChosenIndex is -1.
  Integer result = -1, openType = 0;
  if (modal == mrOk && form.ChosenIndex >= 0 && form.ChosenIndex < Library().Lists.PathList.Count()) {
    result = form.ChosenIndex;
    // A clipboard list reports 4 in place of the form's own open type.
    openType = call.ClipboardList ? 4 : form.OpenType;
  }
  // Sizes are handed over after a cancel too, so the window keeps the layout the user left.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"FileListWidth", std::to_string(form.ClientWidth())},
      {"FileListHeight", std::to_string(form.ClientHeight())},
      {"FileListImageSize", std::to_string(form.Panel2.Height())},
      {"FileChangeOpenType", std::to_string(openType)}};
  // Added only for a real choice, so a cancel does not pass on another file name.
  if (result != -1) keys.emplace_back("DllFileName", Library().Lists.PathList[result]);
  result = HandOverListResult(result, keys);
  ClearMiddleButtonPress();
  return result;
}
