#pragma once
// A list box of text items on a model view: uniform items that wrap into columns from top to bottom,
// as the class library's list box with Columns set. ItemIndex is the focused item (-1 none); in multiple
// selection any number of items is selected besides it.

#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QListView;
class QStringListModel;

class TListBox : public TControl {
 public:
  TListBox(TForm& owner, std::string name);

  void SetItems(const std::vector<std::string>& items);
  Integer Count() const;
  std::string Item(Integer i) const;
  Integer ItemIndex() const;
  // Focuses and (in single selection) selects the item; -1 clears both.
  void SetItemIndex(Integer i);
  bool MultiSelect() const;
  void SetMultiSelect(bool on);
  bool Selected(Integer i) const;
  void SetSelected(Integer i, bool on);
  Integer SelCount() const;
  // The items in columns of that width and the item height (pixels).
  void SetColumns(Integer columns);
  void SetItemHeight(Integer h);
  Integer ClientWidth() const;
  // Width of the text in the list's font.
  Integer TextWidth(const std::string& text) const;
  // The focused item changed by the user (click or keys), or an item was double-clicked.
  TNotifyEvent OnClick, OnDblClick;

 private:
  QListView* View() const;
  QStringListModel* model_ = nullptr;
  Integer columns_ = 1, itemHeight_ = 13;
  bool settingIndex_ = false;
  void ApplyGrid();
};
