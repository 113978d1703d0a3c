// The rules of a periodic income batch: the checks before a generation, the
// days kept, the daily amounts that add up exactly to the amount to
// distribute, and each day's split into base, VAT and surcharge. Everything is
// counted in whole cents (whole pesetas in a peseta year) so that the total is
// exact and the multiple-of-unit test does not trip over binary fractions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/data/centimos.h"
#include "platform/db/date_time.h"

namespace quarix::app {

struct TDiaIngreso {
  TDateTime Fecha = 0;
  std::string Concepto;
  TCentimos Base = 0, Iva = 0, Re = 0, Total = 0;
};

struct TParametrosIngresos {
  TDateTime Desde = 0, Hasta = 0;
  int Dias = 0;  // days with income
  TCentimos Importe = 0, Minimo = 0, Maximo = 0, Unidad = 0;
  double PorcIVA = 0, PorcRE = 0;
  std::string Concepto;
  std::string Cliente;
};

// The input that takes the focus when a check fails.
enum class TCampoIngresos {
  Ninguno,
  FechaDesde,
  FechaHasta,
  Dias,
  Importe,
  ImporteMinimo,
  ImporteMaximo,
  Unidades,
  Concepto,
};

struct TFalloIngresos {
  int Comprobacion = 0;  // 0: every check passed
  std::string Mensaje;   // empty when the check showed its own message
  TCampoIngresos Campo = TCampoIngresos::Ninguno;
  bool Ok() const { return Comprobacion == 0; }
};

// Checks that belong to the program as a whole and tell the user themselves.
// An empty member only compares.
struct TValidadoresIngresos {
  std::function<bool(TDateTime)> FechaEjercicio;
  std::function<bool(TDateTime, TDateTime)> Fechas;
  std::function<bool(TCentimos, TCentimos)> Valores;
};

class TGeneradorIngresos {
 public:
  explicit TGeneradorIngresos(std::string moneda);

  // The unit as a whole number of cents; in a peseta year a unit below one
  // peseta counts as one, so that the days stay whole pesetas.
  TCentimos UnidadEnCentimos(double unidades) const;
  TCentimos EnCentimos(double importe) const;
  double Importe(TCentimos c) const;

  TFalloIngresos Comprueba(const TParametrosIngresos& p, std::size_t laborables,
                           const TValidadoresIngresos& validadores = {}) const;

  // The working days with the concept and a zero total, less as many days
  // chosen at random as there are working days beyond p.Dias.
  std::vector<TDiaIngreso> RellenaFechas(const TParametrosIngresos& p,
                                         const std::vector<TDateTime>& laborables) const;

  // Whether some multiple of the unit lies between the minimum and the maximum.
  bool HayMultiplo(const TParametrosIngresos& p) const;
  // One daily amount, uniform among those multiples.
  TCentimos CalculaIngreso(const TParametrosIngresos& p) const;

  // Draws every day's total, adjusts them until they add up to p.Importe and
  // splits each. On false, dias is unchanged and error says why.
  bool GeneraIngresos(const TParametrosIngresos& p, std::vector<TDiaIngreso>& dias,
                      std::string& error) const;

  // Base, VAT and surcharge of a day from its total; the total stays.
  void Desglosa(TDiaIngreso& dia, double porcIVA, double porcRE) const;

  static const char* const kSinMultiplo;

 private:
  std::string Moneda;
};

}  // namespace quarix::app
