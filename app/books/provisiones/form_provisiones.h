// The book of provisions of funds and outlays: the provisions, all the
// outlays, and each provision over its own outlays with their sum and the
// provision's balance. The navigator works on the provisions or on the
// outlays as the first or second page is shown.
#pragma once

#include "app/books/common/form_libro.h"

class QLabel;
class QTabWidget;

namespace quarix {
class TDBGrid;
}

namespace quarix::app {

class TFormProvisiones : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormProvisiones(QWidget* padre = nullptr);
  ~TFormProvisiones() override;

  db::TDataSet* TablaPrincipal() const override;
  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* RejillaProvisiones() const { return provisiones_; }
  TDBGrid* RejillaSuplidos() const { return suplidos_; }
  TDBGrid* RejillaProvSupl() const { return provSupl_; }
  QLabel* Diferencia() const { return diferencia_; }
  QLabel* Suma() const { return suma_; }
  QLabel* Provision() const { return provision_; }

  void CambiaPagina(int pagina);
  // The footer of the outlays of the current provision and the balance.
  void ActualizaPie();
  void BtnImprimir() { Imprimir(); }

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;

 private:
  QTabWidget* paginas_;
  TDBGrid* provisiones_;
  TDBGrid* suplidos_;
  TDBGrid* provisionesTercera_;
  TDBGrid* provSupl_;
  QLabel* provision_;
  QLabel* suma_;
  QLabel* diferencia_;
  // 0: the provisions, 1: the outlays (the third page keeps the one before).
  int tablaNavegador_ = 0;
};

}  // namespace quarix::app
