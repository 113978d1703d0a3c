// The due-dates book: every due date of the open year's entries, read once
// when the window opens into an in-memory table, on three pages (issued,
// received, all), ordered by the column whose title was clicked. The state
// button marks the current due date through the state window, which writes
// it back into the entry.
#pragma once

#include <memory>

#include "app/books/common/form_libro.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QTabWidget;

namespace quarix {
class TDBGrid;
}

namespace quarix::app {

class TFormVencimientos : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormVencimientos(QWidget* padre = nullptr);
  ~TFormVencimientos() override;

  db::TDataSet* TablaPrincipal() const override;
  TQuarixTable& Lineas() { return lineas_; }
  TQuarixTable& Diario() { return diario_; }
  db::TDataSource* DS() { return &dsLineas_; }
  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* Rejilla(int pagina) const { return rejillas_[pagina]; }
  // The field the lines are ordered by.
  QString Orden() const { return orden_; }

  void CambiaPagina(int pagina);
  void OrdenaPor(const QString& campo);
  // The state button.
  void Estado();
  void BtnImprimir() { Imprimir(); }

 protected:
  void Anadir() override {}
  void Modificar() override {}
  void Eliminar() override {}
  void Imprimir() override;

 private:
  void MarcaOrden();

  TQuarixTable diario_;
  TQuarixTable lineas_;
  db::TDataSource dsLineas_;
  db::TComponent campos_;
  QTabWidget* paginas_;
  TDBGrid* rejillas_[3] = {};
  QString orden_ = QStringLiteral("Vencimiento");
};

}  // namespace quarix::app
