// The ledger by concept: the concepts of the year one at a time, with the
// book rows of the current one (the whole year or a period, under the
// activity filter) and their running balance, walked again whenever the
// concept, the period or the activity filter changes and after a row is
// changed, so that the balances, the grid's footer and "Saldo:" always
// belong to the rows shown.
#pragma once

#include <memory>

#include "app/books/clientes/saldo_mayor.h"
#include "app/books/common/form_libro.h"
#include "app/common/ventanas_registradas.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time.h"

class QLabel;
class QRadioButton;
class QTabWidget;

namespace quarix {
class TDBGrid;
}  // namespace quarix

namespace quarix::app {

class TFormMayor : public TFormLibro, public IVentanaFiltrable {
  Q_OBJECT

 public:
  explicit TFormMayor(QWidget* padre = nullptr);
  ~TFormMayor() override;

  // The concepts walked, and the book rows of the current one on the index
  // TipoFecha.
  TQuarixTable Conceptos;
  TQuarixTable Diario;

  db::TDataSet* TablaPrincipal() const override;
  void AplicaFiltroActividad() override;

  TDBGrid* Rejilla() const { return rejilla_; }
  QLabel* LabelSaldo() const { return saldo_; }
  QLabel* LabelPeriodo() const { return periodo_; }
  // "Ordenar por:".
  QRadioButton* PorCodigo() const { return porCodigo_; }
  QRadioButton* PorDescripcion() const { return porDescripcion_; }
  QTabWidget* Detalle() const { return detalle_; }

  // The balance walk of the current concept.
  TResultadoSaldo CalculaSaldos();
  // The period: the whole year, or from one date to the other (as shown).
  void EstablecePeriodo(bool completo, TDateTime desde, TDateTime hasta);
  // "Establecer Rango de Fechas".
  void RangoFechas();
  // "Buscar Concepto".
  void BuscarConcepto();

 protected:
  void Anadir() override {}
  void Modificar() override;
  void Eliminar() override {}
  void Imprimir() override;

 private:
  class EnlaceConceptos;
  void ConceptoMovido();
  void MuestraSaldo(TCurrency saldo);

  db::TComponent campos_;
  db::TDataSource dsConceptos_, dsDiario_;
  TDBGrid* rejilla_;
  QLabel* saldo_;
  QLabel* periodo_;
  QRadioButton* porCodigo_;
  QRadioButton* porDescripcion_;
  QTabWidget* detalle_;
  std::unique_ptr<EnlaceConceptos> enlace_;
  bool completo_ = true;
  TDateTime desde_ = 0, hasta_ = 0;
  std::string ultimoConcepto_;
  bool calculando_ = false;
};

}  // namespace quarix::app
