/*
 * Shows the settings dialog and turns its controls into stored key and value pairs. The table of
 * OptionBindings() ties each key to a control by name; the TFormOP constructor creates the
 * controls and files them in maps under those same names. ReadSettings walks the table to fill the
 * controls, and OkValues walks it again to collect what RunOptionDialog writes. The lookups use
 * at(), so a table row naming a control that the constructor did not create throws
 * std::out_of_range. The order is construct, ReadSettings, run the dialog, then OkValues while the
 * form still exists.
 */
#include "tools/UnitOP.h"

#include <dlfcn.h>

#include <QApplication>
#include <QColorDialog>
#include <QProcess>
#include <QWidget>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Dialogs.h"
#include "tools/ExportBodies.h"
#include "tools/LibraryState.h"

namespace {
using B = TOptionBind;
constexpr const char* kNameCharText = "ファイル名に \\/:;*?\"<>|. は使えません";
constexpr const char* kNoRandomLayoutText =
    "スライドショーランダム使用が全て無しに設定されています。\r初期化します。";
constexpr const char* kZeroTimeText = "スライドショーの時間が0秒に設定されています。\r7秒に設定します。";
constexpr const char* kNoHelpText = "ヘルプファイルが存在しません。";
// The table, the constructor and OkValues share this list, and position ties them together: index
// 2 is CheckBox13, the key SlideShowRandom3a and the caption "3x1". Reordering it alone would
// attach settings to the wrong layouts.
constexpr const char* kRandomChecks[] = {"CheckBox11", "CheckBox12", "CheckBox13", "CheckBox14",
                                         "CheckBox15", "CheckBox16", "CheckBox17", "CheckBox18"};

// The dialog's defaults are the settings table's, as the libraries read them.
TOptionBinding Row(const char* key, const char* control, B bind) {
  // An unknown key raises while the table is being built, so a misspelt row shows up on the first
  // use of OptionBindings(). The row keeps the bare key and control pointers, so callers must pass
  // strings that live as long as the table, such as literals.
  const TSettingKey* k = FindSettingKey(key);
  if (!k) throw EInvalidOperation("the settings dialog binds an unknown key " + std::string(key));
  TOptionBinding b;
  b.Key = key;
  b.Control = control;
  b.Bind = bind;
  b.Default = SettingDefault(*k, TSettingsModule::Library);
  b.TextDefault = k->TextDefault;
  return b;
}
TOptionBinding Check(const char* key, const char* control, B bind) { return Row(key, control, bind); }
// values[i] is the number stored for item i, so its length and order must match the captions given
// to the radio group in the constructor. CurSorMode has {4, 1, 2, 3, 0, 5}: a stored 0 opens the
// fifth item, and choosing the first item writes 4.
TOptionBinding Radio(const char* key, const char* control, std::vector<Integer> values, Integer other) {
  TOptionBinding b = Row(key, control, B::Radio);
  b.Values = std::move(values);
  b.OtherItem = other;
  return b;
}
// For groups whose stored number is the item's own position. A count of 11 with other 5 accepts 0
// to 10, and a stored 42 opens item 5.
TOptionBinding Indexed(const char* key, const char* control, Integer count, Integer other) {
  std::vector<Integer> values;
  for (Integer i = 0; i < count; ++i) values.push_back(i);
  return Radio(key, control, std::move(values), other);
}
// notANumber is what OK writes for text that does not convert, while positiveOrDefault affects
// only how a stored value opens. The two are separate fallbacks and may differ.
TOptionBinding Number(const char* key, const char* control, Integer notANumber,
                      bool positiveOrDefault = false) {
  TOptionBinding b = Row(key, control, B::Number);
  b.NotANumber = notANumber;
  b.PositiveOrDefault = positiveOrDefault;
  return b;
}
TOptionBinding Text(const char* key, const char* control) { return Row(key, control, B::Text); }
}  // namespace

