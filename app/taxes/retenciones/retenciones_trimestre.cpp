/*
 * Adds up the withholdings of one kind for a quarter of the open year. Selecciona puts the same
 * filter on Diario, which supplies the amounts, and on SumQuery, which supplies the payees;
 * Calcula then walks both. CalculaPerceptores relies on the filter left by the last selection.
 */
#include "app/taxes/retenciones/retenciones_trimestre.h"

#include <set>

#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "app/taxes/retenciones/diario_retenciones.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// 12345 stays 12345 in a peseta year and becomes 123.45 in any other currency.
double Importe(TCentimos c) {
  return DM->MonedaEjercicio == "PTA" ? static_cast<double>(c) : static_cast<double>(c) / 100;
}

}  // namespace

double TResumenRetenciones::Base() const { return Importe(base); }
double TResumenRetenciones::Retenciones() const { return Importe(retenciones); }

TRetencionesTrimestre::TRetencionesTrimestre(char tipoRetencion) : tipo_(tipoRetencion) {
  PreparaDiarioRetenciones(Diario, campos_);
  DSDiario.SetDataSet(&Diario);
  SumQuery.SetDatabaseName(DM->RutaEmpresa);
  // The filter copied from Diario is applied to this result, so a field named in the filter has to
  // be among these columns.
  SumQuery.SetSQL(
      "SELECT ACTIVIDAD,CLIENTE,Fecha,TIPO,TIPORETENCION,CUOTARETENCION\n"
      "FROM DIARIO");
  SumQuery.Open();
}

TRetencionesTrimestre::~TRetencionesTrimestre() {
  DSDiario.SetDataSet(nullptr);
  SumQuery.Close();
  Diario.Close();
}

std::string TRetencionesTrimestre::FiltroTrimestre(int q) const {
  const std::string t = std::to_string(q);
  return "Fecha>='" + FechaFiltro(InicioTrimestre(t)) + "' AND Fecha<='" +
         FechaFiltro(FinTrimestre(t)) + "'" +
         " and Tipo='G' and CuotaRetencion<>0 and TipoRetencion='" + std::string(1, tipo_) + "'";
}

void TRetencionesTrimestre::Selecciona(int q) {
  Diario.SetFilteredProperty(false);
  Diario.SetFilter(FiltroTrimestre(q));
  DM->EstableceFiltroActividad(Diario);
  // The payees are counted over exactly the rows that were summed.
  SumQuery.SetFilteredProperty(false);
  // Copied after the activity condition has been applied, so that both sets hold the same rows.
  SumQuery.SetFilter(Diario.Filter());
  SumQuery.SetFilteredProperty(true);
  Diario.SetFilteredProperty(true);
}

TResumenRetenciones TRetencionesTrimestre::Calcula(int q) {
  Selecciona(q);
  const std::string& moneda = DM->MonedaEjercicio;
  TResumenRetenciones r;
  Diario.DisableControls();
  try {
    for (Diario.First(); !Diario.Eof(); Diario.Next()) {
      r.base += Centimos(Diario.FieldByName("BaseTotal")->AsFloat(), moneda);
      r.retenciones += Centimos(Diario.FieldByName("CuotaRetencion")->AsFloat(), moneda);
    }
    Diario.First();
  } catch (...) {
    Diario.EnableControls();
    throw;
  }
  Diario.EnableControls();
  r.perceptores = CalculaPerceptores();
  return r;
}

int TRetencionesTrimestre::CalculaPerceptores() {
  // The set drops repeats: three rows from two suppliers count as 2.
  std::set<std::string> clientes;
  for (SumQuery.First(); !SumQuery.Eof(); SumQuery.Next())
    clientes.insert(SumQuery.FieldByName("CLIENTE")->AsString());
  return static_cast<int>(clientes.size());
}

std::array<TResumenRetenciones, 4> TRetencionesTrimestre::CalculaAno(int restaura) {
  std::array<TResumenRetenciones, 4> r;
  for (int q = 1; q <= 4; ++q) r[q - 1] = Calcula(q);
  // Run only for its effect on the filters and the cursor; the figures it returns are not needed.
  Calcula(restaura);
  return r;
}

}  // namespace quarix::app
