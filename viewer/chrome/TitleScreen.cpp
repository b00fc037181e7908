// The screens shown while no image is loaded: the compact title screen and the welcome screen.
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/shell/ColorScheme.h"
#include "platform/ui/Clipboard.h"
#include "viewer/form/Unit1.h"

namespace {
// The panel carries the position and the button fills it, so the button's own coordinates start at
// 0.
void PlaceTitleButton(TPanel& panel, TSpeedButton& button, Integer left, Integer top, Integer width,
                      Integer height) {
  panel.SetBounds(left, top, width, height);
  button.SetBounds(0, 0, width, height);
}

void Text(TCanvas& c, Integer x, Integer y, const std::string& text) { c.TextOut(x, y, text); }

// The height is negated, which in the Windows font convention asks for the character height and
// not the cell height. The style is replaced as a whole, so a call without bold also ends an
// earlier bold.
void SetFont(TCanvas& c, Integer height, bool bold) {
  c.Font().Height = -height;
  c.Font().Style = bold ? fsBold : 0;
}
}  // namespace

// PasteGlyphSet remembers which glyph the button has, so the glyph is drawn and set only when the
// clipboard changes between having a bitmap and having none. This matters because the timer comes
// through here on each tick without an image.
void TForm1::UpdatePasteGlyph() {
  TSpeedButton& paste = *controls_->TitleSpdBtn2;
  const bool has = Clipboard().HasFormat(CF_BITMAP);
  if (has && !Chrome().PasteGlyphSet) {
    TBitmap glyph;
    MakeClipboardGlyph(glyph, true);
    paste.SetGlyph(&glyph);
    paste.SetEnabled(true);
    Chrome().PasteGlyphSet = true;
  } else if (!has && Chrome().PasteGlyphSet) {
    TBitmap glyph;
    MakeClipboardGlyph(glyph, false);
    paste.SetGlyph(&glyph);
    paste.SetEnabled(false);
    Chrome().PasteGlyphSet = false;
  }
}

// Paints the background and the title into the work bitmap, while the buttons are real controls
// placed over it. The positions assume the 300 by 160 size set here.
void TForm1::DrawTitleScreen() {
  TViewerControls& c = *controls_;
  TBitmap& b = *Document().WorkBitmap;
  b.SetPixelFormat(pf24bit);
  b.SetSize(300, 160);
  TCanvas& canvas = b.Canvas();
  canvas.Brush().Style = bsSolid;
  canvas.Brush().Color = IsDarkThemeSelected() ? RGB(64, 64, 64) : clWhite;
  canvas.FillRect({0, 0, 300, 160});
  canvas.Font().Color = RGB(144, 144, 144);
  SetFont(canvas, 15, false);
  // A clear brush keeps the text from painting a box behind itself; it goes back to solid
  // afterwards.
  canvas.Brush().Style = bsClear;
  Text(canvas, 300 - 115, 160 - 22, zk::kTitle);
  canvas.Brush().Style = bsSolid;
  PlaceTitleButton(*c.TitlePanel1, *c.TitleSpdBtn1, 20, 37, 160, 38);
  UpdatePasteGlyph();
  PlaceTitleButton(*c.TitlePanel2, *c.TitleSpdBtn2, 20, 88, 160, 38);
  // Placed from the second panel: 20 + 160 + 13 gives 193, and a width of 87 ends at 280, which
  // leaves the same 20 px margin as on the left.
  PlaceTitleButton(*c.TitlePanel3, *c.TitleSpdBtn3, c.TitlePanel2->Left() + c.TitlePanel2->Width() + 13, 88,
                   87, 38);
  c.TitleSpdBtn3->SetCaption("ヘルプ");
  LayoutSystemButtons();
}

// Sets WelcomeShown, so from then on the timer redraws this screen and not the compact one. The
// texts and the controls share fixed coordinates, so moving a button means moving the text beside
// it too.
void TForm1::DrawWelcomeScreen() {
  TViewerControls& c = *controls_;
  Chrome().WelcomeShown = true;
  TBitmap& b = *Document().WorkBitmap;
  b.SetPixelFormat(pf24bit);
  DrawWelcomeBoard(b);
  TCanvas& canvas = b.Canvas();
  canvas.Font().Color = clWhite;
  canvas.Brush().Style = bsClear;
  SetFont(canvas, 18, true);
  Text(canvas, 20, 17, "Zelkor Panomorphへようこそ ");
  SetFont(canvas, 13, false);
  canvas.Pen().Color = RGB(200, 200, 200);
  canvas.Pen().Width = 1;
  // Each point is the left end of a separator; all three lines run to x 480.
  for (TPoint p : {TPoint{20, 40}, TPoint{20, 120}, TPoint{25, 257}}) {
    canvas.MoveTo(p.X, p.Y);
    canvas.LineTo(480, p.Y);
  }
  PlaceTitleButton(*c.TitlePanel1, *c.TitleSpdBtn1, 20, 50, 140, 26);
  Text(canvas, 180, 57, "またはファイルをドラッグ＆ドロップ ");
  UpdatePasteGlyph();
  PlaceTitleButton(*c.TitlePanel2, *c.TitleSpdBtn2, 20, 85, 140, 26);
  Text(canvas, 180, 84, "クリップボードの画像を開く");
  // Asked afresh on each drawing, so the text changes along with the button above.
  if (Clipboard().HasFormat(CF_BITMAP))
    Text(canvas, 186, 99, "→　貼り付け出来ます");
  else
    Text(canvas, 180, 99, "（クリップボードに画像がありません）");
  SetFont(canvas, 13, true);
  Text(canvas, 20, 130, "基本操作");
  SetFont(canvas, 13, false);
  Text(canvas, 30, 150, "ダブルクリック");
  Text(canvas, 121, 150, "→　表示切替");
  Text(canvas, 30, 165, "マウスホイール  →　拡大 / 縮小");
  Text(canvas, 30, 180, "右クリック");
  Text(canvas, 121, 180, "→　メニュー");
  Text(canvas, 20, 206, "Stable Diffusionのプロンプト表示に対応");
  PlaceTitleButton(*c.TitlePanel3, *c.TitleSpdBtn3, 20, 223, 140, 26);
  // The same button carries a shorter caption on the compact screen, so each screen sets its own.
  c.TitleSpdBtn3->SetCaption("詳しい操作を見る");
  c.CheckBox1->SetBounds(20, 267, 12, 12);
  c.CheckBox1->Show();
  Text(canvas, 45, 267, "次回からこの画面を表示しない");
  canvas.Brush().Style = bsSolid;
  RedrawImage();
}

void TForm1::TitleSpdBtn1Click(TObject*) { Item(mi::Open1)->Click(); }

void TForm1::TitleSpdBtn2Click(TObject*) {
  // Asked again at the click, since the clipboard may have changed after the last tick enabled the
  // button.
  if (Clipboard().HasFormat(CF_BITMAP)) PasteFromClipboard();
}

void TForm1::TitleSpdBtn3Click(TObject*) { Item(mi::H2)->Click(); }

void TForm1::CheckBox1Click(TObject*) {
  // The box says not to show the screen again, so the stored value is the reverse of the check
  // mark.
  WriteIniInteger(zk::kSection, "DisplayManual", controls_->CheckBox1->Checked() ? 0 : 1);
}
