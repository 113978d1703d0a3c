// Menus built from a table of actions: each row names its item, its caption
// (with "&" accelerators; "-" is a separator), the item it hangs from
// (empty: the menu bar or the popup itself), whether it is visible and what
// a click does. Items carry their component names.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quarix {

struct TMenuItem {
  QString name;
  QString caption;
  QString parent;  // name of the item it hangs from
  bool visible = true;
  std::function<void()> on_click;
};

// Adds the rows to the bar in order. A row whose parent is not yet built
// (or unknown) throws std::invalid_argument naming it.
void BuildMainMenu(QMenuBar* bar, const std::vector<TMenuItem>& items);
QMenu* BuildPopupMenu(QWidget* parent, const QString& name, const std::vector<TMenuItem>& items);

// The item (action) of a menu tree with this component name, or null.
QAction* FindMenuItem(QWidget* menu_root, const QString& name);

}  // namespace quarix
