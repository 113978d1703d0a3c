/*
 * Projects the cash balance day by day over a year and sums up the result. Calcula first builds
 * one entry per day, then adds the due amounts to their days, and last carries balances and
 * interest forward, so each pass relies on the one before. Estadistica reads those finished days,
 * and the Texto functions turn its figures into text. Amounts are added as scaled integers, while
 * interest is a double that is rounded only in the totals.
 */
#include "app/books/analisis/calculo_cash_flow.h"

#include <array>
#include <cmath>

#include "app/data/centimos.h"
#include "app/data/importes_apunte.h"
#include "app/data/redondeo.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

TCurrency Diezmilesimas(double importe) { return db::Currency::FromDouble(importe).scaled; }

double Importe(TCurrency c) { return static_cast<double>(c) / kCurrencyScale; }

// The longest run of days that keep a sign; the first of equal runs counts.
std::optional<TPeriodoCaja> Periodo(const std::vector<TDiaCaja>& dias, int signo,
                                    const std::string& moneda) {
  std::optional<TPeriodoCaja> mejor;
  size_t i = 0;
  while (i < dias.size()) {
    // A day of balance 0 has sign 0, so it breaks a positive run as well as a negative one.
    if (SignoCentimos(Centimos(dias[i].saldoFinal, moneda)) != signo) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < dias.size() && SignoCentimos(Centimos(dias[j + 1].saldoFinal, moneda)) == signo)
      ++j;
    const int n = static_cast<int>(j - i + 1);
    // The strict comparison keeps the earlier of two equal runs: with signs + + - + + the result
    // is the first two days.
    if (!mejor || n > mejor->dias) mejor = TPeriodoCaja{dias[i].fecha, dias[j].fecha, n};
    i = j + 1;
  }
  return mejor;
}

}  // namespace

std::vector<TDiaCaja> TCalculoCashFlow::Calcula(const TAjustesCashFlow& ajustes,
                                                db::TDataSet& diario) const {
  std::vector<TDiaCaja> dias;
  TDateTime primero = 0, ultimo = 0;
  if (!TryEncodeDate(ano_, 1, 1, primero) || !TryEncodeDate(ano_, 12, 31, ultimo)) return dias;
  // The time of day is dropped so that the start compares equal to its own whole day. A start
  // before the year, 0 included, keeps all its days.
  const TDateTime inicio = std::floor(ajustes.fechaInicial);
  for (TDateTime d = primero; d <= ultimo; d += 1) {
    if (d < inicio) continue;
    TDiaCaja dia;
    dia.fecha = d;
    dias.push_back(dia);
  }
  if (dias.empty()) return dias;
  const TDateTime desde = dias.front().fecha;

  // The due amounts, whatever the state of the slot.
  db::TField* tipo = diario.FieldByName("Tipo");
  std::array<db::TField*, 5> fechas{}, importes{};
  for (int n = 0; n < 5; ++n) {
    fechas[n] = diario.FieldByName("Fecha" + std::to_string(n + 1));
    importes[n] = diario.FieldByName("Importe" + std::to_string(n + 1));
  }
  for (diario.First(); !diario.Eof(); diario.Next()) {
    CompruebaImportesApunte(diario);
    // Any type other than "I" counts as a payment.
    const bool ingreso = tipo->AsString() == "I";
    for (int n = 0; n < 5; ++n) {
      if (importes[n]->IsNull() || fechas[n]->IsNull()) continue;
      const TCurrency importe = importes[n]->AsCurrency().scaled;
      if (Centimos(importe, moneda_) == 0) continue;
      const TDateTime vence = std::floor(fechas[n]->AsDateTime());
      // Amounts due before the first day are left out; they are not folded into the opening
      // balance.
      if (vence < desde || vence > ultimo) continue;
      // The days are consecutive, so the distance from the first one is the index: with a start on
      // 10 January, a due date of 20 January lands in dias[10].
      TDiaCaja& dia = dias[static_cast<size_t>(vence - desde)];
      (ingreso ? dia.ingresos : dia.pagos) += importe;
    }
  }

  // Balances and interest; interest never enters the balances.
  const double acreedor = ajustes.interesAcreedor / 100 / 360;
  // The yearly percentage becomes a daily fraction on a 360-day year: a balance of -1500 at 27
  // percent costs 1500 * 0.27 / 360 = 1.125 a day.
  const double deudor = ajustes.interesDeudor / 100 / 360;
  for (size_t i = 0; i < dias.size(); ++i) {
    TDiaCaja& d = dias[i];
    // Only the first day takes the balance from the settings; each later one opens with the close
    // of the day before, which is why this pass must go in date order.
    d.saldoInicial = i == 0 ? Diezmilesimas(ajustes.saldoInicial) : dias[i - 1].saldoFinal;
    d.saldoFinal = d.saldoInicial + d.ingresos - d.pagos;
    if (i == 0) continue;
    d.conIntereses = true;
    const int signo = SignoCentimos(Centimos(d.saldoFinal, moneda_));
    if (signo > 0) d.intsH = Importe(d.saldoFinal) * acreedor;
    // The balance is negative here, so the minus sign makes intsD a positive cost.
    if (signo < 0) d.intsD = -(Importe(d.saldoFinal) * deudor);
    // Running net from the second day on: it grows with creditor interest and falls with debtor
    // interest.
    d.intsT = dias[i - 1].intsT + d.intsH - d.intsD;
  }
  return dias;
}

