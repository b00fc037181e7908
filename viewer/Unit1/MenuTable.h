#pragma once
// The viewer's menus as one table: every item of MainMenu1, MainMenu2 and PopupMenu1..9 with its id,
// parent, form caption (run-time key texts are added by start-up), real shortcut, Tag, radio group and
// click handler name. Rows are in display order; a parent row comes before its children.

#include <vector>

#include "platform/ui/Menus.h"

struct TMenuRow {
  const char* Menu;     // "MainMenu1", "MainMenu2", "PopupMenu1".."PopupMenu9"
  const char* Parent;   // id of the parent item; "" for a top-level item of the menu
  const char* Id;       // "" for separators
  const char* Caption;  // "-" for separators
  TShortCut Shortcut;
  Integer Tag;
  Integer RadioGroup;   // 0: not a radio item
  bool Hidden;          // never shown at start (N65, V3)
  const char* Handler;  // published click handler, "" for none (submenus, information items)
};

const std::vector<TMenuRow>& ViewerMenuRows();
// The menus the table fills, in creation order.
const std::vector<const char*>& ViewerMenuNames();
