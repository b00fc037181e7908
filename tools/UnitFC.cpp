/*
 * Shows a strip of five pictures along the bottom of a monitor, with the current list entry in the
 * middle and its neighbours around it, and reports which one the user picks. FileChangeExport
 * fills the shared list, builds the form and runs it modally. An application-wide event filter
 * turns keys, clicks and wheel turns into moves of CurrentName, after which RefreshChooserPanels
 * reloads the five panels from the cache, a background decoder or the direct loader. Timers start
 * the first load and keep buttons and missing files up to date. The list must be complete before
 * Build, which sizes the cache from it.
 */
#include "tools/UnitFC.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/PathText.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/shell/FileManager.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemMetrics.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"
#include "tools/ListLoaders.h"
#include "tools/ListState.h"
#include "tools/ListWindowRules.h"
#include "tools/UnitTL.h"

Q_DECLARE_LOGGING_CATEGORY(lcTools)

namespace {
// Object names of the menu items that do not follow the "name plus panel number" pattern. The
// index is the panel number less one; Item() does the lookup.
const char* const kOpenItem[5] = {"O1", "O2", "N1", "O3", "O4"};
const char* const kReopenItem[5] = {"N5", "N6", "N2", "N7", "N8"};
const char* const kLine1[5] = {"N9", "N10", "N3", "N11", "N12"};
const char* const kLine2[5] = {"N20", "N19", "N18", "N21", "N22"};

std::string Num(int i) { return std::to_string(i); }

// Counts 3 bytes per pixel and widens to 64 bits before multiplying. A 1920 x 1080 bitmap counts
// as 6,220,800 bytes.
Int64 BitmapBytes(const TBitmap& b) { return Int64(b.Width()) * b.Height() * 3; }

TListState& Lists() { return Library().Lists; }
}  // namespace

// ---- The bounded cache ---------------------------------------------------------------------------

TChooserCache::TChooserCache(Integer slotCount, Int64 limitBytes)
    : slots_(static_cast<size_t>(std::max<Integer>(0, slotCount))), limit_(limitBytes) {}

// A hit needs both the slot and the path to match, and it counts as a use, which protects the
// bitmap from early eviction. The cache keeps ownership of the returned pointer, and a later Store
// may destroy the bitmap.
TBitmap* TChooserCache::Find(Integer q, const std::string& path) {
  if (q < 0 || q >= static_cast<Integer>(slots_.size())) return nullptr;
  TSlot& s = slots_[static_cast<size_t>(q)];
  if (!s.Bitmap || s.Path != path) return nullptr;
  Touch(q);
  return s.Bitmap.get();
}

// Moves slot q to the front of the use order. The stored iterator lets the old entry be removed
// without a search; Used tells whether that iterator is valid. The caller must have checked the
// range of q.
void TChooserCache::Touch(Integer q) {
  TSlot& s = slots_[static_cast<size_t>(q)];
  if (s.Used) lru_.erase(s.Use);
  lru_.push_front(q);
  s.Use = lru_.begin();
  s.Used = true;
}

Integer TChooserCache::FrameCount(Integer q) const {
  return q >= 0 && q < static_cast<Integer>(slots_.size()) ? slots_[static_cast<size_t>(q)].Frames : 0;
}

// Takes ownership of the bitmap, then evicts the least recently used slots until the total fits
// the limit. With a limit of 10 MB and three bitmaps of 4 MB, the third raises the total to 12 and
// the oldest goes, leaving 8. An index outside the list, such as -1 for an unlisted path, stores
// nothing.
void TChooserCache::Store(Integer q, const std::string& path, std::unique_ptr<TBitmap> bitmap,
                          Integer frameCount) {
  if (q < 0 || q >= static_cast<Integer>(slots_.size()) || !bitmap) return;
  TSlot& s = slots_[static_cast<size_t>(q)];
  // A replaced bitmap leaves the total before the new one is added; otherwise the count would
  // drift upwards and evict too early.
  if (s.Bitmap) bytes_ -= BitmapBytes(*s.Bitmap);
  s.Path = path;
  s.Frames = frameCount;
  bytes_ += BitmapBytes(*bitmap);
  s.Bitmap = std::move(bitmap);
  Touch(q);
  // The slot just stored always stays.
  while (bytes_ > limit_ && lru_.size() > 1) {
    const Integer old = lru_.back();
    lru_.pop_back();
    TSlot& o = slots_[static_cast<size_t>(old)];
    // Clears the mark along with the list entry, so Touch does not erase through a dead iterator
    // later. The slot's size text and frame count stay.
    o.Used = false;
    if (o.Bitmap) bytes_ -= BitmapBytes(*o.Bitmap);
    o.Bitmap.reset();
    o.Path.clear();
  }
}

// The size text is kept apart from the bitmap because a cache hit decodes nothing and the window
// caption still needs the size.
std::string TChooserCache::SizeText(Integer q) const {
  return q >= 0 && q < static_cast<Integer>(slots_.size()) ? slots_[static_cast<size_t>(q)].SizeText : "";
}

void TChooserCache::SetSizeText(Integer q, std::string text) {
  if (q >= 0 && q < static_cast<Integer>(slots_.size()))
    slots_[static_cast<size_t>(q)].SizeText = std::move(text);
}

// ---- Keys, mouse and wheel of the strip ----------------------------------------------------------

