// Building the form's menus from the menu table and binding the built commands.
#include <map>

#include "platform/core/Exceptions.h"
#include "viewer/Unit1/MenuTable.h"
#include "viewer/Unit1/Unit1.h"

namespace {
using THandler = void (TForm1::*)(TObject*);
// Click handlers of the commands that are built. An id whose handler is not listed here has no command
// behind it yet and is shown disabled.
const std::map<std::string, THandler>& BuiltHandlers() {
  // Built once, on the first call. The keys have to equal the Handler texts of the menu table
  // letter for letter, since BuildMenus looks them up by that text. The values are member
  // pointers, not bound to a form, so one map serves every TForm1.
  static const std::map<std::string, THandler> handlers = {
      {"C1Click", &TForm1::C1Click},
      {"F1Click", &TForm1::F1Click},
      {"F2Click", &TForm1::F2Click},
      {"N53Click", &TForm1::N53Click},
      {"N55Click", &TForm1::N55Click},
      {"N56Click", &TForm1::N56Click},
      {"N23Click", &TForm1::N23Click},
      {"ZoomClick", &TForm1::ZoomClick},
      {"Print1Click", &TForm1::Print1Click},
      {"H1Click", &TForm1::H1Click},
      {"V2Click", &TForm1::V2Click},
      {"N9092Click", &TForm1::N9092Click},
      {"N27021Click", &TForm1::N27021Click},
      {"B1Click", &TForm1::B1Click},
      {"G2Click", &TForm1::G2Click},
      {"I3Click", &TForm1::I3Click},
      {"N7Click", &TForm1::N7Click},
      {"B3Click", &TForm1::B3Click},
      {"H3Click", &TForm1::H3Click},
      {"M2Click", &TForm1::M2Click},
      {"O2Click", &TForm1::O2Click},
      {"DLL2Click", &TForm1::DLL2Click},
      {"Op1Click", &TForm1::Op1Click},
      {"N10Click", &TForm1::N10Click},
      {"F3Click", &TForm1::F3Click},
      {"GIF2Click", &TForm1::GIF2Click},
      {"I5Click", &TForm1::I5Click},
      {"D1Click", &TForm1::D1Click},
      {"StableDiffusion1Click", &TForm1::StableDiffusion1Click},
      // Saving and the clipboard.
      {"SaveAs1Click", &TForm1::SaveAs1Click},
      {"Save1Click", &TForm1::Save1Click},
      {"N36Click", &TForm1::N36Click},
      {"I2Click", &TForm1::I2Click},
      {"S3Click", &TForm1::S3Click},
      {"Copy1Click", &TForm1::Copy1Click},
      {"Paste1Click", &TForm1::Paste1Click},
      {"I1Click", &TForm1::I1Click},
      {"N40Click", &TForm1::N40Click},
      {"F4Click", &TForm1::F4Click},
      {"N17Click", &TForm1::N17Click},
      {"N38Click", &TForm1::N38Click},
      {"N43Click", &TForm1::N43Click},
      {"N15Click", &TForm1::N15Click},
      {"N18Click", &TForm1::N18Click},
      {"N21Click", &TForm1::N21Click},
      {"M3Click", &TForm1::M3Click},
      {"N62Click", &TForm1::N62Click},
      {"N63Click", &TForm1::N63Click},
      {"N64Click", &TForm1::N64Click},
      {"N54Click", &TForm1::N54Click},
      {"N202Click", &TForm1::N202Click},
      {"N65Click", &TForm1::N65Click},
      {"S1Click", &TForm1::S1Click},
      {"N26Click", &TForm1::N26Click},
      {"N48Click", &TForm1::N48Click},
      {"N110Click", &TForm1::N110Click},
      {"N111Click", &TForm1::N111Click},
      {"N35Click", &TForm1::N35Click},
      {"C2Click", &TForm1::C2Click},
      {"N31Click", &TForm1::N31Click},
      {"N32Click", &TForm1::N32Click},
      {"N19Click", &TForm1::N19Click},
      {"N20Click", &TForm1::N20Click},
      {"N34Click", &TForm1::N34Click},
      {"N50Click", &TForm1::N50Click},
      {"N1x12Click", &TForm1::N1x12Click},
      {"N2x12Click", &TForm1::N2x12Click},
      {"N3x12Click", &TForm1::N3x12Click},
      {"N2x22Click", &TForm1::N2x22Click},
      {"N3x22Click", &TForm1::N3x22Click},
      {"N4x22Click", &TForm1::N4x22Click},
      {"N3x32Click", &TForm1::N3x32Click},
      {"N3x42Click", &TForm1::N3x42Click},
      {"N28Click", &TForm1::N28Click},
      {"N1x11Click", &TForm1::N1x11Click},
      {"N2x11Click", &TForm1::N2x11Click},
      {"N3x11Click", &TForm1::N3x11Click},
      {"N2x21Click", &TForm1::N2x21Click},
      {"N3x21Click", &TForm1::N3x21Click},
      {"N4x21Click", &TForm1::N4x21Click},
      {"N3x31Click", &TForm1::N3x31Click},
      {"N3x41Click", &TForm1::N3x41Click},
      {"N42Click", &TForm1::N42Click},
      {"N71Click", &TForm1::N71Click},
      {"N101Click", &TForm1::N101Click},
      {"N151Click", &TForm1::N151Click},
      {"N201Click", &TForm1::N201Click},
      {"RGBC1Click", &TForm1::RGBC1Click},
      {"Locate1Click", &TForm1::Locate1Click},
      {"Range1Click", &TForm1::Range1Click},
      {"Range2Click", &TForm1::Range2Click},
      {"R3Click", &TForm1::R3Click},
      {"Zoom1Click", &TForm1::Zoom1Click},
      {"N51Click", &TForm1::N51Click},
      {"H4Click", &TForm1::H4Click},
      {"Open1Click", &TForm1::Open1Click},
      {"Reload1Click", &TForm1::Reload1Click},
      {"Undo1Click", &TForm1::Undo1Click},
      {"GIF1Click", &TForm1::GIF1Click},
      {"CgFile1Click", &TForm1::CgFile1Click},
      {"M4Click", &TForm1::M4Click},
      {"Close1Click", &TForm1::Close1Click},
      {"F5Click", &TForm1::F5Click},
      {"Edit1Click", &TForm1::Edit1Click},
      {"T1Click", &TForm1::T1Click},
      {"C4Click", &TForm1::C4Click},
      {"Tile2Click", &TForm1::Tile2Click},
      {"Z4Click", &TForm1::Z4Click},
      {"N59Click", &TForm1::N59Click},
      {"N37Click", &TForm1::N37Click},
      {"N5Click", &TForm1::N5Click},
      {"H2Click", &TForm1::H2Click},
      {"N22Click", &TForm1::N22Click},
      {"N39Click", &TForm1::N39Click},
      {"About1Click", &TForm1::About1Click},
  };
  return handlers;
}
}  // namespace

