#pragma once
// The ids of the menu items and of the window's own controls. Code names an item or a control only
// through these constants (mi::N49, ctl::PanelSystem), so a misspelt id fails to build; the value is the
// name the item or control carries at run time. The menu table builds its items from the same constants.

#include <ostream>
#include <string_view>

struct mi;
struct ctl;

// An id that only its holder (mi or ctl) can make. An empty menu id is a separator or "no item".
template <typename Holder>
class TNamedId {
 public:
  constexpr TNamedId() = default;
  constexpr std::string_view Name() const { return name_; }
  constexpr explicit operator bool() const { return !name_.empty(); }
  friend constexpr bool operator==(TNamedId a, TNamedId b) { return a.name_ == b.name_; }
  // A run-time name (a sender's, a toolkit item's) against the id.
  constexpr bool operator==(std::string_view name) const { return name_ == name; }
  friend std::ostream& operator<<(std::ostream& out, TNamedId id) { return out << id.Name(); }

 private:
  friend Holder;
  constexpr explicit TNamedId(std::string_view name) : name_(name) {}
  std::string_view name_;
};
using TMenuId = TNamedId<mi>;
using TControlId = TNamedId<ctl>;

// Menu items, with their captions, menu by menu.
struct mi {
  // MainMenu1: the main menu
  static constexpr TMenuId CgFile1{"CgFile1"};  // ファイル(&F)
  static constexpr TMenuId Open1{"Open1"};      // 開く(&O)
  static constexpr TMenuId Reload1{"Reload1"};  // 再読込み(&R)
  static constexpr TMenuId F1{"F1"};            // 前の画像(&<)
  static constexpr TMenuId F2{"F2"};            // 次の画像(&>)
  static constexpr TMenuId N55{"N55"};          // 前の画像を新しく開く(&Y)
  static constexpr TMenuId N56{"N56"};          // 次の画像を新しく開く(&Z)
  static constexpr TMenuId N19{"N19"};          // 画像選択(&/)
  static constexpr TMenuId N20{"N20"};          // 画像ファイルリスト(&F)
  static constexpr TMenuId C1{"C1"};            // 複製して開く(&C)
  static constexpr TMenuId N40{"N40"};          // 新しく開く(&N)
  static constexpr TMenuId N5{"N5"};            // プログラムから開く(&H)
  static constexpr TMenuId N37{"N37"};          // プロパティ
  static constexpr TMenuId Save1{"Save1"};      // 上書き保存
  static constexpr TMenuId SaveAs1{"SaveAs1"};  // 名前をつけて保存(&S)
  static constexpr TMenuId N36{"N36"};          // クリップボード文字を足して保存(&T)
  static constexpr TMenuId I2{"I2"};            // 表示イメージで保存(&I)
  static constexpr TMenuId N22{"N22"};          // スクリーンショットを保存(&W)
  static constexpr TMenuId Print1{"Print1"};    // 印刷(&P)
  static constexpr TMenuId N15{"N15"};          // 全画像を表示(&D)
  static constexpr TMenuId N18{"N18"};          // 全画像を最小化(&I)
  static constexpr TMenuId M3{"M3"};            // 次のディスプレイに移動(&M)
  static constexpr TMenuId N21{"N21"};          // 全画像をディスプレイ移動(&A)
  static constexpr TMenuId N63{"N63"};          // 全画像を左右反転(&L)
  static constexpr TMenuId N64{"N64"};          // 全画像を上書き保存(&U)
  static constexpr TMenuId N67{"N67"};          // 全画像を整理(&V)
  static constexpr TMenuId N510{"N510"};        // 縦５枚ずつ整理(&5)
  static constexpr TMenuId N254{"N254"};        // 縦４枚ずつ整理(&4)
  static constexpr TMenuId N334{"N334"};        // 縦３枚ずつ整理(&3)
  static constexpr TMenuId N504{"N504"};        // 縦２枚ずつ整理(&2)
  static constexpr TMenuId N65{"N65"};          // 今の拡大率で全画像を整理(&V)
  static constexpr TMenuId N54{"N54"};          // 全画像を閉じる(&X)
  static constexpr TMenuId Close1{"Close1"};    // 終了(&Q)
  static constexpr TMenuId Edit1{"Edit1"};      // 編集(&E)
  static constexpr TMenuId Undo1{"Undo1"};      // 元に戻す(&U)
  static constexpr TMenuId Copy1{"Copy1"};      // 画像をコピー(&C)
  static constexpr TMenuId I1{"I1"};            // 表示イメージでコピー(&I)
  static constexpr TMenuId N39{"N39"};          // スクリーンショットをコピー(&A)
  static constexpr TMenuId F4{"F4"};            // ファイルをコピー(&F)
  static constexpr TMenuId N43{"N43"};          // ファイル名をコピー(&R)
  static constexpr TMenuId N62{"N62"};          // 全画像のファイルをコピー(&M)
  static constexpr TMenuId Paste1{"Paste1"};    // 画像を貼り付け(&V)
  static constexpr TMenuId N17{"N17"};          // ファイルを貼り付け(&P)
  static constexpr TMenuId N38{"N38"};          // クリップボード自動読込(&A)
  static constexpr TMenuId S4{"S4"};            // 選択範囲を保存(&S)
  static constexpr TMenuId F3{"F3"};            // 選択範囲を塗りつぶし(&B)
  static constexpr TMenuId D1{"D1"};            // ファイルを削除(&D)
  static constexpr TMenuId T1{"T1"};            // ツール(&T)
  static constexpr TMenuId M4{"M4"};            // ウィンドウモード切替(&M)
  static constexpr TMenuId Z1{"Z1"};            // 拡大率(&Z)
  static constexpr TMenuId N41{"N41"};          // 4%
  static constexpr TMenuId N81{"N81"};          // 8%
  static constexpr TMenuId N161{"N161"};        // 16%
  static constexpr TMenuId N251{"N251"};        // 25%
  static constexpr TMenuId N331{"N331"};        // 33%
  static constexpr TMenuId N501{"N501"};        // 50%
  static constexpr TMenuId N751{"N751"};        // 75%
  static constexpr TMenuId N1001{"N1001"};      // 100%
  static constexpr TMenuId N1501{"N1501"};      // 150%
  static constexpr TMenuId N2001{"N2001"};      // 200%
  static constexpr TMenuId N4001{"N4001"};      // 400%
  static constexpr TMenuId N8001{"N8001"};      // 800%
  static constexpr TMenuId N18001{"N18001"};    // 100%
  static constexpr TMenuId N23{"N23"};          // 拡大時スムージング(&E)
  static constexpr TMenuId Zoom1{"Zoom1"};      // 拡大窓(&@)
  static constexpr TMenuId RGBC1{"RGBC1"};      // RGB値表示(&G)
  static constexpr TMenuId Locate1{"Locate1"};  // 座標表示(&L)
  static constexpr TMenuId Range1{"Range1"};    // 範囲選択(&R)
  static constexpr TMenuId Range2{"Range2"};    // 範囲選択(&R)
  static constexpr TMenuId R1{"R1"};            // 回転・反転(&T)
  static constexpr TMenuId H1{"H1"};            // 左右反転(&H)
  static constexpr TMenuId V2{"V2"};            // 上下反転(&V)
  static constexpr TMenuId N9092{"N9092"};      // 90度回転(&9)
  static constexpr TMenuId N27021{"N27021"};    // 270度回転(&2)
  static constexpr TMenuId DLL1{"DLL1"};        // 色調補正(&C)
  static constexpr TMenuId N7{"N7"};            // 明るさ・コントラスト(&C)
  static constexpr TMenuId B3{"B3"};            // カラーバランス(&B)
  static constexpr TMenuId H3{"H3"};            // 色相・彩度(&H)
  static constexpr TMenuId M2{"M2"};            // ガンマ補正(&M)
  static constexpr TMenuId O2{"O2"};            // ラスタオペレーション(&O)
  static constexpr TMenuId G2{"G2"};            // グレースケール(&Y)
  static constexpr TMenuId I3{"I3"};            // 色反転(&I)
  static constexpr TMenuId B1{"B1"};            // 黒をグレーに変換(&K)
  static constexpr TMenuId DLL2{"DLL2"};        // グリッド表示(&G)
  static constexpr TMenuId GIF1{"GIF1"};        // GIFアニメ開始(&A)
  static constexpr TMenuId GIF2{"GIF2"};        // GIFアニメを分解して保存(&D)
  static constexpr TMenuId I5{"I5"};            // アイコンの詳細(&I)
  static constexpr TMenuId StableDiffusion1{"StableDiffusion1"};  // StableDiffusionPNGプロンプト表示(&P)
  static constexpr TMenuId S1{"S1"};                              // スライドショー(&S)
  static constexpr TMenuId N49{"N49"};        // 表示形式を指定してスライドショー(&L)
  static constexpr TMenuId N50{"N50"};        // ランダム
  static constexpr TMenuId N1x12{"N1x12"};    // 1x1
  static constexpr TMenuId N2x12{"N2x12"};    // 2x1
  static constexpr TMenuId N3x12{"N3x12"};    // 3x1
  static constexpr TMenuId N2x22{"N2x22"};    // 2x2
  static constexpr TMenuId N3x22{"N3x22"};    // 3x2
  static constexpr TMenuId N4x22{"N4x22"};    // 4x2
  static constexpr TMenuId N3x32{"N3x32"};    // 3x3
  static constexpr TMenuId N3x42{"N3x42"};    // 3x4
  static constexpr TMenuId W3{"W3"};          // 壁紙に設定(&W)
  static constexpr TMenuId C4{"C4"};          // 中央に表示(&C)
  static constexpr TMenuId Tile2{"Tile2"};    // 並べて表示(&W)
  static constexpr TMenuId Z4{"Z4"};          // 拡大(&Z)
  static constexpr TMenuId N59{"N59"};        // 壁紙解除(&N)
  static constexpr TMenuId N51{"N51"};        // マウスホイール回転をロック(&H)
  static constexpr TMenuId Op1{"Op1"};        // 設定(&O)
  static constexpr TMenuId Help1{"Help1"};    // ヘルプ(&H)
  static constexpr TMenuId H2{"H2"};          // ヘルプ表示(&H)
  static constexpr TMenuId About1{"About1"};  // バージョン情報(&A)
  // MainMenu2: the zoom submenu of the viewer popup
  static constexpr TMenuId MM2_Zoom{"MM2_Zoom"};      // 拡大率(&Z)
  static constexpr TMenuId MM2_N41{"MM2_N41"};        // 4%
  static constexpr TMenuId MM2_N81{"MM2_N81"};        // 8%
  static constexpr TMenuId MM2_N161{"MM2_N161"};      // 16%
  static constexpr TMenuId MM2_N251{"MM2_N251"};      // 25%
  static constexpr TMenuId MM2_N331{"MM2_N331"};      // 33%
  static constexpr TMenuId MM2_N501{"MM2_N501"};      // 50%
  static constexpr TMenuId MM2_N751{"MM2_N751"};      // 75%
  static constexpr TMenuId MM2_N1001{"MM2_N1001"};    // 100%
  static constexpr TMenuId MM2_N1501{"MM2_N1501"};    // 150%
  static constexpr TMenuId MM2_N2001{"MM2_N2001"};    // 200%
  static constexpr TMenuId MM2_N4001{"MM2_N4001"};    // 400%
  static constexpr TMenuId MM2_N8001{"MM2_N8001"};    // 800%
  static constexpr TMenuId MM2_N18001{"MM2_N18001"};  // 100%
  // PopupMenu2: the range popup
  static constexpr TMenuId N44{"N44"};  // 新しく開く(&N)
  static constexpr TMenuId N45{"N45"};  // 画像をコピー(&C)
  static constexpr TMenuId S3{"S3"};    // 選択範囲を保存(&S)
  static constexpr TMenuId N10{"N10"};  // 選択範囲を塗りつぶし(&B)
  static constexpr TMenuId N46{"N46"};  // 選択範囲を印刷(&P)
  static constexpr TMenuId R3{"R3"};    // 範囲選択を終了(&R)
  // PopupMenu3: the slideshow popup
  static constexpr TMenuId N25{"N25"};      // (the slideshow's folder and position, set when the menu opens)
  static constexpr TMenuId N26{"N26"};      // 一時停止(&P)
  static constexpr TMenuId N27{"N27"};      // 表示形式設定(&M)
  static constexpr TMenuId N28{"N28"};      // ランダム
  static constexpr TMenuId N1x11{"N1x11"};  // 1x1
  static constexpr TMenuId N2x11{"N2x11"};  // 2x1
  static constexpr TMenuId N3x11{"N3x11"};  // 3x1
  static constexpr TMenuId N2x21{"N2x21"};  // 2x2
  static constexpr TMenuId N3x21{"N3x21"};  // 3x2
  static constexpr TMenuId N4x21{"N4x21"};  // 4x2
  static constexpr TMenuId N3x31{"N3x31"};  // 3x3
  static constexpr TMenuId N3x41{"N3x41"};  // 3x4
  static constexpr TMenuId N35{"N35"};      // 現在の画面を保存(&S)
  static constexpr TMenuId C2{"C2"};        // 現在の画面をコピー(&C)
  static constexpr TMenuId M1{"M1"};        // 次のディスプレイに移動(&M)
  static constexpr TMenuId H4{"H4"};        // マウスホイール回転をロック(&H)
  static constexpr TMenuId Z3{"Z3"};        // 拡大率(&Z)
  static constexpr TMenuId N411{"N411"};    // 4%
  static constexpr TMenuId Z3_N81{"Z3_N81"};    // 8%
  static constexpr TMenuId Z3_N161{"Z3_N161"};  // 16%
  static constexpr TMenuId Z3_N251{"Z3_N251"};  // 25%
  static constexpr TMenuId Z3_N331{"Z3_N331"};  // 33%
  static constexpr TMenuId Z3_N501{"Z3_N501"};  // 50%
  static constexpr TMenuId Z3_N751{"Z3_N751"};  // 75%
  static constexpr TMenuId N1004{"N1004"};      // 100%
  static constexpr TMenuId N1005{"N1005"};      // 100%
  static constexpr TMenuId N53{"N53"};          // 最大化(&M)
  static constexpr TMenuId xx1{"xx1"};          // 表示時間設定(&T)
  static constexpr TMenuId N48{"N48"};          // 常に停止
  static constexpr TMenuId N42{"N42"};          // 4秒
  static constexpr TMenuId N71{"N71"};          // 7秒
  static constexpr TMenuId N101{"N101"};        // 10秒
  static constexpr TMenuId N151{"N151"};        // 15秒
  static constexpr TMenuId N201{"N201"};        // 20秒
  static constexpr TMenuId N110{"N110"};        // 1秒短くする(&<)
  static constexpr TMenuId N111{"N111"};        // 1秒長くする(&>)
  static constexpr TMenuId N31{"N31"};          // 使用画像一覧(&/)
  static constexpr TMenuId N32{"N32"};          // スライドショーログ(&F)
  static constexpr TMenuId N34{"N34"};          // スライドショー終了(&X)
  // PopupMenu4: mirror all, flip, rotate
  static constexpr TMenuId L1{"L1"};          // 全画像を左右反転(&L)
  static constexpr TMenuId V1{"V1"};          // 上下反転(&V)
  static constexpr TMenuId N9091{"N9091"};    // 90度回転(&9)
  static constexpr TMenuId N27022{"N27022"};  // 270度回転(&2)
  // PopupMenu5: overwrite all
  static constexpr TMenuId U1{"U1"};  // 全画像を上書き保存(&U)
  // PopupMenu6: copy commands
  static constexpr TMenuId C3{"C3"};  // 画像をコピー(&C)
  static constexpr TMenuId I4{"I4"};  // 表示イメージでコピー(&I)
  static constexpr TMenuId A2{"A2"};  // スクリーンショットをコピー(&A)
  static constexpr TMenuId R2{"R2"};  // ファイル名をコピー(&R)
  static constexpr TMenuId M5{"M5"};  // 全画像のファイルをコピー(&M)
  // PopupMenu7: the other list window
  static constexpr TMenuId F5{"F5"};  // 画像ファイルリスト(&F)
  // PopupMenu8: arrange, show, minimise and move all windows
  static constexpr TMenuId N68{"N68"};  // 縦５枚ずつ整理(&5)
  static constexpr TMenuId N69{"N69"};  // 縦４枚ずつ整理(&4)
  static constexpr TMenuId N70{"N70"};  // 縦３枚ずつ整理(&3)
  static constexpr TMenuId N72{"N72"};  // 縦２枚ずつ整理(&2)
  static constexpr TMenuId V3{"V3"};    // 今の拡大率で全画像を整理(&V)
  static constexpr TMenuId D2{"D2"};    // 全画像を表示(&D)
  static constexpr TMenuId I7{"I7"};    // 全画像を最小化(&I)
  static constexpr TMenuId A1{"A1"};    // 全画像をディスプレイ移動(&A)
  // PopupMenu9: save with clipboard text, display image, screenshot
  static constexpr TMenuId T2{"T2"};  // クリップボード文字を足して保存(&T)
  static constexpr TMenuId I6{"I6"};  // 表示イメージで保存(&I)
  static constexpr TMenuId W1{"W1"};  // スクリーンショットを保存(&W)
};

