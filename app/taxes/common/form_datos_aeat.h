// The company's payment and refund data that an official return needs (the
// payment form, the choice for a negative fourth-quarter result, the two
// bank accounts), bound to the open company's row of Empresas, and the
// amounts carried over from earlier periods. The returns show it before
// writing their record; the menu opens it alone to keep the company's data.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quarix {
class TCalcEdit;
class TDBEdit;
class TDBRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormDatosAEAT : public TForm {
  Q_OBJECT

 public:
  // Moves Empresas back to the open company first: another window may have
  // left it on a different row.
  explicit TFormDatosAEAT(QWidget* parent = nullptr);
  ~TFormDatosAEAT() override;

  // Set by the caller before showing it.
  double ResultadoModelo = 0;
  int TrimestreModelo = 0;

  TDBRadioGroup* RadioFPago = nullptr;
  TDBRadioGroup* RadioNegativa = nullptr;
  TDBEdit* EditCCCCobros = nullptr;
  TDBEdit* EditCCCPagos = nullptr;
  QCheckBox* CheckBoxSinActividad = nullptr;
  QLabel* LabelDeducir = nullptr;
  TCalcEdit* EditCompensar = nullptr;
  QLabel* Label2 = nullptr;
  TCalcEdit* EditNegativos = nullptr;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnCancelar = nullptr;

  // RadioNegativa is enabled exactly when the result less the compensation
  // is below zero, counted in cents.
  void EditCompensarChange();
  // "&Grabar": a choice is asked for while RadioNegativa is enabled; then
  // the company row is posted and the dialog closes.
  void BtnImprimirClick();

 private:
  // Gives up the company row's edit when this dialog started it.
  void CancelaEdicion();

  bool editabaAntes_ = false;
  std::string cccPagoInicial_, cccCobroInicial_;
};

}  // namespace quarix::app
