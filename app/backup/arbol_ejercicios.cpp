/*
 * Shows companies as top nodes and their years as children, and keeps the marking state in the
 * nodes' image numbers, with no second copy. CargaTablas turns two tables into an index and a grid
 * of images and hands both to Carga, which rebuilds the tree. Marcados reads the selection back
 * from the images and the node texts, so the text layout Carga writes is a contract between the
 * two. Loading, marking all and a click on a year each end in MarcasCambiadas.
 */
#include "app/backup/arbol_ejercicios.h"

#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/ui/icon_theme.h"

namespace quarix::app {

TArbolEjercicios::TArbolEjercicios(QWidget* parent) : TTreeView(parent) {
  setHeaderHidden(true);
  LoadImageSet(imagenes_, TImageSet::Tree);
  SetImages(&imagenes_);
  SetCheckImages(2, 3);
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n, int) { Conmuta(n); });
  // The parent test keeps year nodes out: their image is their mark and must not turn into a
  // folder picture.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
    if (!n->parent()) SetImageIndex(n, 1);
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) {
    if (!n->parent()) SetImageIndex(n, 0);
  });
}

void TArbolEjercicios::CargaTablas(TQuarixTable& empresas, TQuarixTable& ejercicios,
                                   bool marcas_guardadas) {
  TIndiceCopia indice;
  std::vector<std::vector<int>> imagenes;
  for (empresas.First(); !empresas.Eof(); empresas.Next()) {
    const std::string nombre = empresas.FieldByName("NOMBRE")->AsString();
    indice.push_back({nombre, {}});
    imagenes.emplace_back();
    // The years table is walked again from its start for each company, so the caller's cursors
    // move. A year whose EMPRESA does not match a NOMBRE exactly is left out.
    for (ejercicios.First(); !ejercicios.Eof(); ejercicios.Next()) {
      if (ejercicios.FieldByName("EMPRESA")->AsString() != nombre) continue;
      indice.back().ejercicios.push_back({ejercicios.FieldByName("EJERCICIO")->AsString(),
                                          ejercicios.FieldByName("MONEDA")->AsString()});
      db::TField* b = ejercicios.FieldByName("Backup");
      imagenes.back().push_back(marcas_guardadas ? (b->IsNull() ? 0 : b->AsInteger()) : 2);
    }
  }
  Carga(indice, imagenes);
}

void TArbolEjercicios::Carga(const TIndiceCopia& indice,
                             const std::vector<std::vector<int>>& imagenes) {
  clear();
  for (std::size_t e = 0; e < indice.size(); ++e) {
    QTreeWidgetItem* empresa = AddNode(nullptr, QString::fromStdString(indice[e].nombre), 0);
    for (std::size_t a = 0; a < indice[e].ejercicios.size(); ++a) {
      const auto& ej = indice[e].ejercicios[a];
      // A missing image falls back to 2, so an empty or short grid still gives years that can be
      // marked.
      const int imagen = e < imagenes.size() && a < imagenes[e].size() ? imagenes[e][a] : 2;
      AddNode(empresa, QString::fromStdString(ej.ejercicio + " " + ej.moneda), imagen);
    }
  }
  Expandir(true);
  if (topLevelItemCount() > 0) {
    QTreeWidgetItem* primero = topLevelItem(0);
    setCurrentItem(primero->childCount() > 0 ? primero->child(0) : primero);
  }
  emit MarcasCambiadas();
}

std::vector<std::vector<int>> TArbolEjercicios::Imagenes() const {
  std::vector<std::vector<int>> r;
  for (int e = 0; e < topLevelItemCount(); ++e) {
    r.emplace_back();
    for (int a = 0; a < topLevelItem(e)->childCount(); ++a)
      r.back().push_back(ImageIndex(topLevelItem(e)->child(a)));
  }
  return r;
}

TIndiceCopia TArbolEjercicios::Marcados() const {
  TIndiceCopia r;
  for (int e = 0; e < topLevelItemCount(); ++e) {
    const QTreeWidgetItem* empresa = topLevelItem(e);
    TEmpresaIndice emp{empresa->text(0).toStdString(), {}};
    for (int a = 0; a < empresa->childCount(); ++a) {
      const QTreeWidgetItem* n = empresa->child(a);
      if (ImageIndex(n) != 3) continue;
      const std::string t = n->text(0).toStdString();
      // Undoes Carga's text by position: "2014 EUR" gives "2014" from 0 and "EUR" from 5. The year
      // must therefore have four characters; a text shorter than eight yields an empty currency.
      emp.ejercicios.push_back({t.substr(0, 4), t.size() >= 8 ? t.substr(5, 3) : ""});
    }
    if (!emp.ejercicios.empty()) r.push_back(std::move(emp));
  }
  return r;
}

int TArbolEjercicios::NumeroMarcados() const {
  int n = 0;
  for (const auto& e : Marcados()) n += static_cast<int>(e.ejercicios.size());
  return n;
}

void TArbolEjercicios::MarcarTodos(bool marcar) {
  for (int e = 0; e < topLevelItemCount(); ++e)
    for (int a = 0; a < topLevelItem(e)->childCount(); ++a) {
      QTreeWidgetItem* n = topLevelItem(e)->child(a);
      const int i = ImageIndex(n);
      if (i == 2 || i == 3) SetImageIndex(n, marcar ? 3 : 2);
    }
  emit MarcasCambiadas();
}

void TArbolEjercicios::Expandir(bool expandir) {
  for (int e = 0; e < topLevelItemCount(); ++e) {
    topLevelItem(e)->setExpanded(expandir);
    // Set here as well, so the folder picture does not depend on a signal that a node already in
    // that state would not send.
    SetImageIndex(topLevelItem(e), expandir ? 1 : 0);
  }
}

void TArbolEjercicios::Conmuta(QTreeWidgetItem* nodo) {
  if (nodo == nullptr || nodo->parent() == nullptr) return;
  // An image other than 2 becomes 2, so a year showing 0 turns unmarked at the first click and
  // marked (3) at the second.
  SetImageIndex(nodo, ImageIndex(nodo) == 2 ? 3 : 2);
  emit MarcasCambiadas();
}

}  // namespace quarix::app
