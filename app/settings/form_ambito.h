// The working scope of the open fiscal year: the dates within which the
// books may be changed.
#pragma once

#include "platform/db/date_time.h"
#include "platform/ui/form.h"

class QDateEdit;
class QPushButton;

namespace quarix::app {

class TFormAmbito : public TForm {
  Q_OBJECT

 public:
  explicit TFormAmbito(QWidget* parent = nullptr);

  // False, after its message, when a check fails.
  bool Grabar();
  void Salir();

  QDateEdit *EditFechaInicial, *EditFechaFinal, *EditDiarioMinima, *EditDiarioMaxima;
  QPushButton *BtnGrabar, *BtnSalir;

 private:
  bool localizado_ = false;
};

void RegistraFormAmbito();

}  // namespace quarix::app
