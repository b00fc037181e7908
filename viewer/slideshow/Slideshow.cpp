// The slideshow: the start, one frame per timer tick composed from randomly drawn images, and the
// controls of the slideshow menu. Arithmetic and the pick live in SlideshowRules.
#include <QScopedValueRollback>
#include <algorithm>

#include "common/BitmapHelpers.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/ReadCopy.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/nstretchf/nstretchf.h"
#include "imaging/plImageExtract/plImageExtract.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kNoImagesText = "表示できる画像がありません。\r\nスライドショーを終了します。";
constexpr const char* kCannotOpenText = "この画像は開けません。";

// A layout flag as read: -1 and -2 count as 1.
Integer ReadLayoutFlag(Integer n) { return ReadSetting("SlideShowRandom" + std::to_string(n) + "a"); }

TColor ButtonFace() { return ColorToRGB(clBtnFace); }

void FillBlack(TBitmap& b, Integer w, Integer h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  if (w > 0 && h > 0) FillRectWithColor(&b, 0, 0, w - 1, h - 1, clBlack);
}

TSlideDecodeOptions DecodeOptions(const TDocument& doc) {
  return {doc.PluginClaimsJpeg, doc.PluginClaimsPng, doc.PluginClaimsWmf, ButtonFace()};
}
}  // namespace

TTimer* TForm1::Timer2() {
  if (!timer2_) {
    timer2_ = std::make_unique<TTimer>(10);
    // Frames are to come at their interval: a 5 % slack would be 50 ms at one second.
    timer2_->SetPrecise(true);
    timer2_->OnTimer = [this](TObject* sender) { Timer2Timer(sender); };
  }
  return timer2_.get();
}

void TForm1::S1Click(TObject*) {
  TDocument& doc = Document();
  TSlideshowState& s = Slideshow().State;
  const bool running = Slideshow().Running;
  // The slideshow owns the window: no clipboard reading, no held images.
  Commands().ClipboardAutoRead = false;
  ReleaseJpegImage();
  doc.Ahead.Drop();
  doc.BigImage = NewBigImage();
  doc.HoldsJpeg = doc.HoldsBig = doc.BigLoaded = false;
  if (IsRangeTempFile(doc.CurrentName)) DeleteFile(doc.CurrentName);
  // Tiles fill the monitor the window is on.
  const std::vector<TMonitor> monitors = Monitors();
  const Integer m = MonitorNumberOfWindow(*this);
  Integer mw = 1920, mh = 1080;
  if (m >= 0 && m < static_cast<Integer>(monitors.size())) {
    mw = monitors[static_cast<size_t>(m)].Width();
    mh = monitors[static_cast<size_t>(m)].Height();
  }
  FillBlack(*doc.WorkBitmap, mw, mh);
  if (!running) View().ZoomPercent = 100;
  SetWindowMode(1);
  ResetViewAfterLoad();
  if (!running) {
    ToggleFitScreen();
    View().PreFitZoom = 0;
  }
  s.Random = SlideRandomSeed ? TSlideRandom(*SlideRandomSeed) : ClockSeededSlideRandom();
  // Whatever was prepared belongs to the show as it was.
  Slideshow().Ahead.Drop();
  ShowMaximiseGlyph();
  View().FitScreen = false;
  // The folder's files, unless a show is already running (a drop has just set its list).
  if (!running) {
    BuildFolderFileList(ExtractFilePath(doc.CurrentName));
    s.DroppedList = false;
  }
  s.Picker.Bind(doc.FolderList->Items(), Slideshow().List->Items());
  if (!running)
    s.Layout = s.StartLayout >= 0 ? ClampSlideLayout(s.StartLayout) : ReadSetting("SlideShowType");
  // The layouts allowed for random choice.
  for (Integer i = 0; i < kSlideLayoutCount; ++i) s.Flags[static_cast<size_t>(i)] = ReadLayoutFlag(i + 1);
  if (NormaliseSlideLayoutFlags(s.Flags)) {
    std::vector<std::pair<std::string, std::string>> all;
    for (Integer i = 1; i <= kSlideLayoutCount; ++i)
      all.emplace_back("SlideShowRandom" + std::to_string(i) + "a", "1");
    WriteIniValues(zk::kSection, all);
  }
  // Interval and cycle settings.
  if (!running) s.IntervalMs = ReadSetting("SlideShowTime") * 1000;
  const bool cycleMessage = ReadSetting("SlideShow1lapMessage") == 1;
  s.CycleMessage = cycleMessage;
  s.AlwaysStop = ReadSetting("SlideShowAlwaysStop") == 1;
  // A fresh cycle over the files.
  s.Picker.Reset(std::vector<std::string>(doc.FolderList->Items()), cycleMessage);
  s.CountText = std::to_string(Slideshow().List->Count());
  s.HistoryPaths.clear();
  s.HistoryLayouts.clear();
  s.HistoryFrames.clear();
  s.Log.clear();
  s.Frame = 0;
  s.TimerState = 0;
  if (TMenuItem* i = FindItem(mi::Save1)) i->SetEnabled(false);
  if (TMenuItem* i = FindItem(mi::N64)) i->SetEnabled(false);
  SetControlVisible(ctl::PanelBase1, false);
  SetControlVisible(ctl::PanelBase2, false);
  Slideshow().Running = true;
  LayoutButtonPanels(doc.CurrentName);
  Timer2()->SetInterval(10);
  Timer2()->SetEnabled(true);
}

