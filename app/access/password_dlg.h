// The login at start: the typed code, scrambled, is searched among the
// users' rows of Password; every attempt is written to the access log and
// the third failure of the run ends the program.
#pragma once

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TEdit;
}

namespace quarix::app {

class TPasswordDlg : public TForm {
  Q_OBJECT

 public:
  explicit TPasswordDlg(QWidget* parent = nullptr);

  TEdit* Password() const { return password_; }
  void BitBtnAceptarClick();
  void BitBtnAyudaClick();

  // Failures of this run; tests start a run afresh.
  static int Intentos();
  static void ReiniciaIntentos();
  // True while some user still has the first-access code.
  static bool PrimerAccesoVigente();

 private:
  TEdit* password_;
};

}  // namespace quarix::app