const std::vector<TOptionBinding>& OptionBindings() {
  // Built once, on the first call, and shared by every later one, so references to the rows stay
  // valid. If a row raises, the static stays unset and the next call builds it again.
  static const std::vector<TOptionBinding> rows = [] {
    std::vector<TOptionBinding> r = {
        // 一般１
        Check("GifStartMode", "CheckBox2", B::CheckNonZero),
        Check("SaveAsToNewName", "CheckBox3", B::CheckOnlyOne),
        Check("DisplayManual", "CheckBox4", B::CheckNonZero),
        Check("ScreenShotBtnOff", "CheckBox5", B::CheckNonZero),
        Check("MouseMoveMode", "CheckBox6", B::CheckNonZero),
        Check("GifCutOverWrite", "CheckBox8", B::CheckNonZero),
        Check("WheelRotationLockAll", "CheckBox24", B::CheckNonZero),
        Radio("MouseWheelMode", "RadioGroup1", {1, 0}, 0),
        Radio("CtrlSMode", "RadioGroup2", {1, 0}, 0),
        Check("UseExplorerThumbnail", "CheckBox9", B::CheckNonZero),
        Check("UseExplorerSizesOn", "CheckBox10", B::CheckNonZero),
        Number("UseExplorerSize", "Edit5", 0),
        // 一般２
        Radio("MouseWheelClickWait", "RadioGroup13", {1, 2, 3}, 1),
        Radio("CurSorMode", "RadioGroup3", {4, 1, 2, 3, 0, 5}, 0),
        Radio("WheelZoomDirection", "RadioGroup14", {0, 1}, 0),
        Radio("CgSelectDefault", "RadioGroup15", {0, 1}, 0),
        // ボタン
        Radio("BtnMode", "RadioGroup17", {0, 1}, 1),
        Radio("ChangeButton", "RadioGroup4", {2, 1, 3, 0}, 0),
        Radio("SystemButton", "RadioGroup12", {2, 1, 3, 0}, 0),
        Radio("BtnPosition", "RadioGroup18", {0, 1}, 1),
        Radio("BtnZoom", "RadioGroup19", {80, 100, 150, 200}, 1),
        Check("BtnFollowY", "CheckBox1", B::CheckNonZero),
        Check("BtnFileChange", "CheckBox23", B::CheckNonZero),
        // 拡大窓
        Radio("ZoomBoxScale", "RadioGroup8", {-1, 1, 2, 4, 5, 10, 20}, 4),
        Radio("ZoomBoxPositionDefault", "RadioGroup9", {0, 1}, 0),
        Check("ZoomBoxCenterLine", "CheckBox7", B::CheckNonZero),
        Radio("ZoomBoxSize", "RadioGroup10", {0, 100, 200, 300, 400, 600, 800, 1200}, 3),
        Radio("ZoomBoxShiftKey", "RadioGroup11", {1, 2, 0}, 0),
        // ファイル整列順
        Radio("FileSortType", "RadioGroup6", {0, 1}, 0),
        Radio("FileTurnType", "RadioGroup7", {0, 1}, 0),
        // 新規保存ファイル名
        Indexed("NewFileNameMode", "RadioGroup5", 11, 5),
        Text("NewFileNameInc3", "Edit1"),
        Number("NewFileNameInc3Count", "Edit2", 1),
        Text("NewFileNameInc5", "Edit3"),
        Number("NewFileNameInc5Count", "Edit4", 1),
        Check("SaveNameReplace", "CheckBox20", B::CheckOnlyOne),
        Check("SaveNameJoint", "CheckBox21", B::CheckOnlyOne),
        // スライドショー
        Indexed("SlideShowType", "RadioGroup16", 9, 0),
    };
    // Appended in a loop because key and check box pair up by index. They must stay eight,
    // matching kRandomChecks and the layout captions in the constructor.
    for (int i = 0; i < 8; ++i) {
      static const char* const keys[] = {"SlideShowRandom1a", "SlideShowRandom2a", "SlideShowRandom3a",
                                         "SlideShowRandom4a", "SlideShowRandom5a", "SlideShowRandom6a",
                                         "SlideShowRandom7a", "SlideShowRandom8a"};
      r.push_back(Check(keys[i], kRandomChecks[i], B::CheckOnlyOne));
    }
    // A stored time of 0 or less opens as the settings table's default, and text that is no number
    // is written as 7.
    r.push_back(Number("SlideShowTime", "Edit6", 7, true));
    r.push_back(Check("SlideShow1lapMessage", "CheckBox19", B::CheckOnlyOne));
    r.push_back(Check("SlideShowAlwaysStop", "CheckBox22", B::CheckOnlyOne));
    return r;
  }();
  return rows;
}

