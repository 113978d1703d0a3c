// The listing of the tax types, in code order, from one code to another.
#pragma once

#include <memory>

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

namespace quarix {
class TDBLookupCombo;
}

namespace quarix::app {

class TDlgReportImpuestos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportImpuestos(QWidget* padre = nullptr);
  ~TDlgReportImpuestos() override;

  TDBLookupCombo* Desde() const { return desde_; }
  TDBLookupCombo* Hasta() const { return hasta_; }

  void Imprime(bool pantalla) override;

 private:
  // The lists of the two codes, apart from the shared table the report walks.
  std::unique_ptr<TQuarixTable> lista_;
  db::TDataSource ds_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
};

}  // namespace quarix::app
