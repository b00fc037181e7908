#pragma once
// Menus of the component model on Qt Widgets. A TMenuItem is the model (caption, enabled, visible,
// checked, Tag, shortcut, children, click handler); its QAction only shows it. Click() does nothing while
// the item is disabled, and a checkable item changes its check mark only when a handler changes it.
// A caption may carry display-only key text after a tab ("Close\tEsc"); a real shortcut is ShortCut.
// An item with neither children nor a click handler is shown disabled: a command that is not built.
// An item with children runs its click handler as its submenu opens.

#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/KeyState.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

// Key codes of the shortcuts (virtual-key numbers) and the modifier bits of a TShortCut.
using TShortCut = Word;
constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr Word VK_BACK = 0x08, VK_RETURN = 0x0D, VK_PAUSE = 0x13, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
               VK_HOME = 0x24, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F5 = 0x74, VK_F12 = 0x7B;

constexpr TShortCut ShortCut(Word key, TShortCut modifiers) {
  return static_cast<TShortCut>(key | modifiers);
}
// The key sequence Qt matches for a shortcut. The JIS at-sign key (VK_OEM_3) gets none: Qt matches
// shortcuts by the character typed, and "@" is Shift+2 on a US keyboard, which the window's key table
// needs. Its menu shows the key text alone (ShortCutDisplayText) and the key table runs the command.
QKeySequence ShortCutToKeySequence(TShortCut sc);
std::string ShortCutDisplayText(TShortCut sc);

class TMenu;

class TMenuItem : public TObject {
 public:
  explicit TMenuItem(std::string name = {}, std::string caption = {});
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  std::string Name;
  Integer Tag = 0;
  Integer GroupIndex = 0;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  bool RadioItem() const { return radio_; }
  void SetRadioItem(bool r);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut s);
  const TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(TNotifyEvent handler);
  bool IsLine() const { return caption_ == "-"; }

  // Runs the handler with this item as the sender, only while enabled.
  virtual void Click();

  Integer Count() const { return static_cast<Integer>(items_.size()); }
  TMenuItem* Items(Integer i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TMenuItem* Parent() const { return parent_; }
  Integer IndexOf(const TMenuItem* item) const;
  // Takes ownership.
  TMenuItem* Add(TMenuItem* item);
  TMenuItem* Add(std::unique_ptr<TMenuItem> item) { return Add(item.release()); }
  void Insert(Integer index, TMenuItem* item);
  void Delete(Integer index);  // frees the child
  void Clear();                // frees every child
  // The item of that name in this subtree (this one included), or nullptr.
  TMenuItem* Find(std::string_view name);

  // The Qt face: one action per item, a QMenu for items with children.
  QAction* Action();
  QMenu* SubMenu();
  // Whether the action is shown enabled (Enabled and a command or submenu behind it).
  bool ShownEnabled() const;
  void SetShortcutsActive(bool active);  // this item and its subtree

 private:
  void SyncAction();
  void SyncChildren();
  // Shows the model's check marks again after Qt changed them on a click.
  void RestoreCheckMarks();
  // The Qt group of this item's radio children with that group index: it draws radio marks.
  QActionGroup* RadioGroup(Integer groupIndex);
  std::string caption_;
  bool enabled_ = true, visible_ = true, checked_ = false, radio_ = false;
  bool shortcutsActive_ = true;
  TShortCut shortcut_ = scNone;
  TNotifyEvent onClick_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
  TMenuItem* parent_ = nullptr;
  QAction* action_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<std::pair<Integer, std::unique_ptr<QActionGroup>>> radioGroups_;
};

class TMenu : public TObject {
 public:
  explicit TMenu(std::string name) : Name(std::move(name)) {}
  std::string Name;
  TMenuItem* Items() { return &items_; }
  TMenuItem* FindItem(std::string_view name) { return items_.Find(name); }

 protected:
  TMenuItem items_;
};

// The menu bar of a form.
class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(std::string name);
  ~TMainMenu() override;
  // The bar showing the top-level items; made on first use, owned by whoever reparents it (the form).
  QMenuBar* Bar();
  void Rebuild();  // after top-level items were added or removed
  // Real shortcuts work only while the bar is the form's menu; the form switches them.
  void SetShortcutsActive(bool active) { items_.SetShortcutsActive(active); }

 private:
  QPointer<QMenuBar> bar_;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(std::string name) : TMenu(std::move(name)) {}
  TNotifyEvent OnPopup;
  // Shows the items at a screen point and returns when the menu closed (a chosen command has run).
  void Popup(Integer x, Integer y);
};
