#include "platform/ui/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "platform/core/PathText.h"
#include "platform/ui/Application.h"

QKeySequence ShortCutToKeySequence(TShortCut sc) {
  if (sc == scNone) return {};
  Word vk = sc & 0x1FFF;
  int key = 0;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
    key = vk;
  else if (vk >= VK_F1 && vk <= VK_F1 + 23)
    key = Qt::Key_F1 + (vk - VK_F1);
  else
    switch (vk) {
      case VK_BACK:
        key = Qt::Key_Backspace;
        break;
      case VK_RETURN:
        key = Qt::Key_Return;
        break;
      case VK_PAUSE:
        key = Qt::Key_Pause;
        break;
      case VK_ESCAPE:
        key = Qt::Key_Escape;
        break;
      case VK_SPACE:
        key = Qt::Key_Space;
        break;
      case VK_HOME:
        key = Qt::Key_Home;
        break;
      case VK_INSERT:
        key = Qt::Key_Insert;
        break;
      case VK_DELETE:
        key = Qt::Key_Delete;
        break;
      default:
        return {};
    }
  int mods = 0;
  if (sc & scShift) mods |= Qt::SHIFT;
  if (sc & scCtrl) mods |= Qt::CTRL;
  if (sc & scAlt) mods |= Qt::ALT;
  return QKeySequence(key | mods);
}

std::string ShortCutDisplayText(TShortCut sc) {
  if ((sc & 0x1FFF) != VK_OEM_3) return {};
  std::string text;
  if (sc & scCtrl) text += "Ctrl+";
  if (sc & scShift) text += "Shift+";
  if (sc & scAlt) text += "Alt+";
  return text + "@";
}

TMenuItem::TMenuItem(std::string name, std::string caption)
    : Name(std::move(name)), caption_(std::move(caption)) {}

TMenuItem::~TMenuItem() {
  items_.clear();
  radioGroups_.clear();
  delete menu_;
  delete action_;
}

void TMenuItem::SetCaption(std::string c) {
  caption_ = std::move(c);
  SyncAction();
}
void TMenuItem::SetEnabled(bool e) {
  enabled_ = e;
  SyncAction();
}
void TMenuItem::SetVisible(bool v) {
  visible_ = v;
  SyncAction();
}
void TMenuItem::SetChecked(bool c) {
  checked_ = c;
  // Radio items of one group: checking one unchecks the others, as the class library does.
  if (c && radio_ && parent_)
    for (auto& sib : parent_->items_)
      if (sib.get() != this && sib->radio_ && sib->GroupIndex == GroupIndex && sib->checked_) {
        sib->checked_ = false;
        sib->SyncAction();
      }
  SyncAction();
}
void TMenuItem::SetRadioItem(bool r) {
  radio_ = r;
  SyncAction();
}
void TMenuItem::SetShortCut(TShortCut s) {
  shortcut_ = s;
  SyncAction();
}
void TMenuItem::SetOnClick(TNotifyEvent handler) {
  onClick_ = std::move(handler);
  SyncAction();
}

void TMenuItem::Click() {
  if (enabled_ && onClick_) onClick_(this);
}

Integer TMenuItem::IndexOf(const TMenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<Integer>(i);
  return -1;
}

TMenuItem* TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
  return item;
}

