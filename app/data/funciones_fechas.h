// Dates and quarters as the windows and the tax returns count them.
#pragma once

#include <string>

#include "platform/db/date_time.h"

class QDate;

namespace quarix::app {

int DiasAno(int ano);
// 0 for a quarter outside 1..4.
int DiasTrimestre(int ano, int trimestre);
int TrimestreDeFecha(TDateTime fecha);
// "dd/mm/yy" or "dd/mm/yyyy" to the filter literal 'yyyy-mm-dd'; empty when
// the text is not a date.
std::string FechaFiltro(const std::string& fecha);
std::string FechaAAAAMMDD(TDateTime fecha);
// The day of a date for Qt's date editors, and back (0 for an invalid day).
QDate AQDate(TDateTime fecha);
TDateTime ADate(const QDate& dia);
// ENERO .. DICIEMBRE; empty outside 1..12.
std::string NombreMes(int mes);
// True, after "Fecha vacía o incorrecta", for the empty date of the pickers.
bool FechaVacia(TDateTime fecha);
// False, after a beep and "Fecha Desde mayor que Fecha Hasta", when desde is
// later than hasta.
bool ValidaFechas(TDateTime desde, TDateTime hasta);
// The same for any ordered values, with "Valor Desde mayor que Valor Hasta".
bool ValidaValoresOrden(bool desdeMayor);
template <class T>
bool ValidaValores(const T& desde, const T& hasta) {
  return ValidaValoresOrden(hasta < desde);
}

}  // namespace quarix::app
