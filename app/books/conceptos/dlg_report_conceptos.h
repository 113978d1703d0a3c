// The listing of the concepts, in description order, from one description
// to another.
#pragma once

#include <memory>

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

namespace quarix {
class TDBLookupCombo;
}

namespace quarix::app {

class TDlgReportConceptos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportConceptos(QWidget* padre = nullptr);
  ~TDlgReportConceptos() override;

  TDBLookupCombo* Desde() const { return desde_; }
  TDBLookupCombo* Hasta() const { return hasta_; }

  void Imprime(bool pantalla) override;

 private:
  std::unique_ptr<TQuarixTable> conceptos_;
  db::TDataSource ds_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
};

}  // namespace quarix::app
