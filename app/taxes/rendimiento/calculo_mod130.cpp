/*
 * Fills a model 130 return by running the net income calculation accumulated from 1 January, then
 * subtracting the withholdings read directly from the book and the earlier payments already in the
 * struct. The caller sets the quarter and those payments beforehand. The art. 80 bis deduction is
 * worked out on its own and is not subtracted here.
 */
#include "app/taxes/rendimiento/calculo_mod130.h"

#include <cstdio>

#include "app/data/centimos.h"
#include "app/data/importes_apunte.h"
#include "app/data/redondeo.h"
#include "app/taxes/rendimiento/calculo_rendimiento.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app {

double RetencionesAcumuladasMod130(const TEjercicioAbierto& ejercicio, int trimestre) {
  // Also keeps the index into the four quarter ends within bounds.
  if (trimestre < 1 || trimestre > 4) return 0;
  static const char* const fines[] = {"03-31", "06-30", "09-30", "12-31"};
  char ano[16];
  std::snprintf(ano, sizeof ano, "%04d", ejercicio.Ano);
  TQuarixTable d;
  d.SetDatabaseName(ejercicio.Ruta);
  d.SetTableName("Diario");
  // There is no activity condition here, so the sum covers the whole book even when the net income
  // is restricted to some activities.
  d.SetFilter(std::string("Fecha>='") + ano + "-01-01' AND Fecha<='" + ano + "-" +
              fines[trimestre - 1] + "' and Tipo='I' and CuotaRetencion<>0");
  d.SetFilteredProperty(true);
  VigilaImportesLibro(d);
  d.Open();
  double suma = 0;
  for (d.First(); !d.Eof(); d.Next()) suma += d.FieldByName("CuotaRetencion")->AsFloat();
  return suma;
}

void CalculaDatosMod130(TDatosMod130& d, const TEjercicioAbierto& ejercicio,
                        db::TDataSet& existencias) {
  const std::string& moneda = ejercicio.Moneda;
  d.Retenciones = d.Resultado = d.CuotaIngresar = 0;
  d.ano = ejercicio.Ano;
  {
    TCalculoRendimiento r(ejercicio, existencias);
    r.Acumulado = true;
    r.CalculaRendimiento(d.trimestre);
    d.TotalIngresos = r.TotalIngresos;
    d.TotalGastos = r.TotalGastos;
    d.RendimientoNeto = r.RendimientoNeto;
    d.ImporteTributacion = r.ImporteTributacion;
  }
  d.Retenciones = RetencionesAcumuladasMod130(ejercicio, d.trimestre);
  d.Resultado = d.ImporteTributacion - d.Retenciones - d.PagosAnteriores;
  // Copied before the pre-2007 adjustment; from 2007 on a negative result stays in Resultado while
  // the amount to pay becomes 0.
  d.CuotaIngresar = d.Resultado;
  if (d.ano < 2007 && EsNegativo(d.Resultado, moneda)) d.Resultado = 0;
  if (EsNegativo(d.CuotaIngresar, moneda)) d.CuotaIngresar = 0;
}

TDeduccion80Bis CalculaDeduccion80Bis(int trimestre, double neto, const std::string& moneda) {
  TDeduccion80Bis r;
  double base = neto;
  switch (trimestre) {
    case 1:
      base = 4 * neto;
      break;
    case 2:
      base = 2 * neto;
      break;
    case 3:
      // Nine months scaled to twelve: 7,500 gives an estimate of 10,000.
      base = neto / 9 * 12;
      break;
    default:
      break;
  }
  // The brackets are compared in whole cents, 800000 being 8,000.00, so floating-point noise
  // cannot move a base across a limit.
  const TCentimos b = Centimos(base, moneda);
  r.base = static_cast<double>(b) / 100;
  if (b <= 800000) {
    r.deduccion = 100;
    r.criterio = "Se aplican 100 € por tener un beneficio anual estimado <= 8000 €";
  } else if (b > 1200000) {
    r.deduccion = 0;
    r.criterio = "Deducción no aplicable por tener un beneficio anual estimado > 12.000 €";
  } else {
    // Falls from 100 at 8,000 to 0 at 12,000: a base of 10,000 gives (400 - 200) / 4 = 50.
    r.deduccion = RedondeaImporte((400 - (r.base - 8000) * 0.1) / 4, moneda);
    r.criterio =
        "Se aplica una deducción proporcional por tener un beneficio anual estimado >8.000€ e "
        "<=12.000 €";
  }
  return r;
}

}  // namespace quarix::app