// The glyph keeps a one pixel edge of button face at the right and bottom. A button height of 25
// gives a side of 14: the face fills 0 to 13 and the colour 0 to 12. A height of 12 gives a single
// face pixel without colour, and 11 or less gives nullptr.
std::unique_ptr<TBitmap> MakeColorGlyph(Integer buttonHeight, TColor color) {
  const Integer side = buttonHeight - 11;
  if (side < 1) return nullptr;
  auto glyph = std::make_unique<TBitmap>(side, side);
  glyph->SetPixelFormat(pf24bit);
  FillRectWithColor(glyph.get(), 0, 0, side - 1, side - 1, ColorToRGB(clBtnFace));
  if (side > 1) FillRectWithColor(glyph.get(), 0, 0, side - 2, side - 2, ColorToRGB(color));
  return glyph;
}

// The dot is refused along with the path and wildcard characters, so an extension cannot be part
// of the stem. kNameCharText lists the same eleven characters to the user and has to change with
// this switch.
bool IsRefusedNameChar(char32_t c) {
  switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U';':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'.':
      return true;
    default:
      return false;
  }
}

std::string GetLibraryFileName() {
  // dladdr finds the loaded module that contains this function's own address, which gives the
  // library even when another program has loaded it. The name may be relative to the current
  // directory, hence the expansion; a failed lookup returns an empty string.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&GetLibraryFileName), &info) == 0 || !info.dli_fname) return {};
  return ExpandFileName(info.dli_fname);
}

