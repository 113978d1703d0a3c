// Hard-to-justify expenses by the income-tax rules of each year. Up to 2014
// they are the configured percentage of the net income before them, with no
// limit. From 2015 their sum for the year is at most 2,000 euros, and 2023
// alone allowed 7 % instead of the usual percentage. The limit is on the
// year's figure, so a period's figure is the capped amount of the income
// from 1 January less what the earlier quarters of the year already took.
#pragma once

#include <string>

namespace quarix::app {

inline constexpr double kLimiteDificilJustificacion = 2000.0;

struct TReglaDificilJustificacion {
  double Porcentaje = 0;
  bool ConLimite = false;  // the year's figure is at most kLimiteDificilJustificacion
};

TReglaDificilJustificacion ReglaDificilJustificacion(int ano, double porcentajeConfigurado);

// The figure for a net income `rendimiento` (before these expenses) counted
// from 1 January: 0 unless it is positive, the percentage of it rounded in
// the currency, then capped when the rule has a limit.
double ImporteDificilJustificacion(const TReglaDificilJustificacion& regla, double rendimiento,
                                   const std::string& moneda);

}  // namespace quarix::app