void TForm1::Timer2Timer(TObject*) {
  TSlideshowState& s = Slideshow().State;
  // A tick while composing, or left over after the show ended, does nothing.
  if (s.Composing || !Slideshow().Running || !s.Random) return;
  // A show that stopped lets the timer go.
  if (s.TimerState == 9) {
    Timer2()->SetEnabled(false);
    return;
  }
  // The first tick of a start or a resume sets the interval once its frame shows, so that the next
  // frame comes one interval after this one, however long this one took.
  const bool firstTick = Timer2()->Interval() == 10;
  const QScopedValueRollback guard(s.Composing, true);
  SwitchOffMouseModes(true, false, false);
  TBitmap& canvas = *Document().WorkBitmap;
  const Integer w = canvas.Width(), h = canvas.Height();
  FillBlack(canvas, w, h);
  const Int64 cycleAtStart = s.Picker.Cycle();
  const Integer layout = s.Layout == 0 ? DrawSlideLayout(s.Flags, s.Random) : s.Layout;
  const TSlideGrid grid = SlideGrid(layout);
  s.Log.push_back(SlideLogLine(Clock(), grid.Label));
  s.ImageNumberText = SlideImageNumberText(s.Picker.ImageCount, layout, grid.Tiles());
  // Each tile draws the next image.
  TBitmap tile;
  for (Integer i = 0; i < grid.Tiles(); ++i) {
    const TSlideRect r = SlideTileRect(w, h, layout, i);
    std::string path;
    if (!NextRandomSlide(r.Width, r.Height, path, i)) return;
    if (!path.empty()) {
      s.HistoryPaths.push_back(path);
      s.HistoryLayouts.push_back(layout);
      s.HistoryFrames.push_back(s.Frame);
      ++s.Picker.ImageCount;
    }
    TBitmap& image = *Slideshow().TileBitmap;
    // Placed by the picture's own size, whatever size it was decoded at.
    const TSlideRect placed = PlaceSlideImage(s.TileImageWidth, s.TileImageHeight, r.Width, r.Height);
    FillBlack(tile, r.Width, r.Height);
    if (placed.Width > 0 && placed.Height > 0) {
      StretchBitmap(&image, placed.Width, placed.Height);
      BitBlt(tile.Canvas().Handle(), placed.Left, placed.Top, placed.Width, placed.Height,
             image.Canvas().Handle(), 0, 0, SRCCOPY);
    }
    BitBlt(canvas.Canvas().Handle(), r.Left, r.Top, r.Width, r.Height, tile.Canvas().Handle(), 0, 0, SRCCOPY);
  }
  // The tile image is loaded afresh for every tile: keep no large picture between frames.
  Slideshow().TileBitmap->SetSize(0, 0);
  s.Picker.SetCycle(CycleCounterAfterFrame(s.Frame, cycleAtStart, s.Picker.Cycle()));
  ++s.Frame;
  RedrawImage();
  if (firstTick) Timer2()->SetInterval(static_cast<Cardinal>(s.IntervalMs));
  PrepareNextSlideFrame();
  if (s.Picker.MessagePending) {
    s.Picker.MessagePending = false;
    MessageBox("表示１周しました。", zk::kTitle, MB_ICONINFORMATION);
  }
  if (s.AlwaysStop) s.TimerState = 9;
}

bool TForm1::NextRandomSlide(Integer tileWidth, Integer tileHeight, std::string& path, Integer tile) {
  TSlideshowState& s = Slideshow().State;
  path.clear();
  std::optional<std::string> next = s.Picker.Next(s.Random);
  if (!next) {
    Timer2()->SetEnabled(false);
    ShowErrorMessage(kNoImagesText);
    Close();
    return false;
  }
  // The whole list's count: the picked image has already left this cycle's list.
  if (s.Picker.ImageCount == 0) s.CountText = std::to_string(s.Picker.All().size());
  if (tile >= 0 && Slideshow().Ahead.Take(static_cast<size_t>(tile), *next, tileWidth, tileHeight,
                                          *Slideshow().TileBitmap, s.TileImageWidth, s.TileImageHeight)) {
    path = *next;
    return true;
  }
  if (LoadSlideImage(*next, tileWidth, tileHeight)) {
    path = *next;
    return true;
  }
  TBitmap& b = *Slideshow().TileBitmap;
  FillBlack(b, tileWidth, tileHeight);
  s.TileImageWidth = tileWidth;
  s.TileImageHeight = tileHeight;
  b.Canvas().Font().Color = clWhite;
  b.Canvas().Font().Height = 23;
  b.Canvas().Brush().Style = bsClear;
  b.Canvas().TextOut(10, 50, kCannotOpenText);
  return true;
}

