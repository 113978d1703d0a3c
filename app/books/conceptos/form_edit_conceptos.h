// The editor of one concept, on the shared concept row in insert or edit
// state. "Deducible" belongs to expenses only: for income and investment
// goods it is hidden and stored false.
#pragma once

#include "app/books/common/form_edicion.h"

class QComboBox;
class QPushButton;

namespace quarix {
class TDBCheckBox;
class TDBEdit;
}  // namespace quarix

namespace quarix::app {

class TFormEditConceptos : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditConceptos(QWidget* padre = nullptr);

  TDBEdit* Codigo() const { return codigo_; }
  TDBEdit* Descripcion() const { return descripcion_; }
  QComboBox* Tipo() const { return tipo_; }
  TDBCheckBox* Deducible() const { return deducible_; }
  TDBCheckBox* IVA() const { return iva_; }

  // "Salir": drops the row's changes and closes.
  void Salir();

 protected:
  void AntesDeGrabar() override;
  void showEvent(QShowEvent* evento) override;

 private:
  // Shows the row's type and lays the rule of "Deducible" on it.
  void MuestraTipo();
  void CambiaTipo(int indice);
  void ReglaTipo();

  TDBEdit* codigo_;
  TDBEdit* descripcion_;
  QComboBox* tipo_;
  TDBCheckBox* deducible_;
  TDBCheckBox* iva_;
};

}  // namespace quarix::app
