// The security settings: protection of the program with an access code, and
// its periodic renewal.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

namespace quarix {
class TDBCheckBox;
class TDBEdit;
class TPageControl;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormSeguridad : public TForm {
  Q_OBJECT

 public:
  explicit TFormSeguridad(QWidget* parent = nullptr);
  ~TFormSeguridad() override;

  TPageControl* Paginas() const { return paginas_; }
  TDBCheckBox* CheckAcceso() const { return acceso_; }
  TDBCheckBox* CheckRenovar() const { return renovar_; }
  TRadioGroup* Periodo() const { return periodo_; }
  TDBEdit* Dias() const { return dias_; }

  // Each handler answers a signal of its control. The constructor also calls CheckAccesoClick and
  // DiasChange once, so they must work without a user action behind them.
  void CheckAccesoClick();
  void CheckRenovarClick();
  void PeriodoClick(int indice);
  void DiasChange();
  void BitBtnGrabarClick();
  void BitBtnSalirClick();

 private:
  TPageControl* paginas_;
  TDBCheckBox* acceso_;
  TDBCheckBox* renovar_;
  TRadioGroup* periodo_;
  TDBEdit* dias_;
  QLabel* candado_;
  QLabel* explicacion_;
  // True while PeriodoClick or DiasChange updates the other control; each returns at once when it
  // is set, which stops them from calling each other in turn.
  bool cambiando_ = false;
};

}  // namespace quarix::app
