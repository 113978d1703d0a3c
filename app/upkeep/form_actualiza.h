// The window of the schema update that the start-up check shows when the
// data folders are older than the program.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

namespace quarix::app {

class TFormActualiza : public TForm {
  Q_OBJECT

 public:
  // The root is the current folder when the window is created.
  explicit TFormActualiza(QWidget* parent = nullptr);

  void Aceptar();
  // After a failure: says the program will end and closes with mrAbort,
  // which the start-up check takes as the order to end the program.
  void Salir();

  QLabel* LabelAccion;
  QPushButton* BtnAceptar;
  QPushButton* BtnSalir;

 private:
  std::string raiz_;
};

void RegistraFormActualiza();

}  // namespace quarix::app
