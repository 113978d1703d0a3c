// The due dates of the year's entries as lines of an in-memory table: one
// line per due slot of an entry of Diario whose amount is not zero, with the
// entry's record identifier and slot number so that a change of state goes
// back into that slot. The book window and the listing dialog both load
// their table here; the listing's table also carries the client code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/db/date_time.h"

namespace quarix {
class TQuarixTable;
}
namespace quarix::db {
class TComponent;
class TDataSet;
}  // namespace quarix::db

namespace quarix::app {

class TDM;

// The state a line shows: an expense's "Cobrado" is a payment.
std::string EstadoMostrado(const std::string& tipo, const std::string& estadoCobro);

// Defines the in-memory table `nombre` (fields and the calculated `Estado`),
// creates it and opens it exclusively. Its persistent fields belong to
// `campos`. `conCliente` adds `Cliente` (and, at the load, the indexes
// FechaCta and CtaFecha of the listing).
void CreaTablaVencimientos(TQuarixTable& tabla, const std::string& nombre, bool conCliente,
                           db::TComponent& campos);
// Closes and deletes it; never throws.
void BorraTablaVencimientos(TQuarixTable& tabla) noexcept;

// The client and supplier names by code, cut to 25 characters.
std::map<std::string, std::string> NombresClientes(TDM& dm);

// Walks the whole book `diario` (under the activity condition of the main
// window, in type-then-date order) and appends its lines to `lineas`, a
// table just made by CreaTablaVencimientos; then builds its indexes and
// orders it by `Vencimiento`. Answers how many.
int CargaVencimientos(TDM& dm, TQuarixTable& diario, TQuarixTable& lineas);

// A line's new state, for the entry it came from.
struct TCambioEstado {
  std::int32_t registro = 0;
  int orden = 1;  // slot 1..5
  double importe = 0;
  TDateTime vencimiento = 0;  // 0: none
  std::string estado;
  TDateTime fechaEstado = 0;  // 0: none
};

enum class TResultadoEstado {
  Grabado,
  // The entry is gone, or its slot no longer holds the line's amount and
  // due date (the entry form regenerated it): nothing was written.
  Desaparecido,
};

// Finds the entry by its record identifier and writes the state and its
// date into the slot, leaving the table's index, filter and position as
// they were. An engine error of the edit or the post is raised with the
// entry unchanged.
TResultadoEstado GrabaEstado(TQuarixTable& diario, const TCambioEstado& cambio,
                             const std::string& moneda);

}  // namespace quarix::app
