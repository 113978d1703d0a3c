// The secondary indexes the program declares for its tables, put back in a
// table file that lacks them. A repair that had to make an empty index file
// again keeps the rows and the primary index only; the windows then ask for
// an index by name ("FECHA" of the book) and the table cannot even open.
#pragma once

#include <string>
#include <vector>

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

struct TTableStructure;

// The names of the secondary indexes of `estructura` that the closed table
// `t` lacks, added to it (they need the table alone: `t` is made exclusive
// while they are added). An empty list when none was missing. Raises what
// the engine raises when the table cannot be read or the index not built.
std::vector<std::string> RestauraIndices(TQuarixTable& t, const TTableStructure& estructura);

// The same for every table of a company-year folder that the schema knows;
// one text per table mended ("Diario: FECHA, CLIENTE"). A table that cannot
// be mended now (another instance holds it) is left for its opening to say
// so.
std::vector<std::string> RestauraIndicesEjercicio(const std::string& carpeta);

// The sentence that tells the user what was mended at opening.
std::string AvisoIndicesRestaurados(const std::vector<std::string>& tablas);

}  // namespace quarix::app
