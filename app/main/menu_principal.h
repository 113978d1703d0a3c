// The rows of the main menu: what each item is called, where it hangs, the
// guards it runs first and the window class it opens, so that the menu, the
// side bar and the enabling of items read one table.
#pragma once

#include <QString>
#include <vector>

namespace quarix::app {

enum class TComoAbre {
  caNada,      // a menu or an item handled by its own code
  caMdi,       // one MDI child per component name
  caModal,     // created, shown modally and freed
};

struct TEntradaMenu {
  QString nombre;   // component name of the item
  QString titulo;   // caption
  QString padre;    // item it hangs from; empty for the menus of the bar
  bool visible = true;
  // Guards in order: C = close every MDI child, D = a company-year is open,
  // N = the open year's book has rows.
  QString guardas;
  QString clase;    // window class; the item is enabled only when registered
  TComoAbre como = TComoAbre::caNada;
  QString nombreMdi;  // component name of the MDI child
};

const std::vector<TEntradaMenu>& EntradasMenuPrincipal();
// The row of an item, or null.
const TEntradaMenu* EntradaMenu(const QString& nombre);

}  // namespace quarix::app
