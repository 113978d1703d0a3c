// The tax types with their VAT and surcharge rates, on the data module's
// shared table, with their editor.
#pragma once

#include "app/books/auxiliares/form_edit_auxiliar.h"
#include "app/books/auxiliares/form_tabla_auxiliar.h"

namespace quarix {
class TDBCalcEdit;
}

namespace quarix::app {

class TFormEditImpuestos : public TFormEditAuxiliar {
  Q_OBJECT

 public:
  explicit TFormEditImpuestos(QWidget* padre = nullptr);

  TDBEdit* Codigo() const { return codigo_; }
  TDBEdit* Descripcion() const { return descripcion_; }
  TDBCalcEdit* IVA() const { return iva_; }
  TDBCalcEdit* Recargo() const { return recargo_; }

 private:
  TDBEdit* codigo_;
  TDBEdit* descripcion_;
  TDBCalcEdit* iva_;
  TDBCalcEdit* recargo_;
};

class TFormImpuestos : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormImpuestos(QWidget* padre = nullptr);

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
  void Imprimir() override;
};

}  // namespace quarix::app
