// The day-by-day projection of the treasury of a year: every due-date slot
// of the book adds its amount to the income or the payments of its day,
// the balance is carried from an initial one, daily interest is worked out
// at a debtor and a creditor rate, and the statistics of the days follow.
// Balances are kept in ten-thousandths and every sign test is made on
// cents, so that 0.10 + 0.20 - 0.30 is a balance of 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/date_time.h"
#include "platform/db/rounding.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TAjustesCashFlow {
  double saldoInicial = 0;
  TDateTime fechaInicial = 0;
  double interesDeudor = 27;      // percent a year
  double interesAcreedor = 0.01;  // percent a year
};

struct TDiaCaja {
  TDateTime fecha = 0;
  TCurrency saldoInicial = 0, ingresos = 0, pagos = 0, saldoFinal = 0;
  // The first day carries no interest: its fields stay empty.
  bool conIntereses = false;
  double intsD = 0, intsH = 0, intsT = 0;
};

// A day and its amount, for the greatest balance, income and payments.
struct TDiaImporte {
  TDateTime fecha = 0;
  TCurrency importe = 0;
};

struct TPeriodoCaja {
  TDateTime desde = 0, hasta = 0;
  int dias = 0;
};

struct TEstadisticaCaja {
  int dias = 0, positivos = 0, negativos = 0, cero = 0;
  std::optional<TDiaImporte> mayorPositivo, mayorNegativo, mayorIngresos, mayorPagos;
  std::optional<TPeriodoCaja> periodoPositivo, periodoNegativo;
  // Sums of the day interests, rounded to the currency.
  double totalD = 0, totalH = 0;
  // The net interest rounded: its magnitude and its sign (-1, 0, 1).
  double totalNeto = 0;
  int signoNeto = 0;
};

class TCalculoCashFlow {
 public:
  TCalculoCashFlow(int ano, std::string moneda) : ano_(ano), moneda_(std::move(moneda)) {}

  // The days from the start date (or 1 January) to 31 December, with the
  // due dates of `diario` (walked as it stands, filter included) and
  // their balances and interest. None when the start lies after the year.
  std::vector<TDiaCaja> Calcula(const TAjustesCashFlow& ajustes, db::TDataSet& diario) const;
  TEstadisticaCaja Estadistica(const std::vector<TDiaCaja>& dias) const;

  // The texts the window shows: "365 días.", "20/01/23 con 1500 €",
  // "Del 01/01/23 al 24/01/23. Días: 24", "Ninguno", "127,88".
  static std::string TextoDias(int dias);
  static std::string TextoDia(const std::optional<TDiaImporte>& dia);
  static std::string TextoPeriodo(const std::optional<TPeriodoCaja>& periodo);
  static std::string TextoTotal(double total);
  // "127,87 D", "0,01 H" or "0,00".
  static std::string TextoNeto(const TEstadisticaCaja& e);

 private:
  int ano_;
  std::string moneda_;
};

}  // namespace quarix::app
