// Deletion of tracking rows in bulk, by date or by copy number; each copy's
// detail rows go with it.
#pragma once

#include "platform/ui/form.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quarix {
class TRadioGroup;
}

namespace quarix::app {

class TDlgBorrarBackup : public TForm {
  Q_OBJECT

 public:
  explicit TDlgBorrarBackup(QWidget* parent = nullptr);

  void Aceptar();

  TRadioGroup* RadioSeleccion;
  QDateEdit *EditDesdeFecha, *EditHastaFecha;
  QSpinBox *EditDesdeNumero, *EditHastaNumero;
  QLabel* LabelAccion;
  QPushButton *BtnAceptar, *BtnCancelar;

 private:
  void Actualiza();
};

}  // namespace quarix::app
