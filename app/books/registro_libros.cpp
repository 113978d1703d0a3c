#include "app/books/registro_libros.h"

#include "app/books/agenda/registro_agenda.h"
#include "app/books/bienes/registro_bienes.h"
#include "app/books/clientes/registro_clientes.h"
#include "app/books/conceptos/registro_conceptos.h"
#include "app/books/diario/registro_diario.h"
#include "app/books/existencias/registro_existencias.h"
#include "app/books/facturas/registro_facturas.h"
#include "app/books/provisiones/registro_provisiones.h"
#include "app/books/vencimientos/registro_vencimientos.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasLibros() {
  RegistraVentanasConceptos();
  RegistraVentanasClientes();
  RegistraVentanasBienes();
  RegistraVentanasExistencias();
  RegistraVentanasFacturas();
  RegistraVentanasDiario();
  RegistraVentanasVencimientos();
  RegistraVentanasProvisiones();
  RegistraVentanasAgenda();
}

}  // namespace quarix::app