bool TForm1::LoadShellThumbnail(const std::string& path) {
  return ExtractShellThumbnail(path, Slideshow().TileBitmap.get(), 512, 512, 0);
}

bool TForm1::LoadSlideImage(const std::string& path, Integer tileWidth, Integer tileHeight) {
  TBitmap& b = *Slideshow().TileBitmap;
  b.SetPixelFormat(pf24bit);
  // A private copy: the file may change or vanish while it is decoded, and no two viewers share one.
  TReadCopy copy(path, Folders().WorkFolder, InstanceNumber());
  if (copy.Failed() || !CanOpenFileQuiet(copy.Path())) return false;
  Integer fullWidth = 0, fullHeight = 0;
  switch (DecodeSlidePicture(copy.Path(), copy.Extension(), tileWidth, tileHeight, DecodeOptions(Document()),
                             false, b, fullWidth, fullHeight)) {
    case TSlideDecode::Loaded:
      Slideshow().State.TileImageWidth = fullWidth;
      Slideshow().State.TileImageHeight = fullHeight;
      return true;
    case TSlideDecode::Thumbnail: {
      const bool ok = LoadShellThumbnail(path);
      Slideshow().State.TileImageWidth = b.Width();
      Slideshow().State.TileImageHeight = b.Height();
      return ok;
    }
    default:
      return false;
  }
}

void TForm1::PrepareNextSlideFrame() {
  TSlideshowState& s = Slideshow().State;
  if (!SlideDecodeAhead || !Slideshow().Running || !s.Random) return;
  // Drawn on copies: the show's own draw at the next tick comes out the same.
  const TSlideFramePlan plan = PlanNextSlideFrame(s.Layout, s.Flags, s.Picker, s.Random);
  std::vector<TSlideTileJob> jobs;
  for (size_t i = 0; i < plan.Paths.size(); ++i) {
    const TSlideRect r = SlideTileRect(Document().WorkBitmap->Width(), Document().WorkBitmap->Height(),
                                       plan.Layout, static_cast<Integer>(i));
    jobs.push_back({plan.Paths[i], r.Width, r.Height});
  }
  Slideshow().Ahead.Start(std::move(jobs), Folders().WorkFolder, InstanceNumber(), DecodeOptions(Document()));
}

// Controls.

void TForm1::StartSlideshowWithLayout(Integer layout) {
  Slideshow().State.StartLayout = layout;
  if (TMenuItem* i = FindItem(mi::S1)) i->Click();
}

void TForm1::SetSlideLayout(Integer layout) {
  TSlideshowState& s = Slideshow().State;
  s.Layout = layout;
  // A paused show stays paused; the next frame takes the layout.
  if (s.TimerState == 0) RestartSlideTimer();
}

void TForm1::RestartSlideTimer() {
  Slideshow().State.TimerState = 0;
  Timer2()->SetInterval(10);
  Timer2()->SetEnabled(true);
}

void TForm1::N26Click(TObject*) {
  TSlideshowState& s = Slideshow().State;
  bool paused;
  if (s.TimerState == 1 || s.TimerState == 9) {
    RestartSlideTimer();
    paused = false;
  } else {
    s.TimerState = 9;
    paused = true;
  }
  if (s.AlwaysStop) return;
  ShowNoticeLarge(paused ? "一時停止" : "一時停止 解除");
  WaitMs(paused ? 1200 : 1000);
  HideNotice();
}

void TForm1::N48Click(TObject*) {
  TSlideshowState& s = Slideshow().State;
  s.AlwaysStop = true;
  s.TimerState = 9;
}

void TForm1::SetSlideInterval(Integer ms) {
  TSlideshowState& s = Slideshow().State;
  s.IntervalMs = ms;
  s.AlwaysStop = false;
  s.TimerState = 0;
  Timer2()->SetInterval(static_cast<Cardinal>(ms));
  Timer2()->SetEnabled(true);
}

void TForm1::N110Click(TObject*) {
  TSlideshowState& s = Slideshow().State;
  s.IntervalMs = std::max<Integer>(1000, s.IntervalMs - 1000);
  s.AlwaysStop = false;
  RestartSlideTimer();
}

void TForm1::N111Click(TObject*) {
  TSlideshowState& s = Slideshow().State;
  s.IntervalMs += 1000;
  s.AlwaysStop = false;
  RestartSlideTimer();
}

void TForm1::N35Click(TObject*) {
  Timer2()->SetEnabled(false);
  const std::string name = Document().CurrentName;
  SaveAsDialog(2, 0);
  Document().CurrentName = name;
  if (Slideshow().State.TimerState == 0) Timer2()->SetEnabled(true);
}

void TForm1::C2Click(TObject*) { CopyImageOrRange(0, 0); }
void TForm1::N31Click(TObject*) { OpenListWindow(5); }
void TForm1::N32Click(TObject*) { OpenListWindow(4); }
void TForm1::N34Click(TObject*) { Close(); }