// Runs once per form and before FindItem, Item, PopupMenu or AppendKeyTexts, which use the menus
// without checking that they exist. A second run would replace the main menus but append nine more
// popups behind the old ones.
void TForm1::BuildMenus() {
  mainMenu1_ = std::make_unique<TMainMenu>("MainMenu1");
  mainMenu2_ = std::make_unique<TMainMenu>("MainMenu2");
  // The order matters: PopupMenu1 lands at index 0, and both menuRoot and PopupMenu(n) subtract 1
  // to reach it.
  for (int i = 1; i <= 9; ++i)
    popups_.push_back(std::make_unique<TPopupMenu>("PopupMenu" + std::to_string(i)));
  // "PopupMenu" has nine characters, so "PopupMenu3" leaves "3" and selects index 2. A name
  // outside the eleven menus ends in a standard exception from substr, stoi or at, not in a wrong
  // menu.
  auto menuRoot = [&](const std::string& name) -> TMenuItem* {
    if (name == "MainMenu1") return mainMenu1_->Items();
    if (name == "MainMenu2") return mainMenu2_->Items();
    return popups_.at(static_cast<size_t>(std::stoi(name.substr(9)) - 1))->Items();
  };
  for (const TMenuRow& row : ViewerMenuRows()) {
    TMenuItem* root = menuRoot(row.Menu);
    // An empty Parent means the top level. The search covers only this row's menu and only items
    // already added, which is why a parent row has to precede its children and cannot lie in
    // another menu.
    TMenuItem* parent = *row.Parent ? root->Find(row.Parent) : root;
    // Checked before the item is created, so a wrong table row stops the build without leaving an
    // item that belongs to no menu.
    if (!parent) throw EInvalidOperation(std::string("menu parent missing: ") + row.Parent);
    auto* item = new TMenuItem(row.Id, row.Caption);
    item->Tag = row.Tag;
    // Group 0 leaves the item an ordinary one; rows of one menu that carry the same number share a
    // radio group.
    if (row.RadioGroup) {
      item->GroupIndex = row.RadioGroup;
      item->SetRadioItem(true);
    }
    item->SetShortCut(row.Shortcut);
    // A hidden row is still created and added below, so only its visibility differs.
    if (row.Hidden) item->SetVisible(false);
    // Submenus and information rows have an empty Handler, which is no key of the map, so they
    // pass through here without a click handler.
    if (auto it = BuiltHandlers().find(row.Handler); it != BuiltHandlers().end()) {
      THandler h = it->second;
      // The member pointer is copied into the lambda and called on this form, so the form has to
      // outlive any click on the item. The sender is passed on, which lets several items share one
      // handler.
      item->SetOnClick([this, h](TObject* sender) { (this->*h)(sender); });
    }
    parent->Add(item);
  }
  // Comes after the loop so that it works on the complete item tree.
  mainMenu1_->Rebuild();
}

