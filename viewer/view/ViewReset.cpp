// The view, the menus and the window brought into a known state after every new image; the window's
// minimum track size and the window manager's maximise, restore and moves.
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemMetrics.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr TShortCut kCtrlS = ShortCut('S', scCtrl);

// The save commands a file of this extension may overwrite.
bool OverwritableExtension(const std::string& upperExt) {
  return upperExt == ".BMP" || upperExt == ".JPG" || upperExt == ".JPEG" || upperExt == ".PNG" ||
         upperExt == ".GIF";
}
}  // namespace

void TForm1::ShowOpenedImage(Integer oldWidth, Integer oldHeight, Integer oldZoom) {
  if (View().FitScreen) {
    // The menus and the undo copy follow the new image; then it is fitted again.
    const Integer left = View().PreFitLeft, top = View().PreFitTop, zoom = View().PreFitZoom;
    View().PreFitZoom = 0;
    ResetViewAfterLoad();
    ToggleFitScreen();
    View().PreFitLeft = left;
    View().PreFitTop = top;
    View().PreFitZoom = zoom;
    return;
  }
  Integer w = 0, h = 0;
  CurrentImageSize(Document(), w, h);
  if (w == oldWidth && h == oldHeight) View().RestoreZoomAtNextLayout(oldZoom);
  ResetViewAfterLoad();
}

void TForm1::ResetViewAfterLoad() {
  TDocument& doc = Document();
  Commands().CtrlSMode = ReadSetting("CtrlSMode");
  if (!View().TakeKeepZoom()) {
    View().ZoomPercent = 100;
    Item(mi::N1001)->SetChecked(true);
  }
  // The whole image is in view.
  View().ViewOriginX = View().ViewOriginY = 0;
  View().ViewWidth = doc.WorkBitmap->Width();
  View().ViewHeight = doc.WorkBitmap->Height();
  ResetScrollPositions();
  EndFitState();
  // Leaving fit-to-screen puts the window back where it was.
  if (View().PreFitZoom != 0) {
    SetBounds(View().PreFitLeft, View().PreFitTop, Width(), Height());
    View().ZoomPercent = View().PreFitZoom;
    View().PreFitZoom = 0;
  }
  if (Pointer().LocateMode || Pointer().RangeMode || Pointer().RgbPickMode)
    SwitchOffMouseModes(Pointer().RangeMode, Pointer().LocateMode, Pointer().RgbPickMode);
  Item(mi::N18001)->SetCaption(std::to_string(View().ZoomPercent) + "%");
  // Ctrl+S belongs to Save or Save As after the setting; clear both first.
  Item(mi::SaveAs1)->SetShortCut(scNone);
  Item(mi::Save1)->SetShortCut(scNone);
  for (TMenuId id :
       {mi::I1, mi::R1, mi::DLL1, mi::RGBC1, mi::Locate1, mi::Range1, mi::DLL2, mi::B1, mi::Zoom1, mi::N40})
    Item(id)->SetEnabled(true);
  for (TMenuId id : {mi::Save1, mi::N64, mi::SaveAs1, mi::C1, mi::Print1, mi::W3})
    Item(id)->SetEnabled(false);
  const bool slashSelects = ReadSetting("CgSelectDefault") != 0;
  Item(mi::N19)->SetCaption(std::string("画像選択(&/)\t") + (slashSelects ? "Shift+/" : "/"));
  Item(mi::N20)->SetCaption(std::string("画像ファイルリスト(&F)\t") + (slashSelects ? "/" : "Shift+/"));
  const bool oneMonitor = MonitorCount() == 1;
  for (TMenuId id : {mi::M3, mi::N21, mi::A1}) Item(id)->SetEnabled(!oneMonitor);
  // Commands that need a file on disk.
  if (FileExistsLongPath(doc.CurrentName)) {
    for (TMenuId id : {mi::SaveAs1, mi::C1, mi::Print1, mi::W3}) Item(id)->SetEnabled(true);
    if (OverwritableExtension(UpperCase(ExtractExtensionW(doc.CurrentName))) &&
        !IsRangeTempFile(doc.CurrentName)) {
      Item(mi::Save1)->SetEnabled(true);
      Item(mi::N64)->SetEnabled(true);
    }
  }
  if (doc.CurrentName == zk::kClipboardName)
    for (TMenuId id : {mi::SaveAs1, mi::C1, mi::Print1, mi::W3}) Item(id)->SetEnabled(true);
  if (!Item(mi::C1)->Enabled()) {
    Item(mi::SaveAs1)->SetEnabled(true);
    Item(mi::N40)->SetEnabled(false);
  }
  if (Commands().CtrlSMode == 0) Item(mi::SaveAs1)->SetShortCut(kCtrlS);
  if (Commands().CtrlSMode == 1) Item(mi::Save1)->SetShortCut(kCtrlS);
  Item(mi::GIF1)->SetCaption("GIFアニメ開始(&A)");
  StopGifAnimation();
  // The work images are always 24 bits. The working copy is converted before the undo copy takes it, so
  // that both share one 24-bit picture until either is changed, instead of each converting its own.
  SetControlVisible(ctl::ShapeR, false);
  doc.WorkBitmap->SetPixelFormat(pf24bit);
  if (!doc.HoldsJpeg) doc.UndoBitmap->Assign(doc.WorkBitmap.get());
  doc.UndoBitmap->SetPixelFormat(pf24bit);
  StatusBar1()->SetSimpleText("RGB値取得：画像をｸﾘｯｸして下さい。");
  ApplyWindowMode();
  ApplyZoomKeepingWindowSize();
  if (Chrome().WindowMode == wmoImageOnly) {
    SetControlVisible(ctl::PanelSystem, true);
    SetControlVisible(ctl::PanelBase2, false);
    Item(mi::RGBC1)->SetEnabled(false);
    Item(mi::Locate1)->SetEnabled(false);
  } else {
    SetControlVisible(ctl::PanelSystem, false);
    SetControlVisible(ctl::PanelBase2, false);
  }
  // Without an image there is nothing to measure: the refresh would switch these off within 500 ms.
  if (doc.NoImage)
    for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1}) Item(id)->SetEnabled(false);
  ApplyMinTrackSize();
  if (doc.GifAutoStart) {
    StartGifAnimation(doc.CurrentName);
    doc.GifAutoStart = false;
  }
}