TEstadisticaCaja TCalculoCashFlow::Estadistica(const std::vector<TDiaCaja>& dias) const {
  TEstadisticaCaja e;
  double sumaD = 0, sumaH = 0;
  for (const TDiaCaja& d : dias) {
    ++e.dias;
    const TCentimos saldo = Centimos(d.saldoFinal, moneda_);
    if (saldo > 0) {
      ++e.positivos;
      // Ties keep the earliest day, here and in the other maxima, because only a strictly greater
      // amount replaces it.
      if (!e.mayorPositivo || saldo > Centimos(e.mayorPositivo->importe, moneda_))
        e.mayorPositivo = TDiaImporte{d.fecha, d.saldoFinal};
    } else if (saldo < 0) {
      ++e.negativos;
      if (!e.mayorNegativo || saldo < Centimos(e.mayorNegativo->importe, moneda_))
        e.mayorNegativo = TDiaImporte{d.fecha, d.saldoFinal};
    } else {
      ++e.cero;
    }
    const TCentimos ingresos = Centimos(d.ingresos, moneda_);
    if (ingresos > 0 &&
        (!e.mayorIngresos || ingresos > Centimos(e.mayorIngresos->importe, moneda_)))
      e.mayorIngresos = TDiaImporte{d.fecha, d.ingresos};
    const TCentimos pagos = Centimos(d.pagos, moneda_);
    if (pagos > 0 && (!e.mayorPagos || pagos > Centimos(e.mayorPagos->importe, moneda_)))
      e.mayorPagos = TDiaImporte{d.fecha, d.pagos};
    if (d.intsD > 0) sumaD += d.intsD;
    if (d.intsH > 0) sumaH += d.intsH;
  }
  e.periodoPositivo = Periodo(dias, 1, moneda_);
  e.periodoNegativo = Periodo(dias, -1, moneda_);
  // Rounding comes after the sum: three days of 0.004 give 0.012, shown as 0.01, where rounding
  // each day would lose them all.
  e.totalD = RedondeaImporte(sumaD, moneda_);
  e.totalH = RedondeaImporte(sumaH, moneda_);
  // The net is taken from the unrounded sums, so it can differ by a cent from the two totals:
  // 0.006 less 127.874 is -127.868, shown as 127.87, though the totals read 0.01 and 127.87.
  const double neto = sumaH - sumaD;
  // The letter follows the net as shown: a net that rounds to 0 has none.
  e.signoNeto = SignoCentimos(Centimos(neto, moneda_));
  e.totalNeto = std::abs(RedondeaImporte(neto, moneda_));
  if (e.signoNeto == 0) e.totalNeto = 0;
  return e;
}

std::string TCalculoCashFlow::TextoDias(int dias) { return std::to_string(dias) + " días."; }

std::string TCalculoCashFlow::TextoDia(const std::optional<TDiaImporte>& dia) {
  if (!dia) return "Ninguno";
  return db::FormatDateTime("dd/mm/yy", dia->fecha) + " con " +
         db::FormatFloat("0.####", Importe(dia->importe)) + " €";
}

std::string TCalculoCashFlow::TextoPeriodo(const std::optional<TPeriodoCaja>& periodo) {
  if (!periodo) return "Ninguno";
  return "Del " + db::FormatDateTime("dd/mm/yy", periodo->desde) + " al " +
         db::FormatDateTime("dd/mm/yy", periodo->hasta) +
         ". Días: " + std::to_string(periodo->dias);
}

std::string TCalculoCashFlow::TextoTotal(double total) { return db::FormatFloat("0.00", total); }

std::string TCalculoCashFlow::TextoNeto(const TEstadisticaCaja& e) {
  const std::string cifra = TextoTotal(e.totalNeto);
  if (e.signoNeto > 0) return cifra + " H";
  if (e.signoNeto < 0) return cifra + " D";
  return cifra;
}

}  // namespace quarix::app