// Builds the controls without any stored values; ReadSettings must run before the dialog is shown.
// The handlers capture this, so the form has to stay at one address for its whole life.
TFormOP::TFormOP()
    : TToolDialog("FormOP"),
      PageControl1(*this, "PageControl1"),
      BitBtn1(*this, "BitBtn1", "OK"),
      BitBtn2(*this, "BitBtn2", "キャンセル"),
      BitBtn3(*this, "BitBtn3", "ヘルプ"),
      BitBtn4(*this, "BitBtn4", "背景色を設定") {
  SetCaption("設定");
  Widget()->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  SetClientSize(504, 298);
  // Freezes the size that SetClientSize has just set, so it has to come after it.
  Widget()->setFixedSize(Widget()->size());
  PageControl1.SetBounds(8, 8, 488, 250);
  BitBtn1.SetBounds(252, 266, 75, 25);
  BitBtn2.SetBounds(336, 266, 75, 25);
  BitBtn3.SetBounds(420, 266, 75, 25);
  SetOkCancelButtons(BitBtn1, BitBtn2);
  BitBtn3.OnClick = [this](TObject* s) { BitBtn3Click(s); };

  TTabSheet& s1 = Sheet("TabSheet1", "一般１");
  Check(s1, "CheckBox2", "GIF読込時 即アニメ再生", 8, 8, 230);
  Check(s1, "CheckBox3", "名前をつけて保存を新規保存扱い", 8, 30, 230);
  Check(s1, "CheckBox4", "起動時に説明を表示", 8, 52, 230);
  Check(s1, "CheckBox5", "スクリーンショット時ボタン消去", 8, 74, 230);
  Check(s1, "CheckBox6", "マウスドラッグで画面スクロール", 8, 96, 230);
  Check(s1, "CheckBox8", "GIF分解時 前のフレームに上書き", 8, 118, 230);
  // The lock can only reach the programs of this desktop's X display.
  Check(s1, "CheckBox24", "マウスホイールロックをデスクトップ全体に適用", 8, 140, 240);
  // This button is a member, not one of the owned_ controls. It is declared after PageControl1 and
  // so is destroyed before the page control that holds it.
  PlaceIn(BitBtn4, s1);
  BitBtn4.SetBounds(8, 170, 150, 25);
  BitBtn4.OnClick = [this](TObject* s) { BitBtn4Click(s); };
  // The captions follow the table's {1, 0}: the first item is stored as 1 and the second as 0.
  // Swapping captions here without swapping the values reverses the meaning of existing settings.
  Radio(s1, "RadioGroup1", "マウスホイール使用法", {"拡大縮小", "スクロール"}, Bounds(252, 4, 110, 62));
  Radio(s1, "RadioGroup2", "CTRL+Sの割り振り", {"上書き保存", "名前をつけて保存"}, Bounds(366, 4, 110, 62));
  TGroupBox& g3 = Group(s1, "GroupBox3", "デスクトップの縮小画像", Bounds(252, 72, 224, 110));
  // The two click handlers look up CheckBox10, Edit5 and Label5 by name when they run. The
  // controls may therefore be created after the handler is attached, but all of them must exist
  // before the first click.
  Check(g3, "CheckBox9", "使用する", 8, 20, 200).OnClick = [this](TObject* s) { CheckBox9Click(s); };
  Check(g3, "CheckBox10", "ファイルサイズで使用を決める", 8, 44, 210).OnClick = [this](TObject* s) {
    CheckBox10Click(s);
  };
  Edit(g3, "Edit5", 5, Bounds(8, 72, 60, 22), true);
  Label(g3, "Label5", "KByte以上で使用", 74, 76, 100);

  TTabSheet& s6 = Sheet("TabSheet6", "一般２");
  Radio(s6, "RadioGroup13", "マウスホイール押し込みの押し込み判定時間", {"短め", "普通", "長め"},
        Bounds(8, 4, 220, 80), 3);
  Radio(s6, "RadioGroup3", "方向キー使用法",
        {"ウィンドウ移動", "スクロール", "↑↓拡大率１％変更 ←→回転", "↑↓拡大率１％変更 ←→段階的変更",
         "↑↓拡大率１％変更 ←→ファイル切替", "↑↓ファイル切替 ←→回転"},
        Bounds(234, 4, 242, 150));
  Radio(s6, "RadioGroup14", "ホイールの拡大縮小向き", {"上方向で縮小", "上方向で拡大"},
        Bounds(8, 90, 220, 64));
  Radio(s6, "RadioGroup15", "マウスホイール押し込みと/キーの標準機能", {"画像選択", "画像ファイルリスト"},
        Bounds(8, 160, 468, 50), 2);

  TTabSheet& s7 = Sheet("TabSheet7", "ボタン");
  Radio(s7, "RadioGroup17", "ボタンモード", {"コンパクト", "大きく"}, Bounds(8, 4, 150, 60));
  Radio(s7, "RadioGroup4", "ツールボタン表示", {"部分的に隠す", "全て表示", "完全に隠す", "使用しない"},
        Bounds(8, 70, 150, 100));
  Radio(s7, "RadioGroup12", "システムボタン表示", {"部分的に隠す", "全て表示", "完全に隠す", "使用しない"},
        Bounds(164, 70, 150, 100));
  TGroupBox& g5 = Group(s7, "GroupBox5", "ボタン大きいモード詳細", Bounds(320, 4, 156, 200));
  Radio(g5, "RadioGroup18", "表示位置", {"左側固定", "左右ポインタの近い方"}, Bounds(6, 18, 144, 60));
  Radio(g5, "RadioGroup19", "表示倍率", {"80%", "100%", "150%", "200%"}, Bounds(6, 82, 144, 60), 2);
  Check(g5, "CheckBox1", "縦位置をマウスにあわせる", 6, 150, 146);
  Check(s7, "CheckBox23", "画像選択で戻る進むボタンを使用する", 8, 180, 300);

  TTabSheet& s3 = Sheet("TabSheet3", "拡大窓");
  // The table's values are {-1, 1, 2, 4, 5, 10, 20}, so half size is stored as -1, not as a
  // fraction. A stored number outside that list opens item 4, the five times scale.
  Radio(s3, "RadioGroup8", "拡大率", {"0.5倍", "1倍", "2倍", "4倍", "5倍", "10倍", "20倍"},
        Bounds(8, 4, 150, 150));
  Radio(s3, "RadioGroup9", "拡大窓の初期位置", {"左側", "右側"}, Bounds(164, 4, 150, 60));
  Check(s3, "CheckBox7", "中央目印のラインを引く", 164, 70, 150);
  // The first item, half of the image, is stored as 0 and the others as their own number. An
  // unlisted size opens item 3, which is 300.
  Radio(s3, "RadioGroup10", "大きさ", {"画像の半分", "100", "200", "300", "400", "600", "800", "1200"},
        Bounds(320, 4, 156, 120), 2);
  Radio(s3, "RadioGroup11", "シフトキーと連動", {"押した時に表示", "押した時に消す", "連動しない"},
        Bounds(164, 96, 150, 80));

  TTabSheet& s5 = Sheet("TabSheet5", "ファイル整列順");
  Radio(s5, "RadioGroup6", "ファイル整列順", {"名前", "更新日時"}, Bounds(8, 4, 150, 60));
  Radio(s5, "RadioGroup7", "順序", {"昇順", "降順"}, Bounds(164, 4, 150, 60));

  TTabSheet& s4 = Sheet("TabSheet4", "新規保存ファイル名");
  // The stored number is the position in this list, from 0 to 10. A new caption belongs at the
  // end, with the count in the table raised, or the existing settings shift to other formats.
  Radio(s4, "RadioGroup5", "新規保存ファイル名",
        {"\"新規ファイル\"", "年月日", "年月日時分", "年月日時分秒", "年月日_時分", "年月日_時分_秒",
         "年月日(単位を入れる)", "年月日時分(単位を入れる)", "年月日時分秒(単位を入れる)", "文字+数値３桁",
         "文字+数値５桁"},
        Bounds(8, 4, 210, 212));
  TGroupBox& g1 = Group(s4, "GroupBox1", "文字+数値３桁 詳細設定", Bounds(224, 4, 252, 72));
  Label(g1, "Label1", "文字の設定", 8, 22, 64);
  Edit(g1, "Edit1", 252, Bounds(76, 18, 168, 22), false);
  Label(g1, "Label2", "次の数値", 8, 48, 64);
  // Three characters here and five in Edit4 match the digit counts of the two name formats, so the
  // next number can be typed up to 999 and 99999.
  Edit(g1, "Edit2", 3, Bounds(76, 44, 50, 22), true);
  TGroupBox& g2 = Group(s4, "GroupBox2", "文字+数値５桁 詳細設定", Bounds(224, 80, 252, 72));
  Label(g2, "Label3", "文字の設定", 8, 22, 64);
  Edit(g2, "Edit3", 252, Bounds(76, 18, 168, 22), false);
  Label(g2, "Label4", "次の数値", 8, 48, 64);
  Edit(g2, "Edit4", 5, Bounds(76, 44, 60, 22), true);
  Check(s4, "CheckBox20", "クリップボード使用時、禁止文字は_に変換する", 224, 160, 252);
  Check(s4, "CheckBox21", "クリップボード使用時、複数行をまとめる", 224, 184, 252);

  TTabSheet& s2 = Sheet("TabSheet2", "スライドショー");
  Radio(s2, "RadioGroup16", "標準設定", {"ランダム", "1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"},
        Bounds(8, 4, 150, 200));
  TGroupBox& g4 = Group(s2, "GroupBox4", "ランダム使用", Bounds(164, 4, 200, 110));
  static const char* const layouts[] = {"1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};
  // Fills two columns of four from top to bottom. For i = 5, the layout "4x2", the left edge is 8
  // + 1 * 96 = 104 and the top is 20 + 1 * 22 = 42.
  for (int i = 0; i < 8; ++i)
    Check(g4, kRandomChecks[i], layouts[i], 8 + (i / 4) * 96, 20 + (i % 4) * 22, 88);
  Label(s2, "Label6", "表示時間の設定", 164, 124, 92);
  Edit(s2, "Edit6", 0, Bounds(260, 120, 40, 22), true);
  Label(s2, "Label7", "秒", 306, 124, 16);
  Check(s2, "CheckBox19", "画像１周したら、メッセージを出す", 164, 150, 300);
  Check(s2, "CheckBox22", "常に停止", 164, 174, 300);

  // The key handler and the character filter ask the same IsRefusedNameChar, so they cannot
  // disagree about what is allowed. The loop needs both edits to exist already, as at() throws
  // otherwise.
  for (const char* name : {"Edit1", "Edit3"}) {
    edits_.at(name)->OnKeyPress = [this](TObject* s, char32_t& k) { NameKeyPress(s, k); };
    edits_.at(name)->SetCharFilter([](char32_t c) { return !IsRefusedNameChar(c); });
  }
  PageControl1.SetActivePageIndex(0);
}

TFormOP::~TFormOP() {
  // Controls go before the page control that holds their widgets.
  owned_.clear();
}

TTabSheet& TFormOP::Sheet(const char* name, const char* caption) {
  return PageControl1.AddSheet(name, caption);
}

// Creates a check box, files it under its name for the binding table and hands it to owned_. The
// map's pointer stays good because moving the unique_ptr does not move the control. A repeated
// name would leave the first box on screen but unreachable through the map.
TCheckBox& TFormOP::Check(TWinControl& parent, const char* name, const char* caption, Integer left,
                          Integer top, Integer width) {
  auto c = std::make_unique<TCheckBox>(*this, name, caption);
  PlaceIn(*c, parent);
  c->SetBounds(left, top, width, 20);
  checks_[name] = c.get();
  owned_.push_back(std::move(c));
  return *checks_[name];
}

// The order of items is the order of the row's Values, as ItemIndex is used directly as an index
// into them.
TRadioGroup& TFormOP::Radio(TWinControl& parent, const char* name, const char* caption,
                            std::vector<std::string> items, TRect bounds, Integer columns) {
  auto r = std::make_unique<TRadioGroup>(*this, name, caption, items, columns);
  PlaceIn(*r, parent);
  r->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  radios_[name] = r.get();
  owned_.push_back(std::move(r));
  return *radios_[name];
}

TEdit& TFormOP::Edit(TWinControl& parent, const char* name, Integer maxLength, TRect bounds, bool digits) {
  auto e = std::make_unique<TEdit>(*this, name);
  PlaceIn(*e, parent);
  e->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  e->SetMaxLength(maxLength);
  // Only digits pass, so a minus sign cannot be typed and an entered number is zero or more.
  if (digits) {
    e->OnKeyPress = [this](TObject* s, char32_t& k) { DigitKeyPress(s, k); };
    e->SetCharFilter([](char32_t c) { return c >= U'0' && c <= U'9'; });
  }
  edits_[name] = e.get();
  owned_.push_back(std::move(e));
  return *edits_[name];
}

TLabel& TFormOP::Label(TWinControl& parent, const char* name, const char* caption, Integer left, Integer top,
                       Integer width) {
  auto l = std::make_unique<TLabel>(*this, name, caption);
  PlaceIn(*l, parent);
  l->SetBounds(left, top, width, 16);
  labels_[name] = l.get();
  owned_.push_back(std::move(l));
  return *labels_[name];
}

TGroupBox& TFormOP::Group(TWinControl& parent, const char* name, const char* caption, TRect bounds) {
  auto g = std::make_unique<TGroupBox>(*this, name, caption);
  PlaceIn(*g, parent);
  g->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  // The reference is taken before the move, after which g is empty. Groups go into no map because
  // no setting is bound to them; the caller only needs one as a parent.
  TGroupBox& r = *g;
  owned_.push_back(std::move(g));
  return r;
}

void TFormOP::ReadSettings() {
  for (const TOptionBinding& b : OptionBindings()) {
    switch (b.Bind) {
      // The two check kinds differ for stored values other than 0 and 1. A stored 2 ticks a
      // CheckNonZero box but leaves a CheckOnlyOne box clear, and OK then writes 1 and 0 in its
      // place.
      case B::CheckNonZero:
        checks_.at(b.Control)->SetChecked(ReadStoredSetting(b.Key, TSettingsModule::Library) != 0);
        break;
      case B::CheckOnlyOne:
        checks_.at(b.Control)->SetChecked(ReadStoredSetting(b.Key, TSettingsModule::Library) == 1);
        break;
      // The item whose value equals the stored one wins. For BtnZoom, a stored 150 matches index 2
      // of {80, 100, 150, 200}; a stored 120 matches none and opens OtherItem 1, so pressing OK
      // would then write 100.
      case B::Radio: {
        const Integer v = ReadStoredSetting(b.Key, TSettingsModule::Library);
        Integer item = b.OtherItem;
        for (size_t i = 0; i < b.Values.size(); ++i)
          if (b.Values[i] == v) {
            item = static_cast<Integer>(i);
            break;
          }
        radios_.at(b.Control)->SetItemIndex(item);
        break;
      }
      case B::Number: {
        Integer v = ReadStoredSetting(b.Key, TSettingsModule::Library);
        if (b.PositiveOrDefault && v <= 0) v = b.Default;
        edits_.at(b.Control)->SetText(std::to_string(v));
        break;
      }
      case B::Text:
        edits_.at(b.Control)->SetText(ReadSettingText(b.Key));
        break;
    }
  }
  // The colour comes from its own three keys outside the table, and it must be set before
  // ApplyGlyph draws it.
  DialogColor = ReadBackgroundColor();
  ApplyGlyph();
  // Run by hand once both boxes hold their stored state, to set the enabled states that depend on
  // them. The handler ignores its sender, so nullptr is fine.
  CheckBox9Click(nullptr);
}

// Runs after the dialog has closed, so a bad choice cannot send the user back: it is reported and
// replaced in the returned values. The controls themselves are left as they were.
std::vector<std::pair<std::string, std::string>> TFormOP::OkValues() {
  bool anyRandom = false;
  for (const char* name : kRandomChecks) anyRandom = anyRandom || checks_.at(name)->Checked();
  if (!anyRandom) ShowErrorMessage(kNoRandomLayoutText);
  std::vector<std::pair<std::string, std::string>> values;
  for (const TOptionBinding& b : OptionBindings()) {
    Integer v = 0;
    switch (b.Bind) {
      case B::CheckNonZero:
      case B::CheckOnlyOne:
        v = checks_.at(b.Control)->Checked() ? 1 : 0;
        // With no random layout ticked, all eight keys are written as 1. The match is by prefix,
        // so a later key starting with SlideShowRandom would be swept in too; SlideShowType is
        // not.
        if (!anyRandom && std::string_view(b.Key).starts_with("SlideShowRandom")) v = 1;
        break;
      case B::Radio: {
        const Integer item = radios_.at(b.Control)->ItemIndex();
        // An index outside the list, such as -1 for no selection, writes the value of OtherItem.
        // For ZoomBoxScale, item 0 writes -1 and no selection writes Values[4], which is 5.
        v = item >= 0 && item < static_cast<Integer>(b.Values.size())
                ? b.Values[static_cast<size_t>(item)]
                : b.Values[static_cast<size_t>(b.OtherItem)];
        break;
      }
      case B::Number:
        // Empty text does not convert and takes the row's own fallback: 0 for Edit5, 1 for Edit2
        // and Edit4, 7 for Edit6.
        if (!TryStrToInt(edits_.at(b.Control)->Text(), v)) v = b.NotANumber;
        // Only a typed zero brings up the message; an empty field has already become 7 silently.
        // The 7 also appears in the table row and in kZeroTimeText, and the three must agree.
        if (std::string_view(b.Key) == "SlideShowTime" && v == 0) {
          ShowErrorMessage(kZeroTimeText);
          v = 7;
        }
        break;
      case B::Text:
        values.emplace_back(b.Key, edits_.at(b.Control)->Text());
        // Continues the outer loop, because the text has already been added and the line after the
        // switch would add the key a second time as a number.
        continue;
    }
    values.emplace_back(b.Key, std::to_string(v));
  }
  // A TColor can name a system colour, so it is resolved to plain red, green and blue before being
  // split.
  const TColor c = ColorToRGB(DialogColor);
  values.emplace_back("BackGroundColorR", std::to_string(GetRValue(c)));
  values.emplace_back("BackGroundColorG", std::to_string(GetGValue(c)));
  values.emplace_back("BackGroundColorB", std::to_string(GetBValue(c)));
  return values;
}

void TFormOP::ApplyGlyph() {
  // With the button's height of 25 the glyph is 14 pixels square. When no glyph can be made, the
  // button keeps the picture it has.
  if (auto glyph = MakeColorGlyph(BitBtn4.Height(), DialogColor)) BitBtn4.SetGlyph(*glyph);
}

void TFormOP::BitBtn4Click(TObject*) {
  const TColor c = ColorToRGB(DialogColor);
  QColorDialog dialog(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), Widget());
  dialog.setOptions(QColorDialog::DontUseNativeDialog);
  dialog.setObjectName("ColorDialog1");
  // Leaving the colour dialog without accepting keeps DialogColor and the glyph. An accepted
  // colour changes only the form and reaches the settings file if the settings dialog itself ends
  // with OK.
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor chosen = dialog.selectedColor();
  DialogColor = RGB(static_cast<Byte>(chosen.red()), static_cast<Byte>(chosen.green()),
                    static_cast<Byte>(chosen.blue()));
  ApplyGlyph();
}

