// The quarter figures of models 115 and 110/111 on book E: which rows are
// selected, the payees counted by distinct supplier text, the activity
// filter of the working scope, and the rows of a quarter left in place
// after the whole year was computed.
#include "app/taxes/retenciones/retenciones_trimestre.h"

#include <gtest/gtest.h>

#include "raiz_retenciones.h"

namespace quarix::app {
namespace {

class RetencionesTrimestreTest : public prueba::RaizRetenciones {};

struct TEsperado {
  char tipo;
  int trimestre;
  int perceptores;
  TCentimos base, retenciones;
};

TEST_F(RetencionesTrimestreTest, QuartersOfBookE) {
  LibroE();
  // Rents: the 18/06 row withholds nothing, the consultant is 'P', the
  // income row is not an expense, the 03/07 rent is in the third quarter.
  const TEsperado casos[] = {
      {'A', 1, 0, 0, 0}, {'A', 2, 2, 287000, 60270}, {'A', 3, 1, 85000, 17850}, {'A', 4, 0, 0, 0},
      {'P', 1, 0, 0, 0}, {'P', 2, 1, 88000, 13200},  {'P', 3, 0, 0, 0},         {'P', 4, 0, 0, 0},
  };
  for (char tipo : {'A', 'P'}) {
    TRetencionesTrimestre r(tipo);
    for (const TEsperado& e : casos) {
      if (e.tipo != tipo) continue;
      const TResumenRetenciones x = r.Calcula(e.trimestre);
      EXPECT_EQ(x.perceptores, e.perceptores) << tipo << e.trimestre;
      EXPECT_EQ(x.base, e.base) << tipo << e.trimestre;
      EXPECT_EQ(x.retenciones, e.retenciones) << tipo << e.trimestre;
    }
  }
}

TEST_F(RetencionesTrimestreTest, TheSelectedQuarterKeepsItsRowsAfterTheYear) {
  LibroE();
  TRetencionesTrimestre r('A');
  const auto ano = r.CalculaAno(2);
  EXPECT_EQ(ano[1].retenciones, 60270);
  EXPECT_EQ(ano[2].perceptores, 1);
  std::vector<std::string> facturas;
  for (r.Diario.First(); !r.Diario.Eof(); r.Diario.Next())
    facturas.push_back(r.Diario.FieldByName("Factura")->AsString());
  EXPECT_EQ(facturas, (std::vector<std::string>{"AL-04", "AL-05", "TR-01", "AL-06"}));
  EXPECT_EQ(r.Diario.FieldByName("NombreCliente")->AsString().empty(), false);
}

TEST_F(RetencionesTrimestreTest, TheActivityFilterRestrictsSumsAndPayees) {
  LibroE();
  // A rent of a second activity in the same quarter, from a new landlord.
  prueba::CargaApuntes(*dm, "20/04/2012|G|S|0|40000004|AR|AL-X|400.00/18|||A/21|2");
  TRetencionesTrimestre r('A');
  EXPECT_EQ(r.Calcula(2).perceptores, 3);
  dm->FiltroActividad = "(Actividad=1)";
  dm->FiltroActividadActivo = true;
  const TResumenRetenciones uno = r.Calcula(2);
  EXPECT_EQ(uno.perceptores, 2);
  EXPECT_EQ(uno.retenciones, 60270);
  dm->FiltroActividad = "(Actividad=9)";
  const TResumenRetenciones nada = r.Calcula(2);
  EXPECT_EQ(nada.perceptores, 0);
  EXPECT_EQ(nada.base, 0);
  dm->FiltroActividadActivo = false;
  EXPECT_EQ(r.Calcula(2).perceptores, 3);
}

TEST_F(RetencionesTrimestreTest, RowsWithoutASupplierCountAsOnePayee) {
  LibroE();
  prueba::CargaApuntes(*dm,
                       "10/10/2012|G|S|0||AR|SN-1|100.00/18|||A/21\n"
                       "11/11/2012|G|S|0||AR|SN-2|100.00/18|||A/21\n"
                       "12/12/2012|G|S|0|40000001|AR|AL-12|850.00/18|||A/21\n");
  TRetencionesTrimestre r('A');
  const TResumenRetenciones x = r.Calcula(4);
  EXPECT_EQ(x.perceptores, 2);
  EXPECT_EQ(x.base, 105000);
  EXPECT_EQ(x.retenciones, 22050);
}

}  // namespace
}  // namespace quarix::app
