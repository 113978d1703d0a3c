// One collection of an issued invoice or payment of a received one, on the
// shared collections row in insert or edit state. "Aceptar" checks the
// date, the amount against what is pending (LimitePendiente) and the
// concept, then stores the row; every close drops what was not stored.
#pragma once

#include "platform/ui/form.h"

class QLabel;

namespace quarix {
class TDBDateEdit;
class TDBEdit;
}  // namespace quarix

namespace quarix::app {

class TFormCobro : public TForm {
  Q_OBJECT

 public:
  // `pendiente` is the browser's pending amount of the invoice.
  TFormCobro(double pendiente, bool alta, QWidget* padre = nullptr);

  bool Alta() const { return alta_; }
  double LimitePendiente() const { return limite_; }
  TDBDateEdit* EditFecha() const { return fecha_; }
  TDBEdit* EditImporte() const { return importe_; }
  TDBEdit* EditConcepto() const { return concepto_; }
  void Aceptar();

 protected:
  void showEvent(QShowEvent* evento) override;
  void FormClose(TCloseAction& accion) override;

 private:
  bool alta_;
  double limite_ = 0;
  TDBDateEdit* fecha_;
  TDBEdit* importe_;
  TDBEdit* concepto_;
  QLabel* pendiente_;
};

}  // namespace quarix::app
