// The right-click menu (the whole main menu, rebuilt at every opening), the slideshow menu, and the open
// handlers of the Edit and Tools menus. Captions are rebuilt from their base texts every time, so
// opening a menu again never grows them.
#include <QCursor>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/SystemMetrics.h"
#include "viewer/document/Loading.h"
#include "viewer/form/MenuTable.h"
#include "viewer/form/Unit1.h"
#include "viewer/view/Rendering.h"

namespace {
// The item of that id in one menu.
TMenuItem* Find(TMenuItem& menu, TMenuId id) { return menu.Find(id.Name()); }

// The caption an item has in the menu table (before any run-time text).
std::string BaseCaption(TMenuId id) {
  for (const TMenuRow& r : ViewerMenuRows())
    if (r.Id == id) return r.Caption;
  // An id missing from the table gives an empty caption, not an error.
  return {};
}

std::string SlideshowTypeName(Integer type) {
  static const char* const names[] = {"ランダム", "1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};
  // Type 4 gives "2x2"; a value outside 0 to 8, such as a bad setting, falls back to "ランダム".
  return names[type >= 0 && type <= 8 ? type : 0];
}

// Appends a copy of every child of source to target, recursing into children.
void CopyMenuItems(TMenuItem& target, const TMenuItem& source) {
  // The copies have no name, so Find cannot locate them later, and they keep the marks and
  // captions of this moment. Whatever should appear in a copy must be set on the source first.
  for (Integer i = 0; i < source.Count(); ++i) {
    const TMenuItem& s = *source.Items(i);
    auto* copy = new TMenuItem({}, s.Caption());
    copy->SetOnClick(s.OnClick());
    copy->SetVisible(s.Visible());
    copy->SetEnabled(s.Enabled());
    copy->GroupIndex = s.GroupIndex;
    copy->SetRadioItem(s.RadioItem());
    copy->SetChecked(s.Checked());
    copy->Tag = s.Tag;
    copy->SetShortCut(s.ShortCut());
    target.Add(copy);
    CopyMenuItems(*copy, s);
  }
}

TMenuItem* AddItem(TMenuItem& menu, const std::string& caption, TNotifyEvent click = {}) {
  auto* item = new TMenuItem({}, caption);
  if (click) item->SetOnClick(std::move(click));
  return menu.Add(item);
}
}  // namespace

TPoint TForm1::MenuPosition(Integer fromKeyboard) const {
  // Any value but 1 opens the menu at the mouse pointer. From the keyboard the pointer may be
  // anywhere, so the menu goes near the window's top left corner.
  if (fromKeyboard != 1) {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
  }
  const TSpeedButton& close = *controls_->SpdBtnClose;
  Integer x = Left() + close.Height(), y = Top() + close.Width();
  // Left and Top are the window's outer corner, so in window mode the frame, title bar and menu
  // bar are added to get below them.
  if (Chrome().WindowMode == wmoWindow) {
    x += GetSystemMetrics(SM_CYFRAME);
    y += GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU);
  }
  return {x, y};
}

void TForm1::T1Click(TObject*) {
  Item(mi::S1)->SetCaption("スライドショー(" + SlideshowTypeName(ReadSetting("SlideShowType")) + ")(&S)");
}

void TForm1::Edit1Click(TObject*) {
  // An empty name is settled without asking the disk. The name of the clipboard image passes that
  // test, and the file check decides.
  const bool exists = !Document().CurrentName.empty() && FileExistsLongPath(Document().CurrentName);
  for (TMenuId id : {mi::F4, mi::D1, mi::N43}) Item(id)->SetEnabled(exists);
  // N62 copies the state just given to F4, so it must come after the loop.
  Item(mi::N62)->SetEnabled(Item(mi::F4)->Enabled());
  Item(mi::Paste1)->SetEnabled(Clipboard().HasFormat(CF_BITMAP));
  Item(mi::N17)->SetEnabled(Clipboard().HasFormat(CF_HDROP));
  const bool range = RangeSelected();
  Item(mi::S4)->SetEnabled(range);
  Item(mi::F3)->SetEnabled(range);
}

