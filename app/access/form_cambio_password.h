// The change of the user's access code: the current code, then the new one
// typed twice; nothing is stored until both entries agree.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TEdit;
}

namespace quarix::app {

class TFormCambioPassword : public TForm {
  Q_OBJECT

 public:
  explicit TFormCambioPassword(QWidget* parent = nullptr);
  ~TFormCambioPassword() override;

  TEdit* ClaveActual() const { return actual_; }
  TEdit* NuevaClave() const { return nueva_; }

  // Leaving the fields (not towards "&Cancelar") and "&Grabar".
  void ClaveActualExit();
  void NuevaClaveExit();
  void BitBtnGrabarClick();

 private:
  enum class TValidacion { Rechazada, PrimeraEntrada, Confirmada };
  TValidacion ValidaNueva();
  bool SaleHaciaCancelar() const;

  TEdit* actual_;
  TEdit* nueva_;
  QPushButton* grabar_;
  QPushButton* cancelar_;
  int fallos_ = 0;
  bool confirmando_ = false;
  bool actualValida_ = false;
  bool validando_ = false;
  QString comprobada_;
  QString primera_;
  std::string indiceAnterior_;
};

}  // namespace quarix::app
