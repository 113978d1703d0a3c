// The browser of periodic income batches: the batches under the activity
// filter, the book rows of the current batch and the parameters it was
// generated with. "Añadir" and "Modificar" open the generator, "Eliminar"
// deletes a batch together with its book rows, "Imprimir" opens the listing.
#pragma once

#include "app/books/common/form_libro.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QTabWidget;

namespace quarix {
class TDBGrid;
}

namespace quarix::app {

class TFormIngresos : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormIngresos(QWidget* padre = nullptr);
  ~TFormIngresos() override;

  db::TDataSet* TablaPrincipal() const override;
  TDBGrid* RejillaLotes() const { return lotes_; }
  TDBGrid* RejillaApuntes() const { return apuntes_; }
  QTabWidget* Paginas() const { return paginas_; }
  // The book rows of the current batch.
  TQuarixTable& Apuntes() { return diario_; }
  void BtnImprimir() { Imprimir(); }

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;

 private:
  void PreparaApuntes();
  void RefrescaApuntes();
  // After the generator: the batch row back in browse state, the rows shown again.
  void Termina();

  db::TComponent campos_;  // owns the persistent fields of the book rows
  TQuarixTable diario_;
  db::TDataSource dsDiario_;
  TDBGrid* lotes_;
  TDBGrid* apuntes_;
  QTabWidget* paginas_;
};

}  // namespace quarix::app
