// The two-level tree of companies and their fiscal years that the backup,
// the restore and the automatic-copy settings show. A node's image carries
// its state: 0 company collapsed, 1 expanded, 2 year not marked, 3 marked.
#pragma once

#include "app/backup/indice/indice_copia.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/tree_view.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TArbolEjercicios : public TTreeView {
  Q_OBJECT

 public:
  explicit TArbolEjercicios(QWidget* parent = nullptr);

  // Year nodes read "2014 EUR"; `imagenes` gives each year's image (empty:
  // all 2).
  void Carga(const TIndiceCopia& indice, const std::vector<std::vector<int>>& imagenes = {});
  // Every company and its years from the two tables; a year's image is its
  // stored Backup mark (empty: 0) with `marcas_guardadas`, else 2.
  void CargaTablas(TQuarixTable& empresas, TQuarixTable& ejercicios, bool marcas_guardadas);
  // Every year node's image, in tree order, by company.
  std::vector<std::vector<int>> Imagenes() const;
  // The companies and the years marked (image 3) in them; companies left
  // without a marked year are left out.
  TIndiceCopia Marcados() const;
  int NumeroMarcados() const;

  // A year without a mark of its own (empty in the table) is left alone by
  // these two; a click gives it one.
  void MarcarTodos(bool marcar);
  void Expandir(bool expandir);
  // The click on a year node.
  void Conmuta(QTreeWidgetItem* nodo);

 signals:
  void MarcasCambiadas();

 private:
  // Folders for the companies, a calendar for a year, ticked when marked.
  TImageList imagenes_{QSize(16, 16)};
};

}  // namespace quarix::app
