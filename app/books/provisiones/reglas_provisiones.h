// The rules of provisions of funds and their outlays, apart from the
// windows: the sum of a provision's outlays, its balance, and the checks of
// the amounts and of the provision an outlay belongs to. Amounts are
// compared in cents of the year's currency.
#pragma once

#include <cstdint>
#include <string>

#include "app/data/centimos.h"
#include "platform/db/rounding.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TDM;

// An outlay's CODIGO is a 16-bit field: a provision numbered above this
// cannot take outlays.
constexpr std::int64_t kMaximoCodigoSuplido = 32767;

// The sum of IMPORTE of every outlay of the provision, whatever the activity
// filter (an SQL sum over Suplidos with the parameter CustNo).
TCurrency SumaSuplidos(TDM& dm, std::int64_t codigo);

// The provision's amount less the sum of its outlays, in cents.
TCentimos DiferenciaProvision(double importe, TCurrency suma, const std::string& moneda);

// A provision is of more than 0; an outlay of anything but 0 (a refund is
// negative).
bool ImporteProvisionValido(double importe, const std::string& moneda);
bool ImporteSuplidoValido(double importe, const std::string& moneda);

// The provision an outlay names.
enum class TProvisionSuplido { Valida, NoExiste, FueraDeRango };
// `provisiones` is a table of the provisions of the year (any index,
// unfiltered by activity); its position is kept.
TProvisionSuplido CompruebaProvision(TQuarixTable& provisiones, bool tieneCodigo,
                                     std::int64_t codigo);

// A text copied into a shorter field keeps its first characters.
std::string CortaTexto(const std::string& texto, std::size_t caracteres);

}  // namespace quarix::app
