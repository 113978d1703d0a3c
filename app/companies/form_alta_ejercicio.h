// A new fiscal year of the company Empresas stands on: its year, working
// scope, currency and cash criterion, optionally with tables imported from
// another company-year of the same level and currency.
#pragma once

#include <QString>

#include "platform/db/date_time.h"
#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace quarix {
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormAltaEjercicio : public TForm {
  Q_OBJECT

 public:
  explicit TFormAltaEjercicio(QWidget* parent = nullptr);

  QSpinBox* Ano() const { return ano_; }
  TDatePicker* AmbitoInicial() const { return ambitoInicial_; }
  TDatePicker* AmbitoFinal() const { return ambitoFinal_; }
  TRadioGroup* Moneda() const { return moneda_; }
  QCheckBox* Importar() const { return importar_; }
  QCheckBox* Recc() const { return recc_; }
  QCheckBox* Dato(int i) const { return datos_[i]; }
  const QString& Empresa() const { return empresa_; }

  int AnoPropuesto();
  void AnoExit();
  void ImportarClick();
  void SeleccionarClick();
  void BitBtnAceptarClick();

  // The origin as the selection window left it (tests set it directly).
  void FijaOrigen(const QString& empresa, const QString& ejercicio, int nivel,
                  const QString& moneda);

 private:
  void FijaRango(int ano);
  bool Acepta();

  QString empresa_;
  int nivel_ = 0;
  QSpinBox* ano_;
  TDatePicker* inicio_;
  TDatePicker* fin_;
  TDatePicker* ambitoInicial_;
  TDatePicker* ambitoFinal_;
  TRadioGroup* moneda_;
  QCheckBox* recc_;
  QCheckBox* importar_;
  QPushButton* seleccionar_;
  QLabel* origen_;
  QCheckBox* datos_[4];
  QProgressBar* progreso_;
  QPushButton* cancelar_;
  QString origenEmpresa_, origenEjercicio_, origenMoneda_;
};

}  // namespace quarix::app
