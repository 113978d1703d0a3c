// The period of the ledger by concept: the whole open year, or the days
// between two dates, which "Aceptar" takes only in order.
#pragma once

#include "platform/db/date_time.h"
#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgFechasMayor : public TForm {
  Q_OBJECT

 public:
  explicit TDlgFechasMayor(QWidget* padre = nullptr);

  // Opens on the whole year, or on the interval given.
  void SetPeriodo(bool ejercicioCompleto, TDateTime desde, TDateTime hasta);
  bool EjercicioCompleto() const;
  TDateTime Desde() const;
  TDateTime Hasta() const;
  QString TextoDesde() const;
  QString TextoHasta() const;

  TRadioGroup* Opciones() const { return opciones_; }
  TDatePicker* EditDesde() const { return desde_; }
  TDatePicker* EditHasta() const { return hasta_; }

  // "Aceptar": closes with OK only when the dates are in order.
  void Aceptar();

 private:
  void CambiaOpcion();

  TRadioGroup* opciones_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
};

}  // namespace quarix::app