class TChooserFilter : public QObject {
 public:
  // Installed on the application, so it sees events for other windows too; eventFilter narrows
  // them to this form first.
  explicit TChooserFilter(TFormFC& form) : form_(form) { qApp->installEventFilter(this); }
  ~TChooserFilter() override {
    if (qApp) qApp->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != form_.Widget()) return false;
    switch (e->type()) {
      case QEvent::KeyPress: {
        // An unhandled key press travels from the focused widget up through its parents. Accepting
        // it just at the focused widget and at the window keeps it from being offered at each
        // level between.
        if (w != QApplication::focusWidget() && w != form_.Widget()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        return form_.HandleKey(KeyStrokeOfEvent(*k));
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const int panel = PanelOf(w);
        // Buttons and the area between panels give 0, and the event goes on to its normal target.
        if (panel == 0) return false;
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton && m->button() != Qt::RightButton) return false;
        form_.PanelMouse(panel, m->button() == Qt::RightButton, e->type() == QEvent::MouseButtonDblClick);
        return true;
      }
      case QEvent::Wheel: {
        // The wheel lock filter has dropped the turn already when the lock is on.
        const int dy = static_cast<QWheelEvent*>(e)->angleDelta().y();
        // A purely horizontal turn has no vertical part and is left alone. Negative means towards
        // the user, which steps forward in the list.
        if (dy == 0) return false;
        form_.Wheel(dy < 0);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Returns the panel number from 1 to 5, or 0. The picture and the caption label cover their
  // panel, so a click on either counts as a click on the panel.
  int PanelOf(QWidget* w) const {
    for (int i = 0; i < 5; ++i)
      if (w == form_.Panels[static_cast<size_t>(i)]->Widget() ||
          w == form_.Images[static_cast<size_t>(i)]->Widget() || w == form_.Captions[static_cast<size_t>(i)])
        return i + 1;
    return 0;
  }
  TFormFC& form_;
};

// ---- The strip -----------------------------------------------------------------------------------

TFormFC::TFormFC(TListCall& call)
    : TToolDialog("FormFC"),
      PanelA(*this, "PanelA"),
      PanelB(*this, "PanelB"),
      SpdBtn1(*this, "SpdBtn1", "↑"),
      SpdBtn2(*this, "SpdBtn2", "↓"),
      PanelCancel(*this, "PanelCancel", "閉じる"),
      Timer1(100),
      Timer2(1000),
      Timer3(300),
      call_(call) {
  for (int i = 1; i <= 5; ++i) {
    Panels.push_back(std::make_unique<TPanel>(*this, "Panel" + Num(i)));
    PlaceIn(*Panels.back(), PanelA.Widget());
    Panels.back()->SetColor(PanelBackgroundColor());
    auto* caption = new QLabel(Panels.back()->Widget());
    caption->setObjectName(QString::fromStdString("Panel" + Num(i) + "Caption"));
    caption->setAlignment(Qt::AlignCenter);
    Captions.push_back(caption);
    Images.push_back(std::make_unique<TImage>(*this, "Image" + Num(i)));
    PlaceIn(*Images.back(), Panels.back()->Widget());
    // An image's visibility doubles as the mark that its panel holds a picture: the click
    // handlers, PanelMouse and the timers read it.
    Images.back()->Hide();
    Del.push_back(std::make_unique<TButton>(*this, "Del" + Num(i), "Ｘ"));
    OK.push_back(std::make_unique<TButton>(*this, "OK" + Num(i), "開く"));
    New.push_back(std::make_unique<TButton>(*this, "New" + Num(i), "新しく開く"));
    for (TButton* b : {Del.back().get(), OK.back().get(), New.back().get()}) {
      PlaceIn(*b, PanelB.Widget());
      // Without this a clicked button would take the keyboard focus from the strip.
      b->Widget()->setFocusPolicy(Qt::NoFocus);
    }
    Del.back()->Widget()->setToolTip("ファイル削除");
    QFont bold = Del.back()->Widget()->font();
    bold.setBold(true);
    Del.back()->Widget()->setFont(bold);
    if (i == 3) OK.back()->Widget()->setFont(bold);
    // A copy for the lambdas, so each keeps its own panel number. They call Entry(p) at the moment
    // of the click, because the file in a panel changes with every move.
    const int p = i;
    Del.back()->OnClick = [this, p](TObject*) { DeleteChooserFile(Entry(p)); };
    OK.back()->OnClick = [this, p](TObject*) { OKClick(p); };
    New.back()->OnClick = [this, p](TObject*) { NewClick(p); };

    auto menu = std::make_unique<TPopupMenu>("PopupMenu" + Num(i));
    TMenuItem* root = menu->Items();
    // An empty title line; ShowPopup or HandleKey fills in the file name before the menu opens.
    root->Add(new TMenuItem("Name" + Num(i), ""));
    root->Add(new TMenuItem("", "-"));
    root->Add(new TMenuItem(kOpenItem[i - 1], "今のウィンドウで開く(&O)"))->SetOnClick([this, p](TObject*) {
      OpenHereClick(p);
    });
    // "Open again in a new window" carries no action.
    root->Add(new TMenuItem(kReopenItem[i - 1], "新しいウィンドウで開き直す(&N)"));
    root->Add(new TMenuItem(kLine1[i - 1], "-"));
    root->Add(new TMenuItem("FileCopy" + Num(i), "ファイルをコピー(&F)"))->SetOnClick([this, p](TObject*) {
      FileCopyClick(p);
    });
    root->Add(new TMenuItem("Property" + Num(i), "プロパティ(&P)"))->SetOnClick([this, p](TObject*) {
      ShowFileProperties(Entry(p));
    });
    root->Add(new TMenuItem("D" + Num(i), "ファイルを削除(&D)"))->SetOnClick([this, p](TObject*) {
      DeleteChooserFile(Entry(p));
    });
    root->Add(new TMenuItem(kLine2[i - 1], "-"));
    root->Add(new TMenuItem("FormClose" + Num(i), "画面選択を閉じる(&X)\tEsc"))->SetOnClick([this](TObject*) {
      Close(-1);
    });
    Popups.push_back(std::move(menu));
  }
  Shape1 = new QWidget(PanelA.Widget());
  Shape1->setObjectName("Shape1");
  // The frame is decoration: clicks pass through it, and lower() keeps it behind the panels.
  Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shape1->setStyleSheet("#Shape1 { border: 3px solid palette(highlight); background: transparent; }");
  Shape1->setAttribute(Qt::WA_StyledBackground);
  Shape1->lower();
  PlaceIn(SpdBtn1, Panels[2]->Widget());
  PlaceIn(SpdBtn2, Panels[2]->Widget());
  PlaceIn(PanelCancel, PanelB.Widget());
  for (TButton* b : {&SpdBtn1, &SpdBtn2}) {
    QFont f = b->Widget()->font();
    f.setPixelSize(24);
    b->Widget()->setFont(f);
    b->Widget()->setFocusPolicy(Qt::NoFocus);
    // Timer1Timer shows them while the cursor is over the middle panel.
    b->Hide();
  }
  SpdBtn1.OnClick = [this](TObject*) { StepChooser(-5); };
  SpdBtn2.OnClick = [this](TObject*) { StepChooser(5); };
  PanelCancel.OnClick = [this](TObject*) { Close(-1); };
  PanelCancel.Hide();
  // The key is named for the middle panel alone, because HandleKey applies Delete to CurrentName.
  Item(3, "D")->SetCaption(Item(3, "D")->Caption() + "\tDelete");
  Timer1.OnTimer = [this](TObject*) { Timer1Timer(); };
  Timer2.OnTimer = [this](TObject*) { Timer2Timer(); };
  Timer3.OnTimer = [this](TObject*) { Timer3Timer(); };

  // FormCreate: the press that opened the strip is spent; the wheel obeys the lock.
  ClearMiddleButtonPress();
  filter_ = std::make_unique<TChooserFilter>(*this);
  wheelFilter_ = InstallWheelLockFilter(call_.WheelLock);
}

TFormFC::~TFormFC() {
  // The worker goes first, since its callbacks reach into the panels; then the animation, the
  // timers and the event filters stop, before the controls they use are destroyed.
  preview_.reset();
  gif_.Stop();
  Timer1.SetEnabled(false);
  Timer2.SetEnabled(false);
  Timer3.SetEnabled(false);
  wheelFilter_.reset();
  filter_.reset();
}

// Finds a menu item by a role shared by the five panels. "Open", "Reopen" and "Line2" go through
// the name tables; other roles get the panel number appended, so "D" on panel 3 is "D3".
TMenuItem* TFormFC::Item(int panel, const char* what) {
  const std::string w = what;
  TMenuItem* root = Popups[static_cast<size_t>(panel - 1)]->Items();
  if (w == "Open") return root->Find(kOpenItem[panel - 1]);
  if (w == "Reopen") return root->Find(kReopenItem[panel - 1]);
  if (w == "Line2") return root->Find(kLine2[panel - 1]);
  return root->Find(w + Num(panel));
}

// Lays out the controls for the current client size and adapts captions and menus to the kind of
// list. It needs the window size and the path list to be final, and must run before the first
// refresh, which uses the cache created here.
void TFormFC::Build() {
  const Integer clientW = ClientWidth(), clientH = ClientHeight();
  PanelB.SetBounds(0, clientH - kChooserButtonBarHeight, clientW, kChooserButtonBarHeight);
  PanelA.SetBounds(0, 0, clientW, clientH - kChooserButtonBarHeight);
  const TChooserLayout l = ChooserLayout(PanelA.Width(), PanelA.Height());
  for (size_t i = 0; i < 5; ++i) {
    const TRect& r = l.Panels[i];
    Panels[i]->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    Captions[i]->setGeometry(0, 0, r.Width(), r.Height());
    Del[i]->SetBounds(l.Del[i].Left, l.Del[i].Top, l.Del[i].Width(), l.Del[i].Height());
    OK[i]->SetBounds(l.OK[i].Left, l.OK[i].Top, l.OK[i].Width(), l.OK[i].Height());
    New[i]->SetBounds(l.New[i].Left, l.New[i].Top, l.New[i].Width(), l.New[i].Height());
  }
  Shape1->setGeometry(l.Shape.Left, l.Shape.Top, l.Shape.Width(), l.Shape.Height());
  Shape1->lower();
  PanelCancel.SetBounds(l.Cancel.Left, l.Cancel.Top, l.Cancel.Width(), l.Cancel.Height());
  SpdBtn1.SetBounds(l.Up.Left, l.Up.Top, l.Up.Width(), l.Up.Height());
  SpdBtn2.SetBounds(l.Down.Left, l.Down.Top, l.Down.Width(), l.Down.Height());

  if (call_.SlideHistory) {
    // Left blank until RefreshChooserPanels writes a caption for each page.
    for (auto& b : New) b->SetCaption("");
    for (int p = 1; p <= 5; ++p) {
      Item(p, "Open")->SetCaption("開く(&O)");
      Item(p, "Reopen")->SetCaption("結合コピーして開く(&N)");
    }
  }
  if (call_.ClipboardList) {
    for (int p = 1; p <= 5; ++p) {
      OK[static_cast<size_t>(p - 1)]->SetCaption("移動");
      New[static_cast<size_t>(p - 1)]->SetCaption("コピー");
      // Hiding "D" also switches off the Delete key, because HandleKey tests the item's
      // visibility.
      for (const char* w : {"FileCopy", "Property", "D", "Line2"}) Item(p, w)->SetVisible(false);
    }
  }

  const Integer count = Lists().PathList.Count();
  // One slot per list entry, with the list position as the slot number.
  cache_ = std::make_unique<TChooserCache>(count);
  // Panels a short list leaves unused.
  const int unusedBelow[5][2] = {{5, 1}, {4, 5}, {3, 2}, {2, 4}, {0, 0}};
  for (const auto& [need, panel] : unusedBelow) {
    if (need == 0 || count >= need) continue;
    Panels[static_cast<size_t>(panel - 1)]->SetEnabled(false);
    OK[static_cast<size_t>(panel - 1)]->Hide();
    New[static_cast<size_t>(panel - 1)]->Hide();
  }
  if (call_.SlideHistory) {
    // A slide history tracks its position as an index too, because PositionOf would return the
    // first of two equal paths.
    CurrentName = Lists().CurrentEntry;
    CurrentIndex = Lists().CurrentIndex;
  }
}

// Looks for the exact spelling through the whole list before ignoring case, so with both "a.png"
// and "A.PNG" listed each finds its own entry. Returns -1 when neither pass matches.
Integer TFormFC::PositionOf(const std::string& path) const {
  const TStringList& paths = Lists().PathList;
  for (Integer i = 0; i < paths.Count(); ++i)
    if (paths[i] == path) return i;
  for (Integer i = 0; i < paths.Count(); ++i)
    if (AnsiUpperCase(paths[i]) == AnsiUpperCase(path)) return i;
  return -1;
}

// The middle panel's file is CurrentName; the side panels take theirs from names_, which
// RefreshChooserPanels fills. An empty string means the panel has no file.
std::string TFormFC::Entry(int panel) const {
  // An empty list leaves the middle panel without an entry.
  if (panel == 3) return Lists().PathList.Count() > 0 ? CurrentName : std::string();
  return names_[panel - 1];
}

void TFormFC::LoadChooserPanel(int panel, const std::string& path) { LoadChooserPanel(panel, path, true); }

// Tries the cache, then the background decoder if offThread allows it, then the direct loader. A
// missing or unreadable file ends with a text in the caption label and the image hidden.
void TFormFC::LoadChooserPanel(int panel, const std::string& path, bool offThread) {
  const size_t i = static_cast<size_t>(panel - 1);
  TImage& image = *Images[i];
  QLabel* caption = Captions[i];
  // Hidden at the start, so each early return leaves the panel marked as holding no picture.
  image.Hide();
  if (path.empty()) return;
  if (!FileExistsLongPath(path)) {
    caption->setText(ShownText(MissingFileText(path)));
    return;
  }
  caption->clear();
  // Only an exact entry has a cache slot.
  Integer q = -1;
  const TStringList& paths = Lists().PathList;
  for (Integer k = 0; k < paths.Count() && q < 0; ++k)
    if (paths[k] == path) q = k;
  const TPanel& p = *Panels[i];
  const bool gif = AnsiUpperCase(ExtractExtensionW(path)) == ".GIF";
  if (TBitmap* cached = cache_->Find(q, path)) {
    const TRect fit = FitChooserImage(cached->Width(), cached->Height(), p.Width(), p.Height());
    image.SetBounds(fit.Left, fit.Top, fit.Width(), fit.Height());
    // A GIF first shown at the side plays once it reaches the middle.
    if (panel == 3 && gif && cache_->FrameCount(q) >= 2 &&
        gif_.Play(path, image, fit.Width(), fit.Height(), PanelBackgroundColor())) {
      image.Show();
      image.SetEnabled(true);
      return;
    }
    image.Picture().Assign(cached);
    image.PictureChanged();
    image.Show();
    image.SetEnabled(true);
    return;
  }
  if (offThread && ChooserPanelGoesOffThread(path)) {
    if (!preview_) preview_ = std::make_unique<TPreviewWorker>(Widget());
    const TListPreviewDecode what = ListPreviewDecodeOf(path);
    // The decoding lambda holds its own copy of what it needs and touches no member of the form.
    // Panel, path and slot travel with the second lambda, because the strip may have moved on by
    // the time it runs.
    preview_->Request([what](TBitmap& target) { return DecodeListPreview(what, target); },
                      [this, panel, path, q](std::shared_ptr<TBitmap> picture) {
                        ChooserPanelArrived(panel, path, q, std::move(picture));
                      });
    return;
  }
  // The loader gets the panel size through the shared list state. It is set just for this call and
  // cleared right after, also when the load fails.
  Lists().PanelWidth = p.Width();
  Lists().PanelHeight = p.Height();
  const bool loaded = LoadImageForChooser(path);
  Lists().PanelWidth = Lists().PanelHeight = 0;
  if (!loaded) {
    caption->setText(ShownText(CannotOpenText(path)));
    return;
  }
  ShowLoadedPanel(panel, path, q);
}

void TFormFC::ChooserPanelArrived(int panel, const std::string& path, Integer slot,
                                  std::shared_ptr<TBitmap> picture) {
  // The user may have moved on while the picture was decoded; a result for a file the panel no
  // longer shows is dropped.
  if (Entry(panel) != path) return;
  if (!picture) {
    // Not decoded: the usual load gives the fallback or the panel's text.
    LoadChooserPanel(panel, path, false);
    return;
  }
  std::unique_ptr<TBitmap>& source = Lists().PreviewSource;
  if (!source) source = std::make_unique<TBitmap>();
  source->Exchange(*picture);
  // As the chooser's loader leaves a PNG: one frame, no size of its own.
  Lists().FrameCount = 1;
  Lists().DecodedWidth = Lists().DecodedHeight = 0;
  ShowLoadedPanel(panel, path, slot);
}

// Shows what the last load left in the shared list state: the picture in PreviewSource, its frame
// count and its decoded size. It must run directly after that load, before another panel
// overwrites those values.
void TFormFC::ShowLoadedPanel(int panel, const std::string& path, Integer q) {
  const size_t i = static_cast<size_t>(panel - 1);
  TImage& image = *Images[i];
  QLabel* caption = Captions[i];
  const TPanel& p = *Panels[i];
  const bool gif = AnsiUpperCase(ExtractExtensionW(path)) == ".GIF";
  TBitmap& source = *Lists().PreviewSource;
  const TRect fit = FitChooserImage(source.Width(), source.Height(), p.Width(), p.Height());
  if (fit.Width() <= 0 || fit.Height() <= 0) {
    caption->setText(ShownText(CannotOpenText(path)));
    return;
  }
  if (Lists().DecodedWidth != 0)
    cache_->SetSizeText(
        q, " [" + std::to_string(Lists().DecodedWidth) + "x" + std::to_string(Lists().DecodedHeight) + "]");
  image.SetBounds(fit.Left, fit.Top, fit.Width(), fit.Height());
  // An animated GIF in the middle panel plays from the file; its rendering is not kept, so each visit
  // plays it again. A side panel shows a GIF's first frame.
  if (panel == 3 && Lists().FrameCount >= 2 && gif &&
      gif_.Play(path, image, fit.Width(), fit.Height(), PanelBackgroundColor())) {
    image.Show();
    image.SetEnabled(true);
    return;
  }
  auto display = std::make_unique<TBitmap>();
  // The cache receives the copy scaled to the panel, not the full picture, which keeps the cached
  // bitmaps small.
  MakeDisplayBitmap(source, *display, fit.Width(), fit.Height(), call_.CgExtendMode != 0);
  image.Picture().Assign(display.get());
  // Comes after the Assign above, because display is empty once it has been moved into the cache.
  cache_->Store(q, path, std::move(display), Lists().FrameCount);
  image.PictureChanged();
  image.Show();
  image.SetEnabled(true);
}

// Reloads the whole strip around the current entry: it cancels work in progress, settles the
// current position, loads the middle panel and then the neighbours. The methods that move or
// delete end here.
void TFormFC::RefreshChooserPanels() {
  gif_.Stop();
  // Drops outstanding requests, which belong to the panels as they were before the move.
  if (preview_) preview_->Drop();
  SetCaption("読込中…");
  for (size_t i = 0; i < 5; ++i) {
    Images[i]->Hide();
    Captions[i]->clear();
  }
  const TStringList& paths = Lists().PathList;
  const Integer count = paths.Count();
  Integer idx = call_.SlideHistory ? CurrentIndex : PositionOf(CurrentName);
  // A name the list does not hold starts at the first entry.
  if ((idx < 0 || idx >= count) && count > 0) {
    // Keeps name and index in step, so the following moves start from the entry that is shown.
    idx = 0;
    CurrentName = paths[0];
    if (call_.SlideHistory) CurrentIndex = 0;
  }
  // Emptied first, so a panel without a neighbour reports no file instead of the one from the
  // previous position.
  for (auto& n : names_) n.clear();
  if (count == 0) {
    SetCaption("画像選択[0/0] - " + CurrentName);
    return;
  }
  LoadChooserPanel(3, CurrentName);
  const TStringList& layouts = Lists().LayoutList;
  auto joinCaption = [&](int panel, Integer k) {
    if (call_.SlideHistory)
      New[static_cast<size_t>(panel - 1)]->SetCaption(
          JoinCopyCaption(k < layouts.Count() ? layouts[k] : std::string(), New[2]->Width()));
  };
  joinCaption(3, idx);
  const std::string head = "画像選択[" + std::to_string(idx + 1) + "/" + std::to_string(count) + "] - ";
  // Built after the middle panel's load, since that load may store the size text, and shown at the
  // end in place of the loading notice. Positions count from 1: index 2 of 12 reads [3/12].
  const std::string text =
      call_.ClipboardList ? "クリップボード - " + head + ExtractFileName(CurrentName) + cache_->SizeText(idx)
                          : head + CurrentName + cache_->SizeText(idx);
  const TChooserNeighbours n = ChooserNeighbours(idx, count);
  // Loads the nearest neighbours before the outer ones; a negative index means there is no such
  // neighbour.
  const std::pair<int, Integer> shown[] = {{4, n.P4}, {2, n.P2}, {5, n.P5}, {1, n.P1}};
  for (const auto& [panel, k] : shown) {
    if (k < 0) continue;
    names_[panel - 1] = paths[k];
    LoadChooserPanel(panel, paths[k]);
    joinCaption(panel, k);
  }
  SetCaption(text);
}

// Moves by one or two places. The target is the file already shown in the matching panel, so 1
// takes panel 4, -1 panel 2, 2 panel 5 and -2 panel 1; an empty panel means there is no move.
void TFormFC::MoveBy(Integer delta) {
  const Integer count = Lists().PathList.Count();
  if (count == 0) return;
  const int panel = delta == 1 ? 4 : delta == -1 ? 2 : delta == 2 ? 5 : 1;
  if (names_[panel - 1].empty()) return;
  CurrentName = names_[panel - 1];
  if (call_.SlideHistory) CurrentIndex = ChooserMove(CurrentIndex, delta, count);
  RefreshChooserPanels();
}

void TFormFC::StepChooser(Integer n) {
  const Integer count = Lists().PathList.Count();
  // With up to five entries the strip shows them all, so a step of five has nothing to reveal.
  if (n == 0 || count < 6) return;
  const Integer from = call_.SlideHistory ? CurrentIndex : PositionOf(CurrentName);
  // A current name that is not in the list counts as the first entry.
  const Integer i = ChooserStep(std::max<Integer>(0, from), n, count);
  CurrentName = Lists().PathList[i];
  if (call_.SlideHistory) CurrentIndex = i;
  RefreshChooserPanels();
}

// Ends the modal loop. A negative index means cancel, so a path that PositionOf cannot find also
// closes without a choice.
void TFormFC::Close(Integer chosen) {
  ChosenIndex = chosen;
  SetModalResult(chosen >= 0 ? mrOk : mrCancel);
}

void TFormFC::FinishPanel(int panel) {
  // A picture still on its way is loaded here and now, so the panel counts as shown (or not) for sure.
  const std::string entry = Entry(panel);
  // Nothing to do unless decoding is pending and this panel has a file but no picture yet.
  if (!preview_ || !preview_->Pending() || entry.empty() || Images[static_cast<size_t>(panel - 1)]->Visible())
    return;
  LoadChooserPanel(panel, entry, false);
}

// For a slide history the file opens in another viewer and the strip stays open; otherwise the
// strip closes with the file's list position as its result.
void TFormFC::OKClick(int panel) {
  FinishPanel(panel);
  const std::string entry = Entry(panel);
  if (entry.empty()) return;
  if (!Images[static_cast<size_t>(panel - 1)]->Visible()) {
    ShowErrorMessage(ExtractFileName(entry) + "は開けません");
    return;
  }
  if (call_.SlideHistory) {
    OpenInNewViewer(entry);
    return;
  }
  Close(PositionOf(entry));
}

// The kind of list decides the action: a slide history opens the joined page, a clipboard list
// copies the picture and closes, and other lists open the file in a new viewer. Just the last case
// insists on a picture being shown.
void TFormFC::NewClick(int panel) {
  FinishPanel(panel);
  const std::string entry = Entry(panel);
  if (entry.empty()) return;
  if (call_.SlideHistory) {
    OpenJoinedPageInNewViewer(entry);
    return;
  }
  if (call_.ClipboardList) {
    CopyBitmapFileToClipboard(entry);
    // The copy is the whole result, so the strip closes as cancelled and the caller gets no file.
    Close(-1);
    return;
  }
  if (!Images[static_cast<size_t>(panel - 1)]->Visible()) {
    ShowErrorMessage(ExtractFileName(entry) + "は開けません");
    return;
  }
  OpenInNewViewer(entry);
}

void TFormFC::OpenHereClick(int panel) {
  const std::string entry = Entry(panel);
  if (entry.empty()) return;
  if (call_.SlideHistory) {
    OpenInNewViewer(entry);
    return;
  }
  // Read by FileChangeExport after the dialog and handed over with the chosen path.
  OpenType = 1;
  Close(PositionOf(entry));
}

void TFormFC::FileCopyClick(int panel) {
  const std::string entry = Entry(panel);
  if (!FileExistsLongPath(entry)) {
    ShowErrorMessage("元のファイルが存在しません。");
    return;
  }
  // The desktop's copy: the file goes on the clipboard as a file list, ready to paste in a file manager.
  Clipboard().Open();
  Clipboard().Clear();
  Clipboard().SetAsHandle(CF_HDROP, MakeDropFiles({entry}));
  Clipboard().Close();
}

void TFormFC::ShowFileProperties(const std::string& path) {
  if (!FileExistsLongPath(path)) {
    ShowErrorMessage("読込みファイルが存在しません。");
    return;
  }
  // The desktop's file manager shows the properties, else the viewer's own box; the strip does not
  // wait for the file manager.
  ShowItemPropertiesAsync(path, Widget(), [path] {
    // The path is captured by copy, because this can run after ShowFileProperties has returned.
    MessageBox(FilePropertiesText(path), "プロパティ", MB_OK | MB_ICONINFORMATION);
  });
}

void TFormFC::OpenInNewViewer(const std::string& path) {
  if (!FileExistsLongPath(path)) {
    ShowErrorMessage("ファイルがありません。");
    return;
  }
  StartViewer(call_, path);
  // Shifts the placement after each start, so viewers opened in a row are stepped by 20 pixels
  // instead of covering one another.
  call_.PlaceLeft += 20;
  call_.PlaceTop += 20;
}

// Composes the page that belongs to the path's list position, puts it on the clipboard and opens
// the temporary clipboard file. The copy must come before the start, as it produces the file the
// viewer is given.
void TFormFC::OpenJoinedPageInNewViewer(const std::string& path) {
  const Integer q = [&] {
    const TStringList& paths = Lists().PathList;
    for (Integer k = 0; k < paths.Count(); ++k)
      if (paths[k] == path) return k;
    return Integer(-1);
  }();
  if (q < 0) return;
  ComposeChooserPage(q);
  CopyToClipboardViaClipTemp(*Lists().ChooserPage);
  // The placement stays: a joined page reuses the last one.
  StartViewer(call_, ClipTempFile());
}

void TFormFC::DeleteChooserFile(const std::string& path) {
  if (path.empty()) return;
  if (!FileExistsLongPath(path)) {
    ShowErrorMessage("元のファイルが存在しません。");
    return;
  }
  const bool confirmed = ConfirmListedFileDelete(path, call_.MonitorNo);
  // Done for either answer, since the question took the activation away from the caller's window.
  ActivateWindowHandle(call_.CallerHandle);
  if (!confirmed) return;
  TStringList one;
  one.Add(path);
  DeleteFilesToRecycleBin(one, true);
  // The list stays as it is: the deleted entry now shows that its file is gone.
  RefreshChooserPanels();
}

void TFormFC::Timer1Timer() {
  if (PendingRefresh && Visible()) {
    // Cleared before the refresh, so a tick that arrives during loading does not start a second
    // one.
    PendingRefresh = false;
    RefreshChooserPanels();
  }
  if (BtnFileChange != 1) return;
  const TPoint c = ScreenToClient({QCursor::pos().x(), QCursor::pos().y()});
  const TPanel& p3 = *Panels[2];
  // Panel3 lies in PanelA, which starts at the client's origin.
  const Integer top = p3.Top(), bottom = p3.Top() + p3.Height(), m = bottom / 2;
  const bool inColumn = p3.Left() < c.X && c.X < p3.Left() + p3.Width();
  SpdBtn1.SetVisible(inColumn && top < c.Y && c.Y < m);
  SpdBtn2.SetVisible(inColumn && m < c.Y && c.Y < bottom);
}

// Picks up a changed wheel lock setting and replaces pictures whose files have disappeared with
// the missing-file text. Panels without a picture are skipped, as they already show a text or
// nothing.
void TFormFC::Timer2Timer() {
  call_.WheelLock = ReadSetting("WheelRotationLock");
  for (int p = 1; p <= 5; ++p) {
    const size_t i = static_cast<size_t>(p - 1);
    const std::string entry = Entry(p);
    if (!Images[i]->Visible() || entry.empty() || FileExistsLongPath(entry)) continue;
    Captions[i]->setText(ShownText(MissingFileText(entry)));
    Images[i]->Hide();
  }
}

// Lets the three buttons of each panel follow its image's visibility. Doing it here covers all the
// ways a picture can appear or vanish, including one that arrives late from the worker.
void TFormFC::Timer3Timer() {
  for (size_t i = 0; i < 5; ++i) {
    const bool shown = Images[i]->Visible();
    for (auto* b : {OK[i].get(), New[i].get(), Del[i].get()}) b->SetEnabled(shown);
    QPalette pal = Del[i]->Widget()->palette();
    pal.setColor(QPalette::ButtonText, shown ? QColor(255, 0, 0) : QColor(109, 109, 109));
    Del[i]->Widget()->setPalette(pal);
  }
}

void TFormFC::ShowPopup(int panel, QPoint at) {
  const std::string entry = Entry(panel);
  Item(panel, "Name")->SetCaption("[" + ExtractFileName(entry) + "]");
  Popups[static_cast<size_t>(panel - 1)]->Popup(at.x(), at.y());
}

void TFormFC::PanelMouse(int panel, bool right, bool dbl) {
  if (right) {
    if (Images[static_cast<size_t>(panel - 1)]->Visible()) ShowPopup(panel, QCursor::pos());
    return;
  }
  if (panel == 3) {
    if (dbl) SetModalResult(ChosenIndex >= 0 ? mrOk : mrCancel);
    return;
  }
  // The first press of a double click has already moved the strip; acting on the second event
  // would move it twice.
  if (dbl) return;
  MoveBy(panel == 4 ? 1 : panel == 2 ? -1 : panel == 5 ? 2 : -2);
}

// processEvents may deliver further wheel events while this one is being handled. wheelBusy_ makes
// those return at once, so a fast turn neither nests refreshes nor runs on after the wheel has
// stopped.
void TFormFC::Wheel(bool down) {
  if (call_.WheelLock == 1 || wheelBusy_) return;
  wheelBusy_ = true;
  StepChooser(down ? 5 : -5);
  QCoreApplication::processEvents();
  wheelBusy_ = false;
}

// Returns true when the key has been used, which stops it from reaching the focused control.
// Combinations with Alt are left to the system and the menus.
bool TFormFC::HandleKey(const TKeyStroke& k) {
  constexpr Word kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
  constexpr auto numPad = [](int n) { return static_cast<Word>(VK_NUMPAD0 + n); };
  if (k.Alt) return false;
  const Word key = k.Key;
  // Enter together with Shift or the held numeric 5 is not taken as a choice and falls through to
  // the end.
  const bool held = k.Shift || TrackedKeyHeld(VK_NUMPAD5);
  if (key == VK_RETURN && !held) {
    if (call_.SlideHistory)
      OpenInNewViewer(CurrentName);
    else if (Lists().PathList.Count() > 0)
      Close(PositionOf(CurrentName));
    return true;
  }
  if (key == VK_APPS || key == VK_SPACE) {
    const TPanel& p3 = *Panels[2];
    Item(3, "Name")->SetCaption("[" + ExtractFileName(CurrentName) + "]");
    // The menu opens at the middle panel's corner. The caption height is added because the panel's
    // position counts from the client area and Top() from the window.
    Popups[2]->Popup(Left() + p3.Left(), Top() + GetSystemMetrics(SM_CYCAPTION) + p3.Top());
    return true;
  }
  if (key == VK_ESCAPE || key == VK_DECIMAL) {
    Close(-1);
    return true;
  }
  if (key == VK_DELETE) {
    if (Item(3, "D")->Visible()) DeleteChooserFile(CurrentName);
    return true;
  }
  // Panel 4 is switched off when the list has fewer than two entries, so there is nowhere to move.
  if (!Panels[3]->Enabled()) return false;
  const bool next = key == VK_ADD || key == VK_OEM_PERIOD || key == kRight || key == numPad(6);
  const bool previous = key == VK_SUBTRACT || key == VK_OEM_COMMA || key == kLeft || key == numPad(4);
  if (next) {
    MoveBy(1);
    return true;
  }
  if (previous) {
    // With two entries panel 2 is switched off, and going back means going to the other entry,
    // which is in panel 4.
    MoveBy(Panels[1]->Enabled() ? -1 : 1);
    return true;
  }
  if (key == kDown || key == numPad(2)) {
    StepChooser(5);
    return true;
  }
  if (key == kUp || key == numPad(8)) {
    StepChooser(-5);
    return true;
  }
  return false;
}

// Prepares the list and the strip, runs it modally and hands the choice over. Returns what
// HandOverListResult gives for a chosen entry, or -1 when nothing was chosen.
Integer FileChangeExport(const std::string& programPath) {
  TListCall call = BeginListCall(programPath, true);
  Library().FormReady = false;
  TFormFC form(call);
  form.CurrentName = call.DllFileName;

  // Geometry: along the bottom of the chosen monitor.
  const std::vector<TMonitor> monitors = Monitors();
  if (!monitors.empty()) {
    // A monitor number that no longer fits the connected monitors falls back to the first one.
    const TMonitor& chosen = call.MonitorNo >= 0 && call.MonitorNo < static_cast<Integer>(monitors.size())
                                 ? monitors[static_cast<size_t>(call.MonitorNo)]
                                 : monitors.front();
    // The frame the window manager will add: not known before the window shows.
    const Integer frame = 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
    const TRect r = ChooserWindowRect(chosen.BoundsRect, chosen.WorkareaRect, frame);
    form.SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
  // Build computes the layout once from this size, so the window must not be resized afterwards.
  form.Widget()->setFixedSize(form.Widget()->size());
  form.BtnFileChange = ReadSetting("BtnFileChange");
  CreateListPluginManager();
  DetectPluginFormats();
  BuildChooserList(ExtractFilePath(call.DllFileName));
  form.Build();
  // The first load waits for Timer1Timer to find the window visible, so the strip appears before
  // the pictures are read.
  form.PendingRefresh = true;
  Library().FormReady = true;
  form.Timer1.SetEnabled(true);
  form.Timer2.SetEnabled(true);
  form.Timer3.SetEnabled(true);
  // Placed, not centred: the strip keeps its place along the monitor's bottom.
  const Integer modal = form.ShowModal();

  Integer result = modal == mrOk ? form.ChosenIndex : -1;
  // Protects the list access below from an index beyond the end.
  if (result >= Library().Lists.PathList.Count()) result = -1;
  if (result != -1) {
    // A clipboard list reports 4 whatever was clicked; otherwise OpenType tells how the file was
    // chosen, 1 for the menu's open item.
    const Integer openType = call.ClipboardList ? 4 : form.OpenType;
    result = HandOverListResult(result, {{"DllFileName", Library().Lists.PathList[result]},
                                         {"FileChangeOpenType", std::to_string(openType)}});
  } else {
    // Overwrites the value of an earlier choice, which would otherwise still be there after a
    // cancel.
    WriteIniInteger(zk::kSection, "FileChangeOpenType", 0);
  }
  ClearMiddleButtonPress();
  return result;
}
