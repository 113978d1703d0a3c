// The figures of model 130 for a quarter of the open year: boxes 01 to 04
// from the accumulated net income, box 06 from the year's withholdings, the
// result and the amount to pay, and the art. 80 bis deduction.
#pragma once

#include <string>

#include "app/data/ejercicio_abierto.h"
#include "platform/db/date_time.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TDeduccion80Bis {
  double base = 0;  // the annual base estimate, rounded to cents
  double deduccion = 0;
  std::string criterio;
};

struct TDatosMod130 {
  int trimestre = 1;
  int ano = 0;  // the open year as a number
  TDateTime fechaPresentacion = 0;
  double TotalIngresos = 0, TotalGastos = 0, RendimientoNeto = 0, ImporteTributacion = 0;
  double Retenciones = 0, Resultado = 0, CuotaIngresar = 0;
  double PagosAnteriores = 0, NegativosAnteriores = 0;
  double Deduccion80Bis = 100;
};

// Steps of the computation of a return of the year: the accumulated net
// income of the quarter, the withholdings, the result (never negative before
// 2007) and the amount to pay. PagosAnteriores and Deduccion80Bis are taken
// as given; the stock row is read from `existencias` as the net income reads
// it.
void CalculaDatosMod130(TDatosMod130& d, const TEjercicioAbierto& ejercicio,
                        db::TDataSet& existencias);

// Withholdings of the income rows of the year's book, of every activity,
// from 1 January to the end of quarter q (1..4); 0 for another quarter.
double RetencionesAcumuladasMod130(const TEjercicioAbierto& ejercicio, int trimestre);

// The deduction of art. 80 bis from the accumulated net income of quarter q:
// the annual base estimated and rounded to cents, 100 up to 8,000, nothing
// above 12,000 and the proportional part between, rounded to cents.
TDeduccion80Bis CalculaDeduccion80Bis(int trimestre, double rendimientoNeto,
                                      const std::string& moneda);

}  // namespace quarix::app
