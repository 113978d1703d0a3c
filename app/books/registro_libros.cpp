/*
 * Gathers the window registrations of the book areas into one call, so that a single function
 * makes their windows known by class name.
 */
#include "app/books/registro_libros.h"

#include "app/books/agenda/registro_agenda.h"
#include "app/books/analisis/registro_analisis.h"
#include "app/books/auxiliares/registro_auxiliares.h"
#include "app/books/bienes/registro_bienes.h"
#include "app/books/clientes/registro_clientes.h"
#include "app/books/conceptos/registro_conceptos.h"
#include "app/books/diario/registro_diario.h"
#include "app/books/existencias/registro_existencias.h"
#include "app/books/facturas/registro_facturas.h"
#include "app/books/ingresos/registro_ingresos.h"
#include "app/books/mayor/registro_mayor.h"
#include "app/books/provisiones/registro_provisiones.h"
#include "app/books/saldos/registro_saldos.h"
#include "app/books/vencimientos/registro_vencimientos.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasLibros() {
  // One call per area, each to the function declared in that area's own header.
  RegistraVentanasConceptos();
  RegistraVentanasClientes();
  RegistraVentanasBienes();
  RegistraVentanasExistencias();
  RegistraVentanasFacturas();
  RegistraVentanasDiario();
  RegistraVentanasMayor();
  RegistraVentanasSaldos();
  RegistraVentanasAnalisis();
  RegistraVentanasIngresos();
  RegistraVentanasAuxiliares();
  RegistraVentanasVencimientos();
  // This one adds four names: the provisions book, the editors of provisions and of outlays, and
  // the listing dialog.
  RegistraVentanasProvisiones();
  RegistraVentanasAgenda();
}

}  // namespace quarix::app
