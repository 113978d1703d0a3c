// The tree of companies and their fiscal years that the management and the
// selection windows show, and what a selected node stands for.
#pragma once

#include <QString>

class QTreeWidgetItem;

namespace quarix {
class TTreeView;
}

namespace quarix::app {

enum class TEstiloArbol { Gestion, Seleccion };

inline constexpr const char* kSinEmpresas = "No existe ninguna empresa.";

// Reloads the tree from Empresas and EJERCICI; answers whether any company
// exists. The second node (or the only one) is selected.
bool CargaArbolEmpresas(TTreeView* arbol, TEstiloArbol estilo);

struct TSeleccionArbol {
  QString empresa;
  QString ejercicio;  // empty on a company node
  bool esEjercicio = false;
  bool valida = false;  // false on the placeholder or with nothing selected
};
TSeleccionArbol SeleccionArbol(const TTreeView* arbol);

// The position of the selected node in tree order, and selecting by it
// (clamped to the nodes there are).
int PosicionSeleccion(const TTreeView* arbol);
void SeleccionaPosicion(TTreeView* arbol, int posicion);

}  // namespace quarix::app