// The window's controls.
struct ctl {
  // The view's controls
  static constexpr TControlId ScrollBar1{"ScrollBar1"};  // horizontal scroll bar
  static constexpr TControlId ScrollBar2{"ScrollBar2"};  // vertical scroll bar
  static constexpr TControlId Panel1{"Panel1"};          // the panel under the view
  static constexpr TControlId StatusBar1{"StatusBar1"};  // status bar
  static constexpr TControlId ShapeR{"ShapeR"};          // the range frame
  static constexpr TControlId PanelZoom{"PanelZoom"};    // the magnifier
  static constexpr TControlId Image1{"Image1"};          // the GIF animation surface
  // Own title-bar buttons of image-only mode
  static constexpr TControlId PanelSystem{"PanelSystem"};  // their panel
  static constexpr TControlId SpdBtnMini{"SpdBtnMini"};    // 最小化
  static constexpr TControlId SpdBtnMax{"SpdBtnMax"};      // 最大化
  static constexpr TControlId SpdBtnClose{"SpdBtnClose"};  // 閉じる
  // The title and welcome screens
  static constexpr TControlId TitlePanel1{"TitlePanel1"};    // panel of ファイルを開く
  static constexpr TControlId TitlePanel2{"TitlePanel2"};    // panel of 画像を貼り付け
  static constexpr TControlId TitlePanel3{"TitlePanel3"};    // panel of ヘルプ
  static constexpr TControlId TitleSpdBtn1{"TitleSpdBtn1"};  // ファイルを開く
  static constexpr TControlId TitleSpdBtn2{"TitleSpdBtn2"};  // 画像を貼り付け
  static constexpr TControlId TitleSpdBtn3{"TitleSpdBtn3"};  // ヘルプ
  static constexpr TControlId CheckBox1{"CheckBox1"};        // the welcome screen's check box
  // The centred notice
  static constexpr TControlId PanelSlideShowStop{"PanelSlideShowStop"};  // the notice panel
  // The compact button set
  static constexpr TControlId PanelBaseChange{"PanelBaseChange"};  // its panel
  static constexpr TControlId SpdBtnReturn{"SpdBtnReturn"};        // ＜
  static constexpr TControlId SpdBtnNext{"SpdBtnNext"};            // ＞
  static constexpr TControlId SpdBtnNewReturn{"SpdBtnNewReturn"};  // ≦
  static constexpr TControlId SpdBtnNewNext{"SpdBtnNewNext"};      // ≧ 次の画像を新しく開く
  static constexpr TControlId SpdBtnErase{"SpdBtnErase"};          // delete, or ― to end the range
  // The large button set: the column (B1 left, B3 right) and the save pair
  static constexpr TControlId PanelBase1{"PanelBase1"};  // the column's panel
  static constexpr TControlId B1SpdBtn1{"B1SpdBtn1"};    // left column, button 1
  static constexpr TControlId B1SpdBtn2{"B1SpdBtn2"};    // left column, button 2
  static constexpr TControlId B1SpdBtn3{"B1SpdBtn3"};    // left column, button 3
  static constexpr TControlId B1SpdBtn4{"B1SpdBtn4"};    // left column, button 4
  static constexpr TControlId B1SpdBtn5{"B1SpdBtn5"};    // left column, button 5
  static constexpr TControlId B1SpdBtn6{"B1SpdBtn6"};    // left column, button 6
  static constexpr TControlId B3SpdBtn1{"B3SpdBtn1"};    // right column, button 1
  static constexpr TControlId B3SpdBtn2{"B3SpdBtn2"};    // right column, button 2
  static constexpr TControlId B3SpdBtn3{"B3SpdBtn3"};    // right column, button 3
  static constexpr TControlId B3SpdBtn4{"B3SpdBtn4"};    // right column, button 4
  static constexpr TControlId B3SpdBtn5{"B3SpdBtn5"};    // right column, button 5
  static constexpr TControlId PanelBase2{"PanelBase2"};  // the save pair's panel
  static constexpr TControlId Base21{"Base21"};          // 上書 (上書き保存)
  static constexpr TControlId Base22{"Base22"};          // 保存
  // The range buttons
  static constexpr TControlId PanelRangeExit{"PanelRangeExit"};    // their panel
  static constexpr TControlId SpdBtnRangeNew{"SpdBtnRangeNew"};    // N
  static constexpr TControlId SpdBtnRangeCopy{"SpdBtnRangeCopy"};  // C
  static constexpr TControlId SpdBtnRangeExit{"SpdBtnRangeExit"};  // ―
  // The large column by index (0 unused).
  static constexpr TControlId B1SpdBtn[7] = {TControlId(""), B1SpdBtn1, B1SpdBtn2, B1SpdBtn3,
                                             B1SpdBtn4,      B1SpdBtn5, B1SpdBtn6};
  static constexpr TControlId B3SpdBtn[6] = {TControlId(""), B3SpdBtn1, B3SpdBtn2,
                                             B3SpdBtn3,      B3SpdBtn4, B3SpdBtn5};
};
