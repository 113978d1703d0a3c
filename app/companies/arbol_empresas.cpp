/*
 * Fills the tree with companies and their years, and translates between a node and what it stands
 * for. Each node carries its kind as data, by which SeleccionArbol tells company, year and
 * placeholder apart. Loading walks the shared tables of DM, so it moves their cursors and leaves
 * Ejercicios on the index EMPEJER.
 */
#include "app/companies/arbol_empresas.h"

#include <QTreeWidgetItemIterator>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/tree_view.h"

namespace quarix::app {

namespace {

// Node kinds kept as node data.
constexpr int kNodoEmpresa = 1;
constexpr int kNodoEjercicio = 2;

// Lists the nodes in tree order: a company, its years, then the next company. The iterator wants a
// non-const tree, hence the cast.
std::vector<QTreeWidgetItem*> Nodos(const TTreeView* arbol) {
  std::vector<QTreeWidgetItem*> r;
  for (QTreeWidgetItemIterator it(const_cast<TTreeView*>(arbol)); *it; ++it) r.push_back(*it);
  return r;
}

}  // namespace

bool CargaArbolEmpresas(TTreeView* arbol, TEstiloArbol estilo) {
  THourglass reloj;
  arbol->setUpdatesEnabled(false);
  arbol->clear();
  TQuarixTable& e = DM->Empresas;
  TQuarixTable& j = DM->Ejercicios;
  e.Refresh();
  j.SetIndexName("EMPEJER");
  j.Refresh();
  for (e.First(); !e.Eof(); e.Next()) {
    const std::string nombre = e.FieldByName("NOMBRE")->AsString();
    QTreeWidgetItem* empresa =
        arbol->AddNode(nullptr, QString::fromStdString(nombre), 0, -1, kNodoEmpresa);
    // The year table is read in full for each company: 10 companies and 30 years make 300 row
    // visits.
    for (j.First(); !j.Eof(); j.Next()) {
      if (j.FieldByName("EMPRESA")->AsString() != nombre) continue;
      const QString ano = QString::fromStdString(j.FieldByName("EJERCICIO")->AsString());
      const QString moneda = QString::fromStdString(j.FieldByName("MONEDA")->AsString());
      const bool recc = j.FieldByName("Recc")->AsBoolean();
      const QString caja = recc ? QStringLiteral(" -Criterio de Caja-") : QString();
      // Gestion tells the currency by the number 5 or 6 alone, Seleccion writes it out, as in
      // "2015 (EUR)". Both labels must begin with the year, which SeleccionArbol reads back.
      if (estilo == TEstiloArbol::Gestion)
        arbol->AddNode(empresa, ano + caja, moneda == QLatin1String("PTA") ? 5 : 6, -1,
                       kNodoEjercicio);
      else
        arbol->AddNode(empresa, ano + QStringLiteral(" (") + moneda + QStringLiteral(")") + caja, 5,
                       6, kNodoEjercicio);
    }
  }
  // Counted before the placeholder goes in, which would otherwise pass for a company.
  const bool hay = arbol->topLevelItemCount() > 0;
  if (!hay)
    arbol->AddNode(nullptr, QString::fromLatin1(kSinEmpresas), 4, -1, 0);
  else
    arbol->expandAll();
  // Position 1 is the first company's first year if it has one; a lone node is reached by the
  // clamping.
  SeleccionaPosicion(arbol, 1);
  arbol->setUpdatesEnabled(true);
  return hay;
}

TSeleccionArbol SeleccionArbol(const TTreeView* arbol) {
  TSeleccionArbol s;
  QTreeWidgetItem* nodo = arbol->currentItem();
  if (!nodo) return s;
  const int tipo = TTreeView::NodeData(nodo).toInt();
  if (tipo != kNodoEmpresa && tipo != kNodoEjercicio) return s;
  QTreeWidgetItem* empresa = tipo == kNodoEjercicio ? nodo->parent() : nodo;
  if (!empresa) return s;
  s.empresa = empresa->text(0);
  s.esEjercicio = tipo == kNodoEjercicio;
  // The first four characters are the year: "2015 (EUR) -Criterio de Caja-" gives "2015".
  if (s.esEjercicio) s.ejercicio = nodo->text(0).left(4);
  s.valida = true;
  return s;
}

int PosicionSeleccion(const TTreeView* arbol) {
  const auto nodos = Nodos(arbol);
  for (std::size_t i = 0; i < nodos.size(); ++i)
    if (nodos[i] == arbol->currentItem()) return static_cast<int>(i);
  // 0 stands both for the first node and for no selection.
  return 0;
}

void SeleccionaPosicion(TTreeView* arbol, int posicion) {
  const auto nodos = Nodos(arbol);
  if (nodos.empty()) return;
  if (posicion >= static_cast<int>(nodos.size())) posicion = static_cast<int>(nodos.size()) - 1;
  if (posicion < 0) posicion = 0;
  arbol->setCurrentItem(nodos[posicion]);
}

}  // namespace quarix::app
