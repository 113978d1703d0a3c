// Model 390, the annual VAT summary: the whole book of the open year
// accumulated by VAT code and rate and previewed as the printed summary.
#pragma once

#include <memory>

#include "app/taxes/mod390/calculo_mod390.h"
#include "engine/components/quarix_table.h"
#include "platform/ui/form.h"

class QComboBox;
class QPushButton;

namespace quintaral::report {
class TReport;
class TDataSetPipeline;
}  // namespace quintaral::report

namespace quarix::app {

class TDlgMod390 : public TForm {
  Q_OBJECT
 public:
  // Creates the two in-memory tables of the computation; they are deleted
  // with the dialog.
  explicit TDlgMod390(QWidget* parent = nullptr);
  ~TDlgMod390() override;

  QComboBox* ComboEjercicio = nullptr;
  QPushButton* BtnAceptar = nullptr;
  QPushButton* BtnCancelar = nullptr;
  // The dialog's own table of the book, on index "Fecha": the data
  // module's shared table is never moved.
  TQuarixTable Diario;
  std::unique_ptr<TCalculoMod390> Calculo;
  std::unique_ptr<quintaral::report::TDataSetPipeline> ppDetalleIVA;
  std::unique_ptr<quintaral::report::TReport> Report390;

  // Computes, previews the summary and closes; a computation that fails
  // shows its message and keeps the dialog open.
  void BtnAceptarClick();
  void CalculaDatos();
};

}  // namespace quarix::app