void TMenuItem::Insert(Integer index, TMenuItem* item) {
  if (index < 0 || index > Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  item->parent_ = this;
  item->shortcutsActive_ = shortcutsActive_;
  items_.insert(items_.begin() + index, std::unique_ptr<TMenuItem>(item));
  SyncChildren();
  SyncAction();
}

void TMenuItem::Delete(Integer index) {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  SyncChildren();
  SyncAction();
}

void TMenuItem::Clear() {
  items_.clear();
  SyncChildren();
  SyncAction();
}

TMenuItem* TMenuItem::Find(std::string_view name) {
  if (!Name.empty() && Name == name) return this;
  for (auto& c : items_)
    if (TMenuItem* f = c->Find(name)) return f;
  return nullptr;
}

bool TMenuItem::ShownEnabled() const { return enabled_ && (onClick_ || !items_.empty()); }

void TMenuItem::SetShortcutsActive(bool active) {
  shortcutsActive_ = active;
  SyncAction();
  for (auto& c : items_) c->SetShortcutsActive(active);
}

QAction* TMenuItem::Action() {
  if (!action_) {
    action_ = new QAction();
    QObject::connect(action_, &QAction::triggered, [this](bool) {
      // Qt flips a checkable action (and its radio group) by itself; only the handler may change marks.
      RestoreCheckMarks();
      try {
        Click();
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
    });
    SyncAction();
    SyncChildren();
  }
  return action_;
}

QMenu* TMenuItem::SubMenu() {
  Action();
  if (!menu_) {
    menu_ = new QMenu();
    // An item with children runs its click handler when its submenu opens (the open handler).
    QObject::connect(menu_, &QMenu::aboutToShow, [this] {
      try {
        Click();
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
    });
    SyncChildren();
    action_->setMenu(menu_);
  }
  return menu_;
}

void TMenuItem::RestoreCheckMarks() {
  if (!radio_ || !parent_) {
    action_->setChecked(checked_);
    return;
  }
  // Unchecked first: checking an action of an exclusive group unchecks the rest.
  for (bool pass : {false, true})
    for (auto& sib : parent_->items_)
      if (sib->action_ && sib->checked_ == pass) sib->action_->setChecked(pass);
}

QActionGroup* TMenuItem::RadioGroup(Integer groupIndex) {
  for (auto& [index, group] : radioGroups_)
    if (index == groupIndex) return group.get();
  auto group = std::make_unique<QActionGroup>(nullptr);
  // Optional: the model may leave a group with no item checked.
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  radioGroups_.emplace_back(groupIndex, std::move(group));
  return radioGroups_.back().second.get();
}

void TMenuItem::SyncAction() {
  if (!action_) return;
  action_->setSeparator(IsLine());
  // A separator is a line only; its "-" caption is no text to draw.
  std::string text = IsLine() ? std::string() : caption_;
  if (shortcutsActive_ && !IsLine())
    if (const std::string key = ShortCutDisplayText(shortcut_); !key.empty()) text += "\t" + key;
  action_->setText(ShownText(text));
  action_->setVisible(visible_);
  action_->setEnabled(ShownEnabled());
  action_->setCheckable(!IsLine() && (checked_ || radio_));
  QActionGroup* group = radio_ && parent_ && !IsLine() ? parent_->RadioGroup(GroupIndex) : nullptr;
  if (action_->actionGroup() != group) action_->setActionGroup(group);
  action_->setChecked(checked_);
  action_->setShortcut(shortcutsActive_ ? ShortCutToKeySequence(shortcut_) : QKeySequence());
  if (!items_.empty() && !menu_) SubMenu();
}

void TMenuItem::SyncChildren() {
  if (!menu_) return;
  menu_->clear();
  for (auto& c : items_) {
    menu_->addAction(c->Action());
    c->SyncAction();  // the item may have got its parent after its action was made
  }
}

namespace {
// A bar walked by the keyboard (Alt, a mnemonic) takes the focus, and hands it back only to a widget
// that had it before: the form's window has no focus widget, so the bar keeps it once a command ran or
// the walk was cancelled, and takes every Escape after that for itself. While no item of it is
// highlighted, its keys go back to the window.
class TBarKeysToWindow : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* bar = static_cast<QMenuBar*>(watched);
    QWidget* window = bar->window();
    if (bar->activeAction() || window == bar || !bar->hasFocus()) return false;
    bar->clearFocus();
    QCoreApplication::sendEvent(window, e);
    return true;
  }
};
}  // namespace

TMainMenu::TMainMenu(std::string name) : TMenu(std::move(name)) {}

TMainMenu::~TMainMenu() { delete bar_.data(); }

QMenuBar* TMainMenu::Bar() {
  if (!bar_) {
    bar_ = new QMenuBar();
    bar_->installEventFilter(new TBarKeysToWindow(bar_));
    Rebuild();
  }
  return bar_;
}

void TMainMenu::Rebuild() {
  if (!bar_) return;
  bar_->clear();
  for (Integer i = 0; i < items_.Count(); ++i) bar_->addAction(items_.Items(i)->Action());
}

void TPopupMenu::Popup(Integer x, Integer y) {
  if (OnPopup) OnPopup(this);
  QMenu menu;
  for (Integer i = 0; i < items_.Count(); ++i) menu.addAction(items_.Items(i)->Action());
  menu.exec(QPoint(x, y));
}
