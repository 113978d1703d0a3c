// The choice of the company-year to work on: accepting opens it in the data
// module and leaves the choice for the caller.
#pragma once

#include <QString>

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TTreeView;
}

namespace quarix::app {

class TFormSelecEmp : public TForm {
  Q_OBJECT

 public:
  explicit TFormSelecEmp(QWidget* parent = nullptr);

  TTreeView* Arbol() const { return arbol_; }
  QPushButton* Aceptar() const { return aceptar_; }
  void BitBtnAceptarClick();
  void Expandir();
  void Contraer();

  // The choice, once accepted.
  const QString& Empresa() const { return empresa_; }
  const QString& Ejercicio() const { return ejercicio_; }
  int Nivel() const { return nivel_; }
  const QString& Moneda() const { return moneda_; }

 private:
  void ActualizaAceptar();

  TTreeView* arbol_;
  QPushButton* aceptar_;
  QString empresa_, ejercicio_, moneda_;
  int nivel_ = 0;
};

}  // namespace quarix::app
