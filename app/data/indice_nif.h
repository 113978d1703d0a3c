// The NIF of clients and suppliers. Years made before any number of them
// could be without a NIF have a unique index on TIPO;NIF, which refuses a
// second empty NIF of a type; the data module checks real NIFs itself.
#pragma once

#include <string>

namespace quarix {
namespace db {
class TDataSet;
}
}  // namespace quarix

namespace quarix::app {

// Makes the index NIF of the year's CLIENTES (in `carpeta`) not unique,
// keeping its name, fields and case-insensitivity; only the index changes,
// no record is rewritten. Needs the table alone: when another user or
// component has it open nothing is done, the next opening tries again.
// True when the index was changed.
bool QuitaUnicoNIF(const std::string& carpeta);

// Whether a row of CLIENTES in `carpeta` other than the current row of
// `clientes` has the same TIPO and the same NIF, blanks around it and
// letter case ignored. An empty NIF never repeats.
bool NIFRepetido(const std::string& carpeta, db::TDataSet& clientes);

}  // namespace quarix::app
