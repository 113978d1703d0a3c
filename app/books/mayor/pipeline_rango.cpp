/*
 * Feeds a report with the rows of an indexed table that belong to the current master row. Setting
 * the range walks those rows once to add up the sums and, when date order is asked for, to keep
 * the date and bookmark of each; DoFirst and DoNext then follow the sorted bookmarks instead of
 * the index. Date order must therefore be chosen before the range is set.
 */
#include "app/books/mayor/pipeline_rango.h"

#include <algorithm>
#include <utility>

#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace rp = quintaral::report;

bool TPipelineRango::DoRestrictToMaster(
    const std::vector<std::pair<std::string, rp::TFieldValue>>& claves) {
  std::vector<db::Variant> valores;
  for (const auto& [campo, valor] : claves) {
    if (valor.kind == rp::TFieldValue::Kind::Number)
      valores.emplace_back(valor.number);
    else
      valores.emplace_back(valor.text);
  }
  // The same values at both ends keep just the rows whose key equals the master's.
  tabla_.SetRange(valores, valores);
  sumas_.fill(0);
  orden_.clear();
  restringida_ = true;
  std::vector<std::pair<double, db::TBookmark>> fechas;
  db::TField* fecha = tabla_.FieldByName("Fecha");
  db::TField* retencion = tabla_.FieldByName("CuotaRetencion");
  db::TField* total = tabla_.FieldByName("Total");
  for (tabla_.First(); !tabla_.Eof(); tabla_.Next()) {
    for (int n = 1; n <= 3; ++n) {
      const std::string s = std::to_string(n);
      sumas_[kBases] += tabla_.FieldByName("Base" + s)->AsCurrency().scaled;
      sumas_[kCuotasIVA] += tabla_.FieldByName("CuotaIVA" + s)->AsCurrency().scaled;
      sumas_[kCuotasRE] += tabla_.FieldByName("CuotaRE" + s)->AsCurrency().scaled;
    }
    sumas_[kRetenciones] += retencion->AsCurrency().scaled;
    sumas_[kTotales] += total->AsCurrency().scaled;
    if (ordenFecha_)
      fechas.emplace_back(fecha->IsNull() ? 0.0 : fecha->AsDateTime(), tabla_.Bookmark());
  }
  // A stable sort leaves the rows of one date in index order. A row without a date sorts as 0,
  // ahead of any modern date.
  std::stable_sort(fechas.begin(), fechas.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : fechas) orden_.push_back(std::move(f.second));
  return true;
}

// The sums are left as they are, so Suma still answers for the last master row until another range
// is set.
void TPipelineRango::DoReleaseRestriction() {
  restringida_ = false;
  orden_.clear();
  tabla_.CancelRange();
}

bool TPipelineRango::DoFirst() {
  if (!ordenFecha_ || !restringida_) return TDataSetPipeline::DoFirst();
  posicion_ = 0;
  if (orden_.empty()) return false;
  tabla_.GotoBookmark(orden_[0]);
  return true;
}

bool TPipelineRango::DoNext() {
  if (!ordenFecha_ || !restringida_) return TDataSetPipeline::DoNext();
  // With three rows the positions go 0, 1, 2; reaching 3 ends the walk without moving the table.
  if (++posicion_ >= orden_.size()) return false;
  tabla_.GotoBookmark(orden_[posicion_]);
  return true;
}

namespace {
constexpr const char* kSumas[][2] = {
    {"BaseTotal", "Base"}, {"CuotaIVATotal", "CuotaIVA"}, {"CuotaRETotal", "CuotaRE"}};
}

// With bases of 100, 50 and 0, BaseTotal gives 150. On an empty table the answer is a default
// value, not a 0.
bool TPipelineRango::DoValue(const std::string& campo, rp::TFieldValue* valor) const {
  for (const auto& s : kSumas) {
    if (!SameTextFold(campo, s[0])) continue;
    if (tabla_.IsEmpty()) {
      *valor = {};
      return true;
    }
    TCurrency suma = 0;
    for (int n = 1; n <= 3; ++n)
      suma += tabla_.FieldByName(s[1] + std::to_string(n))->AsCurrency().scaled;
    *valor = rp::TFieldValue::Number(db::Currency{suma}.ToDouble());
    return true;
  }
  return TDataSetPipeline::DoValue(campo, valor);
}

void TPipelineRango::DoCopyRow(rp::TRowValues* fila) const {
  TDataSetPipeline::DoCopyRow(fila);
  for (const auto& s : kSumas) {
    rp::TFieldValue v;
    DoValue(s[0], &v);
    fila->emplace_back(s[0], std::move(v));
  }
}

}  // namespace quarix::app
