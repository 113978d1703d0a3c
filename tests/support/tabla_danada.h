// What a torn write or a lost disk does to a table of a closed year, done
// on its files, and the repair Repara runs after it, through the
// components: a book row with garbage over some of its fields, and an index
// file left empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarix::app::prueba {

// Where a table's files, records and some of its fields lie, read from the
// engine's own description of the table.
struct TPlano {
  std::string datos, indices;
  std::uint64_t primero = 0;
  std::uint32_t longitud = 0;
  std::map<std::string, std::uint32_t> desplazamiento;  // of the null byte
};
TPlano PlanoDe(const std::string& carpeta, const std::string& tabla,
               const std::vector<std::string>& campos);

// The value bytes of `campos` of the book row with invoice `factura` (table
// Diario of the closed year in `carpeta`) set to a number that is not one,
// their null marks set, without renewing the record's checksum. The path
// of the table's data file.
std::string DanaApunte(const std::string& carpeta, const std::string& factura,
                       const std::vector<std::string>& campos);
// The same, then the table repaired as Repara repairs it. The repair's log.
std::vector<std::string> DanaYReparaApunte(const std::string& carpeta, const std::string& factura,
                                           const std::vector<std::string>& campos);

// The index file of `tabla` in the closed year folder `carpeta` cut to
// nothing, then the table repaired as Repara repairs it. The repair's log.
std::vector<std::string> VaciaIndicesYRepara(const std::string& carpeta, const std::string& tabla);

}  // namespace quarix::app::prueba
