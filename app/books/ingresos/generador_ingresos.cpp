/*
 * Spreads an amount over randomly chosen working days so that the daily totals add up to it
 * exactly. Amounts are whole numbers of the currency's smallest unit, which keeps sums and
 * comparisons exact; `Moneda` decides the conversion to and from `double`. The expected order is
 * `Comprueba` on the parameters, `RellenaFechas` to pick the days, then `GeneraIngresos` to fill
 * them. The later steps rely on the earlier checks and repeat only a few of them.
 */
#include "app/books/ingresos/generador_ingresos.h"

#include <cstdint>
#include <limits>

#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

// Uniform in 0 .. n-1 for ranges past what one call of the random seam covers.
std::int64_t Aleatorio(std::int64_t n) {
  // A range of one value or less gives 0 without using up a random draw.
  if (n <= 1) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (n <= kMax) return Random(static_cast<std::int32_t>(n));
  // Two draws of 2^30 each give 2^60 values; reject the tail that would bias.
  constexpr std::int64_t kParte = std::int64_t{1} << 30;
  const std::int64_t total = kParte * kParte;
  // The largest multiple of n within `total`, so each remainder comes from equally many values.
  // With ten values and n = 3 it would be 9, and a drawn 9 would be thrown again.
  const std::int64_t limite = total - total % n;
  for (;;) {
    const std::int64_t x = std::int64_t{Random(static_cast<std::int32_t>(kParte))} * kParte +
                           Random(static_cast<std::int32_t>(kParte));
    if (x < limite) return x % n;
  }
}

// Integer division truncates towards zero, so these two correct it by one when there is a
// remainder on the relevant side. For a positive b: 7 / 3 gives 3 upwards and 2 downwards, -7 / 3
// gives -2 and -3.
TCentimos DivideArriba(TCentimos a, TCentimos b) { return a / b + ((a % b != 0) && (a > 0)); }
TCentimos DivideAbajo(TCentimos a, TCentimos b) { return a / b - ((a % b != 0) && (a < 0)); }

}  // namespace

const char* const TGeneradorIngresos::kSinMultiplo =
    "No se pueden generar los ingresos: no existe ningún importe múltiplo del campo <Unidades> "
    "entre el <Importe Mínimo> y el <Importe Máximo>.";

TGeneradorIngresos::TGeneradorIngresos(std::string moneda) : Moneda(std::move(moneda)) {}

TCentimos TGeneradorIngresos::EnCentimos(double importe) const { return Centimos(importe, Moneda); }

// Pesetas have no hundredths here: 12345 stands for 12345 in "PTA" and for 123.45 in other
// currencies.
double TGeneradorIngresos::Importe(TCentimos c) const {
  return Moneda == "PTA" ? static_cast<double>(c) : static_cast<double>(c) / 100.0;
}

// A positive unit smaller than one peseta, such as the 0.01 proposed for a new batch, is raised to
// 1 when it converts to less. Zero and negative units are not raised, so `Comprueba` can still
// reject them.
TCentimos TGeneradorIngresos::UnidadEnCentimos(double unidades) const {
  const TCentimos c = EnCentimos(unidades);
  if (c < 1 && unidades > 0 && Moneda == "PTA") return 1;
  return c;
}

