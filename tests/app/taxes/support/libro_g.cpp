/*
 * Sets up a 2025 quarter in the data module: the shared company of book A, the entries of a second
 * text book and one amortized good. CargaLibroG needs its order, since CreaEmpresaLibroA opens the
 * company whose folder AnadePortatil then writes to. A step that fails throws, so a test does not
 * go on with half the data.
 */
#include "tests/app/taxes/support/libro_g.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "tests/app/taxes/support/filas_impuestos.h"
#include "tests/app/taxes/support/libro_a.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app::prueba {

namespace {

// The laptop and its plan row of 2025, as the goods window stores them.
void AnadePortatil(TDM& dm) {
  TDateTime compra = 0;
  TryEncodeDate(2025, 1, 20, compra);
  TQuarixTable b;
  b.SetDatabaseName(dm.RutaEmpresa);
  b.SetTableName("Bienes");
  b.Open();
  b.Append();
  b.FieldByName("Actividad")->SetAsInteger(1);
  b.FieldByName("Descripcion")->SetAsString("ORDENADOR PORTÁTIL");
  b.FieldByName("Base")->SetAsFloat(1200);
  b.FieldByName("IVA")->SetAsFloat(21);
  // 21 % of the base of 1200 is 252; the amount is stored beside the rate and must change with it.
  b.FieldByName("CuotaIVA")->SetAsFloat(252);
  b.FieldByName("FechaInicio")->SetAsDateTime(compra);
  b.FieldByName("TipoAmortizacion")->SetAsInteger(maCoeficiente);
  b.FieldByName("PorcentajeAmortizacion")->SetAsFloat(26);
  b.Post();
  // Codigo is not set above, so it is read back after Post; the plan row needs it to point at this
  // good.
  const int codigo = b.FieldByName("Codigo")->AsInteger();
  b.Close();
  const auto cuadro = GeneraCuadro(1200, compra, maCoeficiente, 26, "EUR");
  if (cuadro.empty() || cuadro.front().Ano != 2025)
    throw std::runtime_error("El cuadro del portátil no empieza en 2025");
  // Two types share this name: the unqualified one is the test support's row, so the generator's
  // needs app:: in front.
  const app::TFilaAmortizacion& c = cuadro.front();
  TFilaAmortizacion f;
  f.codigo = codigo;
  f.ano = c.Ano;
  f.dias = c.Dias;
  f.porcentaje = c.Porcentaje;
  f.importe = c.Importe;
  f.acumulado = c.Acumulado;
  f.trimestres = c.A;
  f.diasTrimestre = c.D;
  AnadeAmortizacion(dm, f);
  // The good was written through a separate table object, so a dm.Bienes already open is refreshed
  // to show it.
  if (dm.Bienes.Active()) dm.Bienes.Refresh();
}

}  // namespace

int CargaLibroG(TDM& dm) {
  if (!CreaEmpresaLibroA(dm, 2025))
    throw std::runtime_error("No se ha creado la empresa del libro G");
  const std::string ruta = std::string(QUINTARAL_LIBROS_IMPUESTOS) + "/libro_g.txt";
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw std::runtime_error("No se puede abrir el libro G: " + ruta);
  const int filas = CargaApuntes(dm, std::string{std::istreambuf_iterator<char>(f), {}});
  AnadePortatil(dm);
  return filas;
}

}  // namespace quarix::app::prueba
