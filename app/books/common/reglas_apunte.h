// The meaning of a row of the book (table Diario), as rules over the row's
// values that every writer calls: the entry form, the periodic income
// generator, the due-dates book, the test fixtures. Amounts round by the
// open year's rule (TDM::Redondea: cents, or whole pesetas in a peseta
// year) and every test of an amount is made in cents.
#pragma once

#include <array>
#include <string>

#include "platform/db/date_time.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

// The stored values of one book row.
struct TValoresApunte {
  int Actividad = 1;
  std::string Tipo = "G";  // 'I' income, 'G' expense, 'B' investment good
  std::string TipoIVA;     // 'R' issued, 'S' received, empty: no invoice
  TDateTime Fecha = 0;
  std::string Factura, Cliente, TipoGasto, Concepto;
  std::array<double, 3> Base{}, IVA{}, RE{}, CuotaIVA{}, CuotaRE{};
  std::array<bool, 3> Deducible{true, true, true};
  double Retencion = 0, CuotaRetencion = 0;
  std::string TipoRetencion;  // 'A' rents, 'P' professionals
  int ClasedeIVA = 0;
  double Total = 0;
  std::array<TDateTime, 5> FechaV{}, FechaE{};
  std::array<double, 5> Importe{};
  std::array<std::string, 5> Estado;
  double CodigoIngreso = 0;
  double SaldoMayor = 0;
  bool EsFactura = false;
  bool Recc = false;
};

// The row's values as stored (empty fields read as 0, false or "").
TValoresApunte LeeApunte(const db::TDataSet& diario);
// Writes every value into the current row, which must be in edit or insert
// state; the caller posts it.
void EscribeApunte(db::TDataSet& diario, const TValoresApunte& v);

// Which rows are invoices: an invoice has a VAT or surcharge rate set on some line, or is
// marked as one.
bool EsFacturaApunte(const TValoresApunte& v);
// Which VAT book a row goes to: "R" for an income invoice, "S" for an
// expense or investment invoice, "" for a row that is no invoice.
std::string LibroIVAApunte(const TValoresApunte& v);

// The quotas and the total, each amount rounded by the year's rule.
double CuotaLinea(double porcentaje, double base, const std::string& moneda);
double CuotaRetencionApunte(const TValoresApunte& v, const std::string& moneda);
// Bases, VAT and surcharge of the three lines, less the withholding, as the
// row's quotas stand.
double TotalApunte(const TValoresApunte& v, const std::string& moneda);
// Every quota from the rates, then the total.
void CalculaImportes(TValoresApunte& v, const std::string& moneda);

// Lines in use: line n is in use when it has a base or a quota.
bool LineaUsada(const TValoresApunte& v, int linea, const std::string& moneda);

// The withholding's kind: an expense with a withholding rate or amount needs its kind.
bool NecesitaTipoRetencion(const TValoresApunte& v, const std::string& moneda);

// A row without VAT: the row of a concept that carries no VAT: no client, no invoice
// number, class 0, one base, no rates, quotas or withholding, nothing
// deductible, and the total equal to the base.
void LimpiaApunteSinIVA(TValoresApunte& v);

// Due dates in use: slot n (0 to 4) is in use when its amount is not zero.
bool VencimientoUsado(const TValoresApunte& v, int slot, const std::string& moneda);

}  // namespace quarix::app
