// The amortization tables by tax regime, on the data module's shared table:
// each tab shows the rows of one regime. With their editor.
#pragma once

#include "app/books/auxiliares/form_edit_auxiliar.h"
#include "app/books/auxiliares/form_tabla_auxiliar.h"

class QTabBar;

namespace quarix {
class TDBRadioGroup;
class TDBSpinEdit;
}  // namespace quarix

namespace quarix::app {

class TFormEditAmortizaciones : public TFormEditAuxiliar {
  Q_OBJECT

 public:
  explicit TFormEditAmortizaciones(QWidget* padre = nullptr);

  TDBEdit* Elemento() const { return elemento_; }
  TDBRadioGroup* Regimen() const { return regimen_; }
  TDBSpinEdit* Coeficiente() const { return coeficiente_; }
  TDBSpinEdit* Periodo() const { return periodo_; }

 private:
  TDBEdit* elemento_;
  TDBRadioGroup* regimen_;
  TDBSpinEdit* coeficiente_;
  TDBSpinEdit* periodo_;
};

class TFormAmortizaciones : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormAmortizaciones(QWidget* padre = nullptr);
  ~TFormAmortizaciones() override;

  QTabBar* Pestanas() const { return pestanas_; }
  // The filter of the tab shown; the listing puts it back after printing.
  void AplicaFiltroPestana();

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
  void NuevaFila() override;
  void Imprimir() override;

 private:
  QTabBar* pestanas_;
};

}  // namespace quarix::app
