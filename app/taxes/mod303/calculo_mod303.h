// The figures of model 303 for one quarter, computed from the book of
// income, expenses and invoices: which rows feed which box, the rate bands
// with their mean rates, and the result. No window: the dialog, the record
// writers and the printed model read the totals from here.
#pragma once

#include <array>
#include <string>

#include "app/data/lineas_iva.h"

namespace quarix {
class TQuarixTable;
}
namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TBandaMod303 {
  double Base = 0;
  double Tipo = 0;  // the last percentage added, then the band's mean rate
  double Cuota = 0;
};

struct TSoportadoMod303 {
  double Base = 0;
  double Cuota = 0;
};

class TCalculoMod303 {
 public:
  // The currency of the open year ("EUR", or "PTA" for whole units).
  explicit TCalculoMod303(std::string moneda);

  // Every total back to zero but the compensation and the no-activity mark,
  // which only the data dialog sets.
  void Inicializa();

  // The band of a VAT percentage (0, 1, 2 for bands 1 to 3): below 7, 7 to
  // below 16, 16 and up; a surcharge: below 1, 1 to below 4, 4 and up. The
  // percentage is compared rounded to two decimals.
  static int BandaIVA(double porcentaje);
  static int BandaRecargo(double porcentaje);
  // The deductible slot (0 to 7) of a received row by its class and type
  // ("G" current expense, anything else an investment good); -1 for a class
  // the received book never holds.
  static int SlotSoportado(int clase, const std::string& tipo);

  void SumaIVARepercutido(double porcentaje, double base, double cuota);
  void SumaRecargo(double porcentaje, double base, double cuota);
  // Adds the current row of the received (TipoIVA 'S') or issued ('R') book.
  void SumaFilaSoportada(const db::TDataSet& fila);
  void SumaFilaRepercutida(const db::TDataSet& fila);
  // The issued lines of a row of the ordinary classes into the bands.
  void SumaLineasRepercutidas(const TLineasIVA& lineas);
  // Replaces the rate of every band by its mean rate, rounded by the year's
  // rule.
  void CalculaTipoMedio();
  // Total cuota devengada, total a deducir, diferencia and resultado.
  void CalculaTotales();

  // The whole quarter (1 to 4) over a table of the book: received rows, then
  // issued rows, those whose month lies in the quarter, then the mean rates
  // and the totals. The table is left filtered to the issued book.
  void CalculaDatos(TQuarixTable& diario, int trimestre);

  // Either total is not zero in cents: with the no-activity mark set the
  // user is warned.
  bool HayImportes() const;
  // "I" to pay, "C" to compensate, "D" to refund, "" for a zero result, "N"
  // with the no-activity mark (the rules of the record of 2009 to 2013).
  std::string TipoDeclaracion(int trimestre, int devComp) const;
  int SignoResultado() const;

  std::string Moneda;
  int Trimestre = 0;
  std::array<TBandaMod303, 3> IVA{};
  std::array<TBandaMod303, 3> Recargo{};
  std::array<TSoportadoMod303, 8> Soportado{};
  TSoportadoMod303 AdquisicionesIntracom{};
  double EntregasIntracom = 0;
  double Exportaciones = 0;
  double SumaBaseIVA = 0, SumaCuotaIVA = 0, SumaBaseRecargo = 0, SumaCuotaRecargo = 0;
  double TotalDevengada = 0, TotalDeducir = 0, Diferencia = 0, Resultado = 0;
  double Compensacion = 0;
  bool SinActividad = false;
};

}  // namespace quarix::app