TSize TForm1::MinTrackSize() const {
  if (Chrome().WelcomeShown) return {500, 320};
  const Integer frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
  const bool highDpi = ScreenPixelsPerInch() >= 100;
  const Integer statusBar = StatusBar1()->Visible() ? StatusBar1()->Height() : 0;
  Integer w = 2 * frameX + (highDpi ? 295 : 273);
  Integer h = 2 * frameY + (highDpi ? 55 : 50) + statusBar + 17 + GetSystemMetrics(SM_CYCAPTION);
  if (Chrome().BtnMode == 1) {
    const TSize base = ButtonPanelSize();
    if (Document().NoImage) {
      w = Chrome().TitleWidth;
      h = Chrome().TitleHeight;
    } else if (Chrome().WindowMode == wmoImageOnly) {
      w = Chrome().PanelSystemWidth + base.cx;
      h = Chrome().PanelSystemHeight + base.cy;
    } else {
      w = 2 * frameX + 295;
      h = 2 * frameX + base.cy + 50 + (ScrollBar1()->Visible() ? ScrollBar1()->Height() : 0);
    }
    h += statusBar;
  }
  return {w, h};
}

void TForm1::ApplyMinTrackSize() {
  // Only a sizeable frame can be dragged; the borderless window is sized by the layout alone.
  if (Chrome().WindowMode == wmoWindow) {
    const TSize s = MinTrackSize();
    SetMinTrackSize(s.cx, s.cy);
  } else {
    SetMinTrackSize(0, 0);
  }
}

bool TForm1::SysCommand(Word command) {
  if (command >= 0xF030 && command <= 0xF03F) {
    if (View().CaptionDoubleClicked) {
      SetWindowMode(1);
      View().CaptionDoubleClicked = false;
    } else {
      ToggleFitScreen();
    }
    return true;
  }
  if (command >= 0xF120 && command <= 0xF12F) {
    ToggleFitScreen();
    return true;
  }
  return false;
}

void TForm1::Moved() {
  Pointer().ZoomBoxMoved = true;
  // Moving a window that fit-to-screen maximised leaves fit mode.
  if (WindowState() == wsMaximized && View().FitMaximised && !togglingFit_ && !View().LayoutBusy)
    ToggleFitScreen();
}