// Returns the slideshow menu with its texts updated, or a newly built viewer menu. In a slideshow
// it also stops the timer, so the caller has to start it again, as ShowViewerMenu does.
TPopupMenu* TForm1::BuildViewerMenu() {
  TDocument& doc = Document();
  const bool imageOnly = Chrome().WindowMode == wmoImageOnly;
  if (Slideshow().Running) {
    TMenuItem& m = *PopupMenu(3)->Items();
    TSlideshowState& s = Slideshow().State;
    // The composer waits while the menu is open; its state says whether it ran. A pause whose tick
    // has not come yet counts as stopped.
    s.TimerState = Timer2()->Enabled() && s.TimerState == 0 ? 0 : 1;
    // Must come after the line above, which reads Enabled() to learn whether the show was running.
    Timer2()->SetEnabled(false);
    // A dropped list has no file in CurrentName: it holds the list's folder or "複数フォルダ" itself.
    const std::string folder = s.DroppedList ? doc.CurrentName : ExtractFileDir(doc.CurrentName);
    // Reads for example "[folder] (3/20 2R)": picture 3 of 20 in cycle 2.
    Find(m, mi::N25)
        ->SetCaption("[" + folder + "] (" + s.ImageNumberText + "/" + s.CountText + " " +
                     std::to_string(s.Picker.Cycle()) + "R)");
    TMenuItem& pause = *Find(m, mi::N26);
    if (s.TimerState == 0) {
      pause.SetCaption("一時停止(&P)\tSpace");
    } else {
      pause.SetCaption("再開(&P)\tSpace");
      // ShowViewerMenu restarts the timer whether the show ran or not; 9 keeps a paused show
      // paused through that restart.
      s.TimerState = 9;
    }
    pause.SetShortCut(ShortCut(VK_PAUSE, 0));
    // Layout 0 and anything above 8 are both shown as random.
    const std::string layout = s.Layout >= 1 && s.Layout <= 8 ? SlideshowTypeName(s.Layout) : "ランダム";
    Find(m, mi::N27)->SetCaption("表示形式設定（現在" + layout + "）(&M)\tM");
    Find(m, mi::N28)->SetCaption("ランダム");
    Find(m, mi::xx1)
        ->SetCaption(s.AlwaysStop ? "表示時間設定（現在：常に停止）(&T)"
                                  : "表示時間設定（現在" + IntToStr(s.IntervalMs / 1000) + "秒）(&T)");
    Find(m, mi::N110)->SetCaption(BaseCaption(mi::N110) + "\t<");
    Find(m, mi::N111)->SetCaption(BaseCaption(mi::N111) + "\t>");
    Find(m, mi::N34)->SetCaption(BaseCaption(mi::N34) + "\tEsc");
    const bool listFirst = ReadSetting("CgSelectDefault") != 0;
    // The setting swaps the two shortcut marks: the list that comes first has "/" and the other
    // Shift+/.
    Find(m, mi::N31)->SetCaption(listFirst ? "使用画像一覧(&F)\tShift+/" : "使用画像一覧(&/)\t/");
    Find(m, mi::N32)->SetCaption(listFirst ? "スライドショーログ(&/)\t/" : "スライドショーログ(&F)\tShift+/");
    Find(m, mi::N53)->SetCaption("最大化(&B)\tBackSpace");
    // Pairs each zoom item of the slideshow menu with the main menu item whose check mark it
    // repeats.
    static const std::pair<TMenuId, TMenuId> zooms[] = {
        {mi::N411, mi::N41},     {mi::Z3_N81, mi::N81},   {mi::Z3_N161, mi::N161}, {mi::Z3_N251, mi::N251},
        {mi::Z3_N331, mi::N331}, {mi::Z3_N501, mi::N501}, {mi::Z3_N751, mi::N751}, {mi::N1004, mi::N1001}};
    for (const auto& [slide, main] : zooms) Find(m, slide)->SetChecked(Item(main)->Checked());
    Find(m, mi::N1005)->SetCaption(IntToStr(View().ZoomPercent) + "%");
    return PopupMenu(3);
  }

  // From here on the main menu is brought up to date first, because the popup is a copy and will
  // not follow later changes.
  T1Click(nullptr);
  const bool rangeExists = RangeSelected();
  const bool rangeOnly = Item(mi::Range2)->Checked();
  if (imageOnly) {
    Item(mi::RGBC1)->SetEnabled(false);
    Item(mi::Locate1)->SetEnabled(false);
    Item(mi::Range1)->SetCaption(rangeExists || rangeOnly ? "範囲選択を終了(&R)" : "範囲選択(&R)");
  }
  // Without an image these items have nothing to work on. They are only switched off here, never
  // on.
  if (doc.NoImage)
    for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1, mi::Zoom1}) Item(id)->SetEnabled(false);
  if (ScrollBar1()->Visible())
    for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1}) Item(id)->SetEnabled(false);
  const Integer extend = ReadSetting("CgExtendMode", TSettingReader::MenuChecks);
  // Only 1 and 0 change the mark; any other value leaves it as it was.
  if (extend == 1) Item(mi::N23)->SetChecked(true);
  if (extend == 0) Item(mi::N23)->SetChecked(false);
  Edit1Click(nullptr);

  // The three information lines.
  if (!doc.CurrentName.empty()) Chrome().WelcomeShown = false;
  std::string a;
  // The order matters: a range work file and the clipboard image have a CurrentName too and would
  // otherwise be shown as ordinary file names.
  if (Chrome().WelcomeShown)
    a = "[基本説明表示中]";
  else if (IsRangeTempFile(doc.CurrentName))
    a = "[範囲指定]";
  else if (doc.CurrentName == zk::kClipboardName)
    a = "[クリップボード]";
  else if (doc.CurrentName.empty())
    a = "[画像表示無し]";
  else
    a = "[" + ExtractFileName(doc.CurrentName) + "]";
  Integer iw = 0, ih = 0;
  CurrentImageSize(Document(), iw, ih);
  const std::string b = "画像サイズ " + IntToStr(iw) + "x" + IntToStr(ih) + "：" +
                        FormatZoomText(View().ZoomPercent, View().FitZoom);
  // Rebuilds the bitmap of the visible part, whose width and height the next line reads.
  MakeVisiblePartBitmap();
  const std::string c = "表示サイズ " + IntToStr(View().VisiblePartBitmap->Width()) + "x" +
                        IntToStr(View().VisiblePartBitmap->Height());

  auto fresh = std::make_unique<TPopupMenu>("PopupMenu1");
  TMenuItem& m = *fresh->Items();
  CopyMenuItems(m, *MainMenu1()->Items());
  AddItem(m, "-");
  AddItem(m, "-");
  for (const std::string& line : {a, b, c}) AddItem(m, line);

  // The popup's zoom submenu shows the main menu's marks.
  TMenuItem& mainZoom = *Item(mi::Z1);
  TMenuItem& popupZoom = *Item(mi::MM2_Zoom);
  // Items are matched by position, so both zoom submenus must keep the same order; the loop ends
  // with the shorter one. It runs before MainMenu2 is copied, as the copy takes over the marks set
  // here.
  for (Integer i = 0; i < mainZoom.Count() && i < popupZoom.Count(); ++i) {
    TMenuItem& from = *mainZoom.Items(i);
    TMenuItem& to = *popupZoom.Items(i);
    if (from.Name == mi::N18001) to.SetCaption(from.Caption());
    to.SetChecked(from.Checked());
  }
  CopyMenuItems(m, *MainMenu2()->Items());

  AddItem(m, View().FitScreen ? "元に戻す(&B)\tBackSpace" : "最大化(&B)\tBackSpace",
          [this](TObject*) { controls_->SpdBtnMax->Click(); });
  AddItem(m, "最小化(&I)\tInsert", [this](TObject*) { controls_->SpdBtnMini->Click(); });
  AddItem(m, "-");
  for (TMenuId id : {mi::N19, mi::N20}) {
    TMenuItem& src = *Item(id);
    // The click is passed on to the original item, which is held by reference and so must outlive
    // this menu.
    AddItem(m, src.Caption(), [&src](TObject*) { src.Click(); })->SetEnabled(src.Enabled());
  }
  AddItem(m, "-");
  // In image-only mode the range state comes from the selection itself, in window mode from the
  // check mark of Range1.
  const bool rangeOn = imageOnly ? rangeOnly || rangeExists : Item(mi::Range1)->Checked();
  TMenuItem& range2 = *Item(mi::Range2);
  // The action is taken from Range2, but whether it can be used is taken from Range1, which was
  // updated above.
  TMenuItem* range = AddItem(m, rangeOn ? "範囲選択を終了(&R)" : "範囲選択(&R)", range2.OnClick());
  range->SetEnabled(Item(mi::Range1)->Enabled() && !doc.NoImage);
  TMenuItem& zoom1 = *Item(mi::Zoom1);
  TMenuItem* magnifier = AddItem(m, "拡大窓(&@)\t@", zoom1.OnClick());
  magnifier->SetEnabled(zoom1.Enabled());
  magnifier->SetChecked(zoom1.Checked());
  AddItem(m, "-");
  TMenuItem& closeAll = *Item(mi::N54);
  AddItem(m, "全画像を閉じる(&X)\tShift+Esc", closeAll.OnClick());
  AddItem(m, "終了(Esc)\tEsc", Item(mi::Close1)->OnClick());

  // The finished menu is copied once more into the menu that takes PopupMenu1's place.
  auto shown = std::make_unique<TPopupMenu>("PopupMenu1");
  CopyMenuItems(*shown->Items(), m);
  // Slot 0 is PopupMenu(1), as the menu numbers start at 1. The menu of the previous opening is
  // replaced, so a pointer to it must not be kept.
  popups_.at(0) = std::move(shown);
  return PopupMenu(1);
}

void TForm1::ShowViewerMenu(Integer fromKeyboard) {
  // Taken before the menu is built, so it opens where the pointer was at the press even if it
  // moves meanwhile.
  const TPoint at = MenuPosition(fromKeyboard);
  TPopupMenu* menu = BuildViewerMenu();
  menu->Popup(at.X, at.Y);
  // The composer decides from its state whether to advance.
  if (menu == PopupMenu(3) && Slideshow().Running) {
    // Undoes the stop made in BuildViewerMenu. Running is tested again above, so a show that ended
    // while the menu was up is not started anew.
    Timer2()->SetInterval(10);
    Timer2()->SetEnabled(true);
  }
}
