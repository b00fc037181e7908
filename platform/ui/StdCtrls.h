#pragma once
// The standard controls of the dialogs: labels, buttons, check boxes, radio groups, edits, group boxes,
// page controls with their sheets, and memos. They keep the class library's behaviour where the
// dialogs rely on it: a check box's OnClick fires whenever Checked changes, a radio group always names
// its selection by index, an edit sees every typed character in OnKeyPress before it is inserted (a
// handler that sets it to 0 discards it; other changes are ignored), and a character filter refuses pasted
// text as a whole.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TBitmap;

// A control that holds others. Controls placed into it (PlaceIn) take its client coordinates.
class TWinControl : public TControl {
 public:
  // The widget that children are parented to (the page of a sheet, the inside of a group box).
  virtual QWidget* Container() const { return widget_; }

 protected:
  using TControl::TControl;
};

// Moves a control from the form's client area into a container; its bounds are the container's.
void PlaceIn(TControl& control, TWinControl& container);
void PlaceIn(TControl& control, QWidget* container);

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string name, const std::string& caption = {});
  std::string Caption() const;
  void SetCaption(const std::string& c);
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string name, const std::string& caption = {});
  std::string Caption() const;
  void SetCaption(const std::string& c);
  // The picture beside the caption, drawn at its own size.
  void SetGlyph(const TBitmap& glyph);
  // The button that Enter presses.
  void SetDefault(bool d);
  // Presses the button as a click of the user would (OnClick runs while it is enabled).
  void Click();
  TNotifyEvent OnClick;
  // Any mouse button going down or up over the button (the press keeps the pointer, so the release
  // arrives wherever it happens).
  TNotifyEvent OnMouseDown, OnMouseUp;

 private:
  QPushButton* Button() const;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TForm& owner, std::string name, const std::string& caption = {});
  bool Checked() const;
  void SetChecked(bool c);
  std::string Caption() const;
  TNotifyEvent OnClick;

 private:
  QAbstractButton* Box() const;
};

class TGroupBox : public TWinControl {
 public:
  TGroupBox(TForm& owner, std::string name, const std::string& caption = {});
  std::string Caption() const;
};

// A group box of radio buttons, one per item, laid out in Columns columns. ItemIndex -1 = none.
class TRadioGroup : public TWinControl {
 public:
  TRadioGroup(TForm& owner, std::string name, const std::string& caption,
              const std::vector<std::string>& items, Integer columns = 1);
  std::string Caption() const;
  const std::vector<std::string>& Items() const { return items_; }
  Integer ItemIndex() const;
  void SetItemIndex(Integer i);
  TNotifyEvent OnClick;

 private:
  std::vector<std::string> items_;
  QButtonGroup* group_ = nullptr;
};

// One line of text.
class TEdit : public TControl {
 public:
  using TKeyPressEvent = std::function<void(TObject* sender, char32_t& key)>;
  using TCharFilter = std::function<bool(char32_t)>;

  TEdit(TForm& owner, std::string name, const std::string& text = {});
  std::string Text() const;
  void SetText(const std::string& t);
  // 0 = no limit (characters).
  void SetMaxLength(Integer n);
  // Characters that may be in the text at all: text whose characters do not all pass (pasted or
  // dropped) is refused whole, the edit's text stays as it was.
  void SetCharFilter(TCharFilter accept);
  // Sends one typed character (backspace is 8) through OnKeyPress and inserts it unless discarded.
  void TypeChar(char32_t ch);
  TKeyPressEvent OnKeyPress;
  // The text changed (by typing or by the program).
  TNotifyEvent OnChange;

 private:
  QLineEdit* Line() const;
};

// A drop-down list of fixed items. Tag is free for the program's own use.
class TComboBox : public TControl {
 public:
  TComboBox(TForm& owner, std::string name, const std::vector<std::string>& items);
  Integer ItemIndex() const;
  void SetItemIndex(Integer i);
  std::string Text() const;  // the selected item's text, empty when none
  Integer ItemCount() const;
  std::string Item(Integer i) const;
  Integer Tag = 0;
  // The user or the program chose another item.
  TNotifyEvent OnChange;

 private:
  class QComboBox* Combo() const;
};

class TTabSheet : public TWinControl {
 public:
  std::string Caption() const { return caption_; }

 private:
  friend class TPageControl;
  TTabSheet(TForm& owner, std::string name, std::string caption, QWidget* page);
  std::string caption_;
};

class TPageControl : public TControl {
 public:
  TPageControl(TForm& owner, std::string name);
  ~TPageControl() override;
  // Adds a sheet at the end; the page control owns it.
  TTabSheet& AddSheet(std::string name, std::string caption);
  Integer PageCount() const { return static_cast<Integer>(sheets_.size()); }
  TTabSheet& Page(Integer i) { return *sheets_.at(static_cast<size_t>(i)); }
  Integer ActivePageIndex() const;
  void SetActivePageIndex(Integer i);

 private:
  QTabWidget* Tabs() const;
  std::vector<TTabSheet*> sheets_;
  TForm& owner_;
};

// Several lines of text, read-only here, with a vertical scroll bar.
class TMemo : public TControl {
 public:
  TMemo(TForm& owner, std::string name);
  std::string Text() const;
  void SetText(const std::string& t);
  void SetReadOnly(bool r);
  Integer SelStart() const;
  Integer SelLength() const;  // characters
  std::string SelText() const;
  void Select(Integer start, Integer length);
  void SelectAll();
  // A click, a key release and a mouse-button release inside the memo.
  TNotifyEvent OnClick, OnKeyUp, OnMouseUp;

 private:
  QPlainTextEdit* Edit() const;
};
