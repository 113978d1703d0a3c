// The book rows of a listing over an indexed table: while the master
// stands on a row, the table is put on the range of the master's key, so a
// master of many rows reads each detail row once. (The report walks the
// master with its controls disabled, so a master link would not follow.)
// Each row also answers BaseTotal, CuotaIVATotal and CuotaRETotal, the
// sums of its three VAT lines. The sums of the rows of each master row
// (bases, VAT, surcharge, withholding and total) are known from the
// moment the range is set, so a master without rows prints its zeros.
#pragma once

#include <array>
#include <vector>

#include "engine/components/quarix_table.h"
#include "platform/db/rounding.h"
#include "platform/report/dataset_pipeline.h"

namespace quarix::app {

class TPipelineRango : public quintaral::report::TDataSetPipeline {
 public:
  TPipelineRango(std::string nombre, db::TDataSource* origen, TQuarixTable& tabla)
      : TDataSetPipeline(nombre, nombre, origen), tabla_(tabla) {}

  enum TSuma { kBases, kCuotasIVA, kCuotasRE, kRetenciones, kTotales, kNumSumas };
  // The sum over the rows of the current master row.
  TCurrency Suma(TSuma s) const { return sumas_[s]; }
  // The rows of each master row come in date order (the same date in the
  // index's order), whatever the index the range is set on.
  void SetOrdenFecha(bool orden) { ordenFecha_ = orden; }

 protected:
  bool DoFirst() override;
  bool DoNext() override;
  bool DoRestrictToMaster(
      const std::vector<std::pair<std::string, quintaral::report::TFieldValue>>& claves) override;
  void DoReleaseRestriction() override;
  bool DoValue(const std::string& campo, quintaral::report::TFieldValue* valor) const override;
  void DoCopyRow(quintaral::report::TRowValues* fila) const override;

 private:
  TQuarixTable& tabla_;
  std::array<TCurrency, kNumSumas> sumas_{};
  bool ordenFecha_ = false;
  bool restringida_ = false;
  std::vector<db::TBookmark> orden_;
  std::size_t posicion_ = 0;
};

}  // namespace quarix::app
