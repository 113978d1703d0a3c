// The data root: the folder that holds the six data folders, recorded as
// [FICHEROS] "RUTA:" in a QUINTARAL.INI that the caller names.
#pragma once

#include "app/common/ventanas_registradas.h"
#include "platform/ui/form.h"

namespace quarix {
class TPathEdit;
}

namespace quarix::app {

class TFormDatos : public TForm, public IVentanaFicheroIni {
  Q_OBJECT

 public:
  explicit TFormDatos(QWidget* parent = nullptr);

  QString FicheroIni() const { return ficheroIni_; }
  // The INI to read and write; set by the caller before showing.
  void SetFicheroIni(const QString& fichero) override;
  TPathEdit* Ruta() const { return ruta_; }
  void BitBtnGrabarClick();

 private:
  QString ficheroIni_;
  TPathEdit* ruta_;
};

}  // namespace quarix::app
