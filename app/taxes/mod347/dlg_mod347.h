// "Modelo 347. Declaración anual de operaciones": the year's clients and
// suppliers above the minimum computed into mod347, then either previewed
// as the facsimile or, on the official path, written as the tax agency's
// record file of the year with its additional record.
#pragma once

#include <memory>
#include <string>

#include "app/taxes/mod347/calculo_mod347.h"
#include "app/taxes/mod347/informe_mod347.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/ui/form.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TCalcEdit;
class TDatePicker;
}  // namespace quarix

namespace quarix::app {

enum class TDiseno347;

class TDlgMod347 : public TForm {
  Q_OBJECT

 public:
  explicit TDlgMod347(QWidget* padre = nullptr);
  ~TDlgMod347() override;

  TCalcEdit* EditImporte = nullptr;
  QLabel* LabelEjercicio = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFechaAEAT = nullptr;
  QPushButton* BtnAceptar = nullptr;
  QPushButton* BtnCancelar = nullptr;

  // The dialog's own components on the year's tables: the data module's
  // shared ones keep their index, filter and position.
  TQuarixTable Diario, Clientes, Mod347;
  db::TDataSource DS_Mod347;
  quintaral::report::TDataSetPipeline ppMod347;
  std::unique_ptr<quintaral::report::TReport> Report347;
  TEtiquetas347 Etiquetas;
  TCalculoMod347 Calculo;

  void CheckBoxAEATClick();
  void BtnAceptarClick();
  void CalculaDatos();
  // The record file of each design; false when nothing could be written
  // for a reason that keeps the dialog open.
  bool ImprimeAEAT();
  bool ImprimeAEAT2008();
  bool ImprimeAEAT2011();

 private:
  bool GrabaAEAT(TDiseno347 diseno);
  void Previsualiza();
};

}  // namespace quarix::app
