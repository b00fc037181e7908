#pragma once
// Controls placed on a form's client area with the class library's geometry (Left/Top/Width/Height in
// client coordinates) and its own Visible flag (the control's, not whether its form shows).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/Canvas.h"

class QScrollBar;
class QLabel;
class QToolButton;
class TForm;
class TBitmap;

// Mouse handlers of controls, in the control's own coordinates. Buttons: 0 left, 1 right, 2 middle (the
// form's TMouseButton); shift: the form's TShiftState bits.
using TControlMouseEvent =
    std::function<void(TObject* sender, int button, Integer shift, Integer x, Integer y)>;
using TControlMoveEvent = std::function<void(TObject* sender, Integer shift, Integer x, Integer y)>;

class TControl : public TObject {
 public:
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  std::string Name;
  QWidget* Widget() const { return widget_; }

  Integer Left() const;
  Integer Top() const;
  Integer Width() const;
  Integer Height() const;
  void SetBounds(Integer left, Integer top, Integer width, Integer height);
  void SetLeft(Integer v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(Integer v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(Integer v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(Integer v) { SetBounds(Left(), Top(), Width(), v); }

  bool Visible() const;
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool e);
  // Above the other controls and the form's own painting.
  void BringToFront();

 protected:
  // Takes the widget and makes it a child of the form's client area.
  TControl(TForm& owner, std::string name, QWidget* widget);
  QPointer<QWidget> widget_;
};

enum TScrollBarKind { sbHorizontal, sbVertical };

// Position runs from Min to Max; changing it (also when a smaller Max pulls it back) fires OnChange.
class TScrollBar : public TControl {
 public:
  TScrollBar(TForm& owner, std::string name, TScrollBarKind kind);
  TScrollBarKind Kind() const { return kind_; }
  Integer Min() const;
  Integer Max() const;
  Integer Position() const;
  void SetMin(Integer v);
  void SetMax(Integer v);
  void SetPosition(Integer v);
  Integer SmallChange() const;
  Integer LargeChange() const;
  void SetSmallChange(Integer v);
  void SetLargeChange(Integer v);
  TNotifyEvent OnChange;

 private:
  QScrollBar* Bar() const;
  TScrollBarKind kind_;
};

// A plain panel filled with its colour; an optional caption is drawn centred in it.
class TPanel : public TControl {
 public:
  TPanel(TForm& owner, std::string name);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  std::string Caption() const;
  void SetCaption(const std::string& text);
  Integer FontSize() const;
  void SetFontSize(Integer points);

 private:
  TColor color_ = clBtnFace;
};

// A button with a caption (CR LF breaks the line), a hint, an optional glyph and its own font size and
// weight. Clicks run OnClick only while enabled; mouse moves inside it and presses reach their events
// with client coordinates of the button.
class TSpeedButton : public TControl {
 public:
  TSpeedButton(TForm& owner, std::string name);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  std::string Hint() const;
  void SetHint(const std::string& text);
  // A copy of the glyph's pixels is shown; nullptr or an empty bitmap removes it.
  void SetGlyph(const TBitmap* glyph);
  bool HasGlyph() const { return hasGlyph_; }
  Integer FontSize() const;
  void SetFontSize(Integer points);
  bool Bold() const;
  void SetBold(bool bold);
  bool Flat() const;
  void SetFlat(bool flat);
  void Click();
  TNotifyEvent OnClick;
  // button as in TControlMouseEvent
  std::function<void(TObject*, int button, Integer x, Integer y)> OnMouseDown;
  std::function<void(TObject*, Integer x, Integer y)> OnMouseMove;

 private:
  QToolButton* Button() const;
  std::string caption_;
  bool hasGlyph_ = false;
};

// A status bar with one simple text, kept at the bottom of the client area over its whole width while
// it is visible (as a bottom-aligned control).
class TStatusBar : public TControl {
 public:
  TStatusBar(TForm& owner, std::string name);
  std::string SimpleText() const;
  void SetSimpleText(const std::string& text);
  // Places the bar at the bottom of the client area again.
  void Realign();
  // A colour swatch painted on the bar at r (bar coordinates); the next text removes it.
  void ShowSwatch(const TRect& r, TColor color);
  bool SwatchShown() const;

 private:
  QLabel* Label() const;
  QPointer<QWidget> swatch_;
};

// A control that gets the mouse through its form's hit test, as the class library's graphic controls do.
class TMouseControl : public TControl {
 public:
  TControlMouseEvent OnMouseDown, OnMouseUp;
  TControlMoveEvent OnMouseMove;
  // The second press of a left double click, before its OnMouseDown.
  TNotifyEvent OnDblClick;
  Integer Tag = 0;

 protected:
  TMouseControl(TForm& owner, std::string name, QWidget* widget);
};

// A rectangle shape drawn with its pen and brush: it starts as a white square with a black outline, or
// as a clear frame whose outline inverts what lies below it (a white pen in XOR mode). The pen's mode
// combines outline and fill with what lies below (pmXor, pmNotXor and pmNot invert, any other copies);
// a clear pen or brush leaves that part out.
enum TShapeKind { skWhiteSquare, skInvertFrame };
class TShape : public TMouseControl {
 public:
  TShape(TForm& owner, std::string name, TShapeKind kind);
  TShapeKind Kind() const { return kind_; }
  const TPen& Pen() const { return pen_; }
  const TBrush& Brush() const { return brush_; }
  void SetPen(const TPen& pen);
  void SetBrush(const TBrush& brush);

 private:
  TShapeKind kind_;
  TPen pen_;
  TBrush brush_;
};

// Shows a copy of a bitmap at its top-left.
class TImage : public TMouseControl {
 public:
  TImage(TForm& owner, std::string name);
  // The picture shown; draw into it, then call PictureChanged.
  TBitmap& Picture();
  const TBitmap& Picture() const;
  void PictureChanged();
  ~TImage() override;

 private:
  std::unique_ptr<TBitmap> picture_;
};
