// The listing of the register: the goods between two descriptions, with or
// without those given away, each followed by its plan rows of a range of
// years (a good without such rows still prints).
#pragma once

#include <memory>

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QCheckBox;
class QSpinBox;

namespace quarix {
class TDBLookupCombo;
}

namespace quarix::app {

class TDlgReportBienes : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportBienes(QWidget* padre = nullptr);
  ~TDlgReportBienes() override;

  QSpinBox* DesdeAno() const { return desdeAno_; }
  QSpinBox* HastaAno() const { return hastaAno_; }
  TDBLookupCombo* DesdeBien() const { return desde_; }
  TDBLookupCombo* HastaBien() const { return hasta_; }
  QCheckBox* MostrarBajas() const { return bajas_; }

  void Imprime(bool pantalla) override;

 private:
  std::unique_ptr<TQuarixTable> bienes_, amortizaciones_, lista_;
  db::TDataSource dsBienes_, dsAmortizaciones_, dsLista_;
  QSpinBox* desdeAno_;
  QSpinBox* hastaAno_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
  QCheckBox* bajas_;
};

}  // namespace quarix::app
