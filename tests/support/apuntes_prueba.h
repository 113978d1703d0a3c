// Book rows, clients and concepts of a test company in a few lines: from
// code, or from a compact text table with one book row per line.
#pragma once

#include <string>
#include <vector>

#include "app/books/common/reglas_apunte.h"

namespace quarix::app {
class TDM;
}

namespace quarix::app::prueba {

// A client ("430...") or supplier ("400...") through the data module's
// Clientes, with the type taken from the prefix and the first VAT class of
// its book (5 issued, 0 received).
void AnadeCliente(TDM& dm, const std::string& codigo, const std::string& nombre,
                  const std::string& nif = "");
// A concept through the data module's Conceptos.
void AnadeConcepto(TDM& dm, const std::string& codigo, const std::string& descripcion,
                   const std::string& tipo, bool iva = true, bool deducible = true);
// The row posted through the data module's Diario as given (its handlers
// run: a refused post raises).
void AnadeApunte(TDM& dm, const TValoresApunte& v);

// The text table, UTF-8, one book row per line; blank lines and lines
// starting with '#' are skipped. Fields are separated by '|', blanks around
// them ignored, and trailing fields may be left out:
//   1 date dd/mm/yyyy      2 Tipo (I, G, B)      3 TipoIVA (R, S or empty)
//   4 ClasedeIVA (0)       5 client or supplier  6 concept (TipoGasto)
//   7 invoice number
//   8, 9, 10  VAT lines as base/VAT %/VAT quota/surcharge %/surcharge
//             quota/deductible mark (D or N; D when left out)
//  11 withholding as kind/%/quota (kind A, P or empty)
//  12 activity (1)         13 Total              14 description (Concepto)
// A quota or Total left empty is computed by the row rules; one written is
// stored as written. A row whose concept carries no VAT is cleared as the
// rules say. Decimal amounts use a point.
// std::runtime_error naming the line for a malformed line.
TValoresApunte LineaApunte(const std::string& linea, const std::string& moneda);
// Appends and posts every row of the table; answers how many.
int CargaApuntes(TDM& dm, const std::string& texto);
int CargaApuntesDeFichero(TDM& dm, const std::string& ruta);

// The amount `campo` of the book row with invoice `factura` made NaN
// through a table of its own, as a damaged record leaves it; the data
// module's book is refreshed. std::runtime_error when there is no such row.
void ImporteNoNumerico(TDM& dm, const std::string& factura, const std::string& campo);

}  // namespace quarix::app::prueba
