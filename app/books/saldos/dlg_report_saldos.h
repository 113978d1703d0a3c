// "Listado de Clientes y Proveedores (Saldos)": the client balance window's
// table printed for a range of codes or of names, quarterly or monthly,
// with the page-foot "T O T A L E S:". The window is opened for the listing
// when it is closed, and closed again after.
#pragma once

#include <memory>

#include "app/books/comun/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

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
  TDBLookupCombo* DesdeCodigo() const { return desdeCodigo_; }
  TDBLookupCombo* HastaCodigo() const { return hastaCodigo_; }
  TDBLookupCombo* DesdeNombre() const { return desdeNombre_; }
  TDBLookupCombo* HastaNombre() const { return hastaNombre_; }

  void Imprime(bool pantalla) override;

  // The filter of the balance table for a range: of names ("Descripcion",
  // as the listing has always written it) or of codes.
  static std::string FiltroNombres(const std::string& desde, const std::string& hasta);
  static std::string FiltroCodigos(const std::string& desde, const std::string& hasta);

 private:
  void ReglaTipo();
  void ReglaOrden();

  std::unique_ptr<TQuarixTable> clientes_, nombres_;
  db::TDataSource ds_, dsNombres_;
  TRadioGroup* listado_ = nullptr;
  TRadioGroup* orden_ = nullptr;
  TRadioGroup* tipo_ = nullptr;
  QStackedWidget* parametros_ = nullptr;
  TDBLookupCombo *desdeCodigo_ = nullptr, *hastaCodigo_ = nullptr;
  TDBLookupCombo *desdeNombre_ = nullptr, *hastaNombre_ = nullptr;
};

}  // namespace quarix::app
