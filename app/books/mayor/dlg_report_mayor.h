// The listing of the ledger by concept: the book rows of a period for a
// range of concepts (by description) of one book, grouped by concept with
// the sums of each, on A4 landscape.
#pragma once

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QGroupBox;

namespace quarix {
class TDBLookupCombo;
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportMayor : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportMayor(QWidget* padre = nullptr);
  ~TDlgReportMayor() override;

  TDatePicker* DesdeFecha() const { return desdeFecha_; }
  TDatePicker* HastaFecha() const { return hastaFecha_; }
  // " Libro ": 0 incomes, 1 expenses, 2 investment goods.
  TRadioGroup* Libro() const { return libro_; }
  QGroupBox* GrupoConceptos() const { return grupoConceptos_; }
  TDBLookupCombo* DesdeConcepto() const { return desde_; }
  TDBLookupCombo* HastaConcepto() const { return hasta_; }

  void Imprime(bool pantalla) override;

 private:
  void ReglaTipo();

  db::TComponent campos_;
  TQuarixTable conceptos_, lista_, diario_;
  db::TDataSource dsConceptos_, dsLista_, dsDiario_;
  TDatePicker* desdeFecha_;
  TDatePicker* hastaFecha_;
  TRadioGroup* libro_;
  QGroupBox* grupoConceptos_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
};

}  // namespace quarix::app
