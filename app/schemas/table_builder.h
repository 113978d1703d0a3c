// Making tables of the program's structures in a folder and filling them
// with seed rows.
#pragma once

#include <string>
#include <vector>

#include "app/schemas/seed_rows.h"
#include "app/schemas/table_structures.h"
#include "platform/db/date_time.h"

namespace quarix::app {

// Creates the table in the folder with the values the program creates its
// tables with (locale 0, version 1.0, index pages of 4096 bytes, BLOB blocks
// of 512, no encryption). An existing table is left untouched.
void CreaTablaEstructura(const std::string& carpeta, const TTableStructure& estructura);
void CreaTablasEstructura(const std::string& carpeta, const std::vector<TTableStructure>& tablas);

// Appends the seed rows to the table. Dates are written yyyy-mm-dd, or mm-dd
// for a day of the year `fecha` falls in; Booleans "true" or "false";
// numbers with a point. A value that does not fit its field (a text longer
// than the field, a number that does not read) raises std::runtime_error
// naming the file and the field, so no row is stored cut short.
void CargaFilasSemilla(const std::string& carpeta, const TTableStructure& estructura,
                       const TSeedTable& semilla, TDateTime fecha);

// Easter Sunday of the Gregorian year.
TDateTime DomingoDePascua(int ano);

}  // namespace quarix::app