// Returns the first failure found, with its number, message and the field concerned; an empty
// result means that all checks passed. The order matters, as later checks compute with values that
// earlier ones have proved positive.
TFalloIngresos TGeneradorIngresos::Comprueba(const TParametrosIngresos& p, std::size_t laborables,
                                             const TValidadoresIngresos& v) const {
  using C = TCampoIngresos;
  auto falla = [](int n, const char* mensaje, C campo) {
    return TFalloIngresos{n, mensaje, campo};
  };
  if (laborables < 1)
    return falla(1, "Debe seleccionar un rango de fechas que tenga por lo menos 1 día laborable",
                 C::FechaHasta);
  if (p.Dias < 1) return falla(2, "Los días con ingresos no pueden ser inferiores a 1", C::Dias);
  // `Dias` is at least 1 here, so the cast cannot turn a negative number into a huge one.
  if (static_cast<std::size_t>(p.Dias) > laborables)
    return falla(3,
                 "Los días con ingresos no pueden ser superiores a los días laborables del período",
                 C::Dias);
  // Without a validator the year check is skipped, whereas the range checks further down fall back
  // to a plain comparison.
  if (v.FechaEjercicio && !v.FechaEjercicio(p.Desde)) return falla(4, "", C::FechaDesde);
  if (v.FechaEjercicio && !v.FechaEjercicio(p.Hasta)) return falla(5, "", C::FechaHasta);
  if (p.Importe <= 0)
    return falla(6, "El campo <Importe a Distribuir> debe contener un valor mayor que 0",
                 C::Importe);
  if (p.Minimo <= 0)
    return falla(7, "El campo <Importe Mínimo> debe contener un valor mayor que 0",
                 C::ImporteMinimo);
  if (p.Maximo <= 0)
    return falla(8, "El campo <Importe Máximo> debe contener un valor mayor que 0",
                 C::ImporteMaximo);
  if (p.Maximo > p.Importe)
    return falla(
        9, "El campo <Importe Máximo> debe ser inferior o igual al campo <Importe a distribuir>",
        C::ImporteMaximo);
  if (p.Unidad <= 0)
    return falla(10, "El campo <Unidades> debe contener un valor mayor que 0", C::Unidades);
  if (p.Concepto.find_first_not_of(' ') == std::string::npos)
    return falla(11, "Por favor, introduzca el Concepto", C::Concepto);
  if (v.Fechas ? !v.Fechas(p.Desde, p.Hasta) : p.Hasta < p.Desde)
    return falla(12, "", C::FechaDesde);
  if (v.Valores ? !v.Valores(p.Minimo, p.Maximo) : p.Maximo < p.Minimo)
    return falla(13, "", C::ImporteMinimo);
  // The target must be reachable with every day at its maximum: 30 days of at most 3000 give
  // 90000, too little for 100000. The next check is the mirror image: 30 days of at least 4000
  // already give 120000.
  if (p.Importe > p.Maximo * p.Dias)
    return falla(
        14,
        "Por favor, aumente el valor del campo <Importe Máximo>. Con el valor actual no se "
        "pueden generar los ingresos.",
        C::ImporteMaximo);
  if (p.Importe < p.Minimo * p.Dias)
    return falla(
        15,
        "Por favor, reduzca el valor del campo <Importe Mínimo>. Con el valor actual no se "
        "pueden generar los ingresos.",
        C::ImporteMinimo);
  // Relies on the earlier check of `Unidad`, without which this could divide by zero.
  if (p.Importe % p.Unidad != 0)
    return falla(16,
                 "El campo <Importe a Distribuir> no es múltiplo del campo <Unidades>. Modifique "
                 "estos campos de forma que la división <Importe a Distribuir>/<Unidades> tenga "
                 "resto 0",
                 C::Importe);
  if (p.Cliente.find_first_not_of(' ') == std::string::npos)
    return falla(17, "Introduzca el cliente. Le recomendamos que  CLIENTES VARIOS CONTADO",
                 C::Ninguno);
  return {};
}

// Starts from all the working days and removes random ones until `Dias` remain, so the survivors
// keep their original order. A negative `Dias` leaves none, and one above the number of days
// leaves them all.
std::vector<TDiaIngreso> TGeneradorIngresos::RellenaFechas(
    const TParametrosIngresos& p, const std::vector<TDateTime>& laborables) const {
  std::vector<TDiaIngreso> dias;
  dias.reserve(laborables.size());
  for (const TDateTime d : laborables) dias.push_back({d, p.Concepto, 0, 0, 0, 0});
  const std::size_t quedan = p.Dias < 0 ? 0 : static_cast<std::size_t>(p.Dias);
  while (dias.size() > quedan) {
    const auto i = Aleatorio(static_cast<std::int64_t>(dias.size()));
    dias.erase(dias.begin() + i);
  }
  return dias;
}

