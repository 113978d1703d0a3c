// The listing dialog of the books: modal and freed after use, with
// "&Visualizar" (to the screen), "Im&primir" (to the printer) and
// "&Cerrar". Every report is prepared through PreparaInforme; a selection
// without rows says so instead of printing an empty report.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/form.h"

class QHBoxLayout;
class QVBoxLayout;

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

// "No existe ningún registro dentro de los parámetros seleccionados para
// confeccionar el listado." (caption "Atención:").
void AvisoListadoVacio(QWidget* padre = nullptr);
// "No existe ningún registro en el fichero para confeccionar el listado.",
// the notice of a browser's "Imprimir" over an empty table.
void AvisoFicheroVacio(QWidget* padre = nullptr);

class TDlgListado : public TForm {
  Q_OBJECT

 public:
  TDlgListado(const QString& clase, const QString& nombre, const QString& titulo, int icono,
              QWidget* padre = nullptr);

  QVBoxLayout* Cuerpo() const { return cuerpo_; }

  // What "&Visualizar" (true) and "Im&primir" (false) do.
  virtual void Imprime(bool pantalla) = 0;

 protected:
  // Prepares the report for the device and prints it; an error of the
  // printing is shown. The dialog then closes.
  void ImprimeInforme(quintaral::report::TReport& informe, bool pantalla);

 private:
  QVBoxLayout* cuerpo_;
};

}  // namespace quarix::app