// Counts from 1, like the menu names. Both 0 and 10 throw std::out_of_range: 0 becomes a huge
// index after the subtraction and the conversion.
TPopupMenu* TForm1::PopupMenu(int n) const { return popups_.at(static_cast<size_t>(n - 1)).get(); }

TMenuItem* TForm1::FindItem(std::string_view id) const {
  // Separators carry an empty id, so a search for one could only hit an arbitrary line.
  if (id.empty()) return nullptr;
  // Main menus first, then the popups from 1 to 9; the first hit wins. If two menus held the same
  // id, only the earlier item could be reached, so commands shown twice need ids of their own.
  if (TMenuItem* i = mainMenu1_->Items()->Find(id)) return i;
  if (TMenuItem* i = mainMenu2_->Items()->Find(id)) return i;
  for (const auto& p : popups_)
    if (TMenuItem* i = p->Items()->Find(id)) return i;
  return nullptr;
}

// For ids that must exist: a misspelt one throws here instead of giving a null pointer. Where an
// item may be absent, FindItem is the one to use.
TMenuItem* TForm1::Item(std::string_view id) const {
  TMenuItem* i = FindItem(id);
  if (!i) throw EInvalidOperation("no menu item " + std::string(id));
  return i;
}

// Display-only key texts: the keys themselves are handled by the keyboard dispatcher.
void TForm1::AppendKeyTexts() {
  struct KeyText {
    const char* id;
    const char* key;
    const char* twin;  // takes the caption of id afterwards
  };
  // Item looks up each id and twin, so removing or renaming one of these rows in the menu table
  // makes AppendKeyTexts throw.
  static const KeyText texts[] = {
      {"M4", "Space", nullptr},
      {"F1", "<", nullptr},
      {"F2", ">", nullptr},
      {"N9092", "^", nullptr},
      {"N37", "Alt+Enter", nullptr},
      {"Z1", "[ , ]", nullptr},
      {"D1", "Delete", nullptr},
      {"N55", "Shift+<", nullptr},
      {"N56", "Shift+>", nullptr},
      {"N54", "Shift+Esc", nullptr},
      {"Close1", "Esc", nullptr},
      {"N15", "Shift+Space,End", "D2"},
      {"N18", "Shift+Insert", "I7"},
      {"M3", "*", nullptr},
      {"N21", "Shift+*", "A1"},
      {"H1", "Home", nullptr},
      {"N23", "\\", nullptr},
      {"N62", "Shift+F", "M5"},
      {"StableDiffusion1", "P", nullptr},
      {"N63", "Shift+Home", "L1"},
      {"N64", "Shift+Ctrl+S", "U1"},
      {"N504", "Shift+2", "N72"},
      {"N334", "Shift+3", "N70"},
      {"N254", "Shift+4", "N69"},
      {"N510", "Shift+5", "N68"},
  };
  for (const auto& t : texts) {
    TMenuItem* item = Item(t.id);
    // Appends to the present caption, so this runs once after BuildMenus; a second run would show
    // the key text twice. A caption "X" with the key "Space" becomes "X", a tab and "Space".
    item->SetCaption(item->Caption() + "\t" + t.key);
    // Done after the key text is added, so the twin receives both parts; its own caption from the
    // table is lost.
    if (t.twin) Item(t.twin)->SetCaption(item->Caption());
  }
}