// Tells whether some multiple of `Unidad` lies between the limits. From 1010 to 1040 in units of
// 50, the first candidate is the 21st multiple and the last the 20th, so there is none.
bool TGeneradorIngresos::HayMultiplo(const TParametrosIngresos& p) const {
  if (p.Unidad <= 0) return false;
  return DivideArriba(p.Minimo, p.Unidad) <= DivideAbajo(p.Maximo, p.Unidad);
}

// Draws the multiple, not the amount: 1010 to 1200 in units of 50 gives 21 to 24, hence 1050,
// 1100, 1150 or 1200. Needs `HayMultiplo` to be true, otherwise the result would exceed the
// maximum.
TCentimos TGeneradorIngresos::CalculaIngreso(const TParametrosIngresos& p) const {
  const TCentimos desde = DivideArriba(p.Minimo, p.Unidad);
  const TCentimos hasta = DivideAbajo(p.Maximo, p.Unidad);
  return (desde + Aleatorio(hasta - desde + 1)) * p.Unidad;
}

// Takes the taxes out of a total that includes them. Both rates apply to the base, so they are
// added in the divisor: 121.00 at 21 % and no R.E. gives a base of 100.00 and 21.00 of I.V.A.
void TGeneradorIngresos::Desglosa(TDiaIngreso& dia, double porcIVA, double porcRE) const {
  const double divisor = 1.0 + (porcIVA + porcRE) / 100.0;
  dia.Base = EnCentimos(Importe(dia.Total) / divisor);
  const double base = Importe(dia.Base);
  dia.Iva = EnCentimos(porcIVA * base / 100.0);
  dia.Re = EnCentimos(porcRE * base / 100.0);
}

bool TGeneradorIngresos::GeneraIngresos(const TParametrosIngresos& p,
                                        std::vector<TDiaIngreso>& dias, std::string& error) const {
  if (dias.empty()) {
    error = "No existen días a los que asignar ingresos.";
    return false;
  }
  if (!HayMultiplo(p)) {
    error = kSinMultiplo;
    return false;
  }
  // Totals are worked out apart from `dias`, which therefore stays untouched if the method fails.
  std::vector<TCentimos> totales(dias.size());
  TCentimos suma = 0;
  for (auto& t : totales) {
    t = CalculaIngreso(p);
    suma += t;
  }
  const auto n = static_cast<TCentimos>(totales.size());
  std::size_t fallos = 0;
  while (suma != p.Importe) {
    const TCentimos diferencia = p.Importe - suma;
    // One day's share of the gap, cut down to whole units and with the sign of the gap. With 1000
    // missing, 4 days and units of 100 it is 200; after one day takes it, the share is computed
    // again from 800.
    TCentimos paso = diferencia / (n * p.Unidad) * p.Unidad;
    if (paso == 0) paso = diferencia > 0 ? 1 : -1;
    auto cabe = [&](std::size_t r) {
      const TCentimos v = totales[r] + paso;
      return v >= p.Minimo && v <= p.Maximo;
    };
    std::size_t r = static_cast<std::size_t>(Aleatorio(n));
    if (!cabe(r)) {
      // Counts misses in a row. After as many as there are days, a scan in order replaces the
      // random picks, so the loop cannot go on missing for ever.
      if (++fallos < totales.size()) continue;
      // Random picks keep missing: the first day that can take the step.
      r = 0;
      while (r < totales.size() && !cabe(r)) ++r;
      // Not reached while the target lies between n times the minimum and n times the maximum, as
      // `Comprueba` demands for `Dias` days: the average room is then at least the average gap, so
      // some day can take the step. It covers a day list of another length.
      if (r == totales.size()) {
        error =
            "No se pueden generar los ingresos: ningún día admite el ajuste necesario para "
            "alcanzar el <Importe a distribuir> sin salir del <Importe Mínimo> y el <Importe "
            "Máximo>.";
        return false;
      }
    }
    fallos = 0;
    totales[r] += paso;
    suma += paso;
  }
  for (std::size_t i = 0; i < dias.size(); ++i) {
    dias[i].Total = totales[i];
    Desglosa(dias[i], p.PorcIVA, p.PorcRE);
  }
  return true;
}

}  // namespace quarix::app
