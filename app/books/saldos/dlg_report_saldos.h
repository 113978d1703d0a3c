// "Listado de Clientes y Proveedores (Saldos)": the client balance window's
// table printed for a range of codes or of names, quarterly or monthly,
// with the page-foot "T O T A L E S:". The window is opened for the listing
// when it is closed, and closed again after.
#pragma once

#include <string>

#include "app/common/dlg_listado.h"
#include "app/books/common/rango_clientes.h"

class QStackedWidget;

namespace quarix {
class TDBLookupCombo;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportSaldos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportSaldos(QWidget* padre = nullptr);
  ~TDlgReportSaldos() override;

  TRadioGroup* Listado() const { return listado_; }
  TRadioGroup* Orden() const { return orden_; }
  TRadioGroup* Tipo() const { return tipo_; }
  TDBLookupCombo* DesdeCodigo() const { return rango_.DesdeCodigo(); }
  TDBLookupCombo* HastaCodigo() const { return rango_.HastaCodigo(); }
  TDBLookupCombo* DesdeNombre() const { return rango_.DesdeNombre(); }
  TDBLookupCombo* HastaNombre() const { return rango_.HastaNombre(); }

  void Imprime(bool pantalla) override;

  // The filter of the balance table for a range: of names ("Descripcion",
  // as the listing has always written it) or of codes.
  static std::string FiltroNombres(const std::string& desde, const std::string& hasta);
  static std::string FiltroCodigos(const std::string& desde, const std::string& hasta);

 private:
  void ReglaTipo();
  void ReglaOrden();

  TRangoClientes rango_;
  TRadioGroup* listado_ = nullptr;
  TRadioGroup* orden_ = nullptr;
  TRadioGroup* tipo_ = nullptr;
  QStackedWidget* parametros_ = nullptr;
};

}  // namespace quarix::app