void TFormOP::BitBtn3Click(TObject*) {
  // The help lies beside the library module, not beside the host program: a library in /opt/app is
  // paired with /opt/app/HelpPX/setting.htm.
  const std::string help =
      IncludeTrailingPathDelimiter(ExtractFileDir(GetLibraryFileName())) + "HelpPX/setting.htm";
  if (!FileExists(help)) {
    ShowErrorMessage(kNoHelpText);
    return;
  }
  // The desktop's opener, started with an argument vector; the dialog stays open.
  if (!QProcess::startDetached("xdg-open", {QString::fromStdString(help)})) ShowErrorMessage(kNoHelpText);
}

// CheckBox10 depends on CheckBox9, and the size field with its label depends on both. Disabling
// does not clear anything: OkValues still reads these controls, so their values survive while the
// feature is off.
void TFormOP::CheckBox9Click(TObject*) {
  const bool use = checks_.at("CheckBox9")->Checked();
  const bool bySize = checks_.at("CheckBox10")->Checked();
  checks_.at("CheckBox10")->SetEnabled(use);
  edits_.at("Edit5")->SetEnabled(use && bySize);
  labels_.at("Label5")->SetEnabled(use && bySize);
}

// Looks only at its own box, relying on CheckBox9Click to keep CheckBox10 disabled while CheckBox9
// is clear.
void TFormOP::CheckBox10Click(TObject*) {
  const bool bySize = checks_.at("CheckBox10")->Checked();
  edits_.at("Edit5")->SetEnabled(bySize);
  labels_.at("Label5")->SetEnabled(bySize);
}

void TFormOP::NameKeyPress(TObject*, char32_t& key) {
  if (!IsRefusedNameChar(key)) return;
  // A key of 0 tells the edit to drop the character.
  key = 0;
  MessageBox(kNameCharText, "エラー", MB_OK | MB_ICONERROR);
}

void TFormOP::DigitKeyPress(TObject*, char32_t& key) {
  // 8 is the backspace character; without it typed digits could not be erased. Other keys are
  // dropped without a message, unlike in NameKeyPress.
  if ((key >= U'0' && key <= U'9') || key == 8) return;
  key = 0;
}

Integer RunOptionDialog() {
  BeginDialogExport();
  Library().FormReady = false;
  TFormOP form;
  form.ReadSettings();
  // Any result but mrOk returns before OkValues, so cancelling shows none of its messages and
  // writes nothing.
  if (RunDialog(form) != mrOk) return 1;
  const auto values = form.OkValues();
  WriteIniValues(zk::kSection, values);
  return 0;
}

Integer OptionExport(const std::string&) { return RunOptionDialog(); }
