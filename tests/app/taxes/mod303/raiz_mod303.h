// A generated data root with book A's company open: the fixture of the
// model 303 tests.
#pragma once

#include <string>

#include "app/data/centimos.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "app/taxes/support/libro_a.h"
#include "engine/components/quarix_table.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app::prueba {

class RaizMod303 : public RaizPrueba {
 protected:
  RaizMod303() : RaizPrueba(kRaizImpuestos) {}
  // Book A's company for the year, with book A's rows (moved to that
  // year) or none.
  void AbreLibroA(int ano = 2012, bool conFilas = true) {
    ASSERT_TRUE(CreaEmpresaLibroA(*dm, ano));
    if (conFilas) ASSERT_EQ(CargaApuntes(*dm, TextoLibroA(ano)), 11);
  }
  // The quarter computed over a table component of the book of its own, as
  // the dialog does.
  TCalculoMod303 Calcula(int trimestre, double compensacion = 0, bool sinActividad = false) {
    TCalculoMod303 c(dm->MonedaEjercicio);
    c.Compensacion = compensacion;
    c.SinActividad = sinActividad;
    TQuarixTable t;
    t.SetDatabaseName(dm->RutaEmpresa);
    t.SetTableName("Diario");
    t.SetIndexName("Fecha");
    t.Open();
    c.CalculaDatos(t, trimestre);
    t.Close();
    return c;
  }
  TCentimos Cts(double x) const { return Centimos(x, dm->MonedaEjercicio); }
};

}  // namespace quarix::app::prueba
