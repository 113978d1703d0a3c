// The browser of the concepts of income and expenses: the page " Ingresos "
// shows the income concepts, " Gastos " those of expenses and investment
// goods, both on the data module's shared concept table, which keeps the
// filter of the page last shown. A concept is deleted only while no row of
// the open year's book uses it, and never "AM", which the program's own
// computations use.
#pragma once

#include <memory>
#include <string>

#include "app/books/common/form_libro.h"
#include "engine/components/quarix_table.h"

class QTabWidget;

namespace quarix {
class TDBGrid;
}

namespace quarix::app {

class TFormConceptos : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormConceptos(QWidget* padre = nullptr);
  ~TFormConceptos() override;

  db::TDataSet* TablaPrincipal() const override;

  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* RejillaIngresos() const { return ingresos_; }
  TDBGrid* RejillaGastos() const { return gastos_; }
  // 0 " Ingresos ", 1 " Gastos ": shows the page and applies its filter.
  void MuestraPagina(int pagina);

  // The first row of the book, in date order, that carries the concept.
  bool ConceptoEnUso(const std::string& codigo);

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;

 private:
  void AplicaFiltroPagina();

  QTabWidget* paginas_;
  TDBGrid* ingresos_;
  TDBGrid* gastos_;
  // The book in date order, read for the deletion check.
  std::unique_ptr<TQuarixTable> diario_;
};

}  // namespace quarix::app
