// "Listado de Retenciones": the book rows with a withholding between two
// dates, of the income rows ("Practicadas") or of the expense rows
// ("Soportadas"), previewed or printed. The dialog stays open after each
// print until "&Cerrar".
#pragma once

#include <string>

#include "app/common/dlg_listado.h"
#include "app/taxes/retenciones/listado_retenciones.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

namespace quarix {
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportRetenciones : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportRetenciones(QWidget* padre = nullptr);
  ~TDlgReportRetenciones() override;

  // Type filter, activity condition and the range of dates; whether any
  // row is in it.
  bool EstableceFiltro();
  // The listing to the screen or the printer; the range is removed after.
  void Imprime(bool pantalla) override;

  TQuarixTable Diario;
  db::TDataSource DSDiario;
  TRadioGroup* RadioTipo = nullptr;
  TDatePicker* DesdeFecha = nullptr;
  TDatePicker* HastaFecha = nullptr;

 private:
  TTipoRetenciones Tipo() const;
  db::TComponent campos_;
};

}  // namespace quarix::app
