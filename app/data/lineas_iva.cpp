#include "app/data/lineas_iva.h"

#include <string>

#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app {

TLineasIVA LeeLineasIVA(const db::TDataSet& fila) {
  TLineasIVA lineas;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    TLineaIVA& l = lineas[i];
    l.Base = fila.FieldByName("Base" + n)->AsFloat();
    l.IVA = fila.FieldByName("IVA" + n)->AsFloat();
    l.CuotaIVA = fila.FieldByName("CuotaIVA" + n)->AsFloat();
    l.RE = fila.FieldByName("RE" + n)->AsFloat();
    l.CuotaRE = fila.FieldByName("CuotaRE" + n)->AsFloat();
    l.Deducible = fila.FieldByName("Deducible" + n)->AsBoolean();
  }
  return lineas;
}

double SumaBases(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.Base;
  return s;
}

double SumaCuotasIVA(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.CuotaIVA;
  return s;
}

double SumaCuotasRE(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.CuotaRE;
  return s;
}

void CalculaTotalesLineas(db::TDataSet& fila) {
  const TLineasIVA lineas = LeeLineasIVA(fila);
  fila.FieldByName("BaseTotal")->SetAsFloat(SumaBases(lineas));
  fila.FieldByName("CuotaIVATotal")->SetAsFloat(SumaCuotasIVA(lineas));
  fila.FieldByName("CuotaRETotal")->SetAsFloat(SumaCuotasRE(lineas));
}

}  // namespace quarix::app
