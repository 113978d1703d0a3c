// The settings of backup reminders and automatic copies, and which fiscal
// years the automatic copy takes.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quarix {
class TPageControl;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TArbolEjercicios;

class TFormConfigBackup : public TForm {
  Q_OBJECT

 public:
  explicit TFormConfigBackup(QWidget* parent = nullptr);

  void CargaTreeView();
  void GrabaTreeView();
  // Leaving the folder field: false keeps the focus there.
  bool SalidaRuta();
  // "&Grabar": false, after its message, when a check fails.
  bool Grabar();
  void Salir();

  TPageControl* PageControl;
  QCheckBox *CheckObligar, *CheckAutomatica, *CheckEncriptar;
  QSpinBox *EditDias, *EditDiasAutomatica;
  TRadioGroup *RadioPeriodo, *RadioAutomatica;
  QLineEdit *EditClave, *EditRuta;
  TArbolEjercicios* TreeView;
  QPushButton *BtnGrabar, *BtnSalir;

 private:
  void Habilita();
  void Carga();
};

// Days of each item of the two period groups ("Especial" last, no days).
const std::vector<int>& DiasPeriodoSolicitud();
const std::vector<int>& DiasPeriodoAutomatica();

}  // namespace quarix::app
