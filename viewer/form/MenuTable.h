#pragma once
// The viewer's menus as one table: every item of MainMenu1, MainMenu2 and PopupMenu1..9 with its id,
// parent, form caption (run-time key texts are added by start-up), real shortcut, Tag, radio group and
// click handler. Rows are in display order; a parent row comes before its children.

#include <vector>

#include "platform/ui/Menus.h"
#include "viewer/form/Ids.h"

class TForm1;
class TObject;
using TMenuHandler = void (TForm1::*)(TObject*);

struct TMenuRow {
  const char* Menu;     // "MainMenu1", "MainMenu2", "PopupMenu1".."PopupMenu9"
  TMenuId Parent;       // none for a top-level item of the menu
  TMenuId Id;           // none for separators
  const char* Caption;  // "-" for separators
  TShortCut Shortcut;
  Integer Tag;
  Integer RadioGroup;    // 0: not a radio item
  bool Hidden;           // never shown at start (N65, V3)
  TMenuHandler Handler;  // nullptr for none (submenus, information items)
};

const std::vector<TMenuRow>& ViewerMenuRows();
// The menus the table fills, in creation order.
const std::vector<const char*>& ViewerMenuNames();
