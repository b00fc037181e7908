// Building the form's menus from the menu table and binding the built commands.
#include "platform/core/Exceptions.h"
#include "viewer/form/MenuTable.h"
#include "viewer/form/Unit1.h"

// Must run once per form: popups_ is only appended to, and PopupMenu(n) relies on each popup's
// position in it.
void TForm1::BuildMenus() {
  mainMenu1_ = std::make_unique<TMainMenu>("MainMenu1");
  mainMenu2_ = std::make_unique<TMainMenu>("MainMenu2");
  for (int i = 1; i <= 9; ++i)
    popups_.push_back(std::make_unique<TPopupMenu>("PopupMenu" + std::to_string(i)));
  // Turns a row's menu name into that menu's root item. "PopupMenu" has nine letters, so
  // "PopupMenu3" leaves "3", which becomes index 2.
  auto menuRoot = [&](const std::string& name) -> TMenuItem* {
    if (name == "MainMenu1") return mainMenu1_->Items();
    if (name == "MainMenu2") return mainMenu2_->Items();
    return popups_.at(static_cast<size_t>(std::stoi(name.substr(9)) - 1))->Items();
  };
  for (const TMenuRow& row : ViewerMenuRows()) {
    TMenuItem* root = menuRoot(row.Menu);
    // The parent is searched by name among the items already added to the same menu, so a child
    // row placed before its parent, or in another menu, ends in the exception.
    TMenuItem* parent = row.Parent ? root->Find(row.Parent.Name()) : root;
    if (!parent) throw EInvalidOperation("menu parent missing: " + std::string(row.Parent.Name()));
    auto* item = new TMenuItem(std::string(row.Id.Name()), row.Caption);
    item->Tag = row.Tag;
    if (row.RadioGroup) {
      item->GroupIndex = row.RadioGroup;
      item->SetRadioItem(true);
    }
    item->SetShortCut(row.Shortcut);
    if (row.Hidden) item->SetVisible(false);
    // A row without a handler gets no click callback at all; the others call the member function
    // on this form.
    if (TMenuHandler h = row.Handler) {
      item->SetOnClick([this, h](TObject* sender) { (this->*h)(sender); });
    }
    parent->Add(item);
  }
  mainMenu1_->Rebuild();
}

// Any n outside 1..9 raises std::out_of_range; 0 wraps to a huge index and fails too.
TPopupMenu* TForm1::PopupMenu(int n) const { return popups_.at(static_cast<size_t>(n - 1)).get(); }

TMenuItem* TForm1::FindItem(TMenuId id) const { return FindItemNamed(id.Name()); }

// Searches both main menus, then the popups in order, and the first match wins. An empty name
// finds nothing, so it can't hit a separator, whose row has no id.
TMenuItem* TForm1::FindItemNamed(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (TMenuItem* i = mainMenu1_->Items()->Find(name)) return i;
  if (TMenuItem* i = mainMenu2_->Items()->Find(name)) return i;
  for (const auto& p : popups_)
    if (TMenuItem* i = p->Items()->Find(name)) return i;
  return nullptr;
}

// Never returns nullptr, so callers such as AppendKeyTexts use the result unchecked.
TMenuItem* TForm1::Item(TMenuId id) const {
  TMenuItem* i = FindItem(id);
  if (!i) throw EInvalidOperation("no menu item " + std::string(id.Name()));
  return i;
}

// Display-only key texts: the keys themselves are handled by the keyboard dispatcher.
void TForm1::AppendKeyTexts() {
  struct KeyText {
    TMenuId id;
    const char* key;
    TMenuId twin;  // takes the caption of id afterwards
  };
  static const KeyText texts[] = {
      {mi::M4, "Space", {}},
      {mi::F1, "<", {}},
      {mi::F2, ">", {}},
      {mi::N9092, "^", {}},
      {mi::N37, "Alt+Enter", {}},
      {mi::Z1, "[ , ]", {}},
      {mi::D1, "Delete", {}},
      {mi::N55, "Shift+<", {}},
      {mi::N56, "Shift+>", {}},
      {mi::N54, "Shift+Esc", {}},
      {mi::Close1, "Esc", {}},
      {mi::N15, "Shift+Space,End", mi::D2},
      {mi::N18, "Shift+Insert", mi::I7},
      {mi::M3, "*", {}},
      {mi::N21, "Shift+*", mi::A1},
      {mi::H1, "Home", {}},
      {mi::N23, "\\", {}},
      {mi::N62, "Shift+F", mi::M5},
      {mi::StableDiffusion1, "P", {}},
      {mi::N63, "Shift+Home", mi::L1},
      {mi::N64, "Shift+Ctrl+S", mi::U1},
      {mi::N504, "Shift+2", mi::N72},
      {mi::N334, "Shift+3", mi::N70},
      {mi::N254, "Shift+4", mi::N69},
      {mi::N510, "Shift+5", mi::N68},
  };
  // Run this once only, as a second pass would append each key again.
  for (const auto& t : texts) {
    TMenuItem* item = Item(t.id);
    item->SetCaption(item->Caption() + "\t" + t.key);
    // The twin's own caption is replaced, key text included: D2 ends up with N15's caption, a tab
    // and "Shift+Space,End". This has to follow the append above.
    if (t.twin) Item(t.twin)->SetCaption(item->Caption());
  }
}
