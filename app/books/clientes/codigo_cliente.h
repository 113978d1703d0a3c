// The code of a client or supplier: the type's prefix ("430" for clients,
// "400" for suppliers) followed by a number of five digits, which is all
// the editor shows and lets the user type.
#pragma once

#include <string>

namespace quarix::app {

// "430" for 'C', "400" for 'P'.
std::string PrefijoCliente(const std::string& tipo);
// One to five digits left-padded with zeros ("7" -> "00007"); other text is
// returned as it is.
std::string RellenaCodigo(const std::string& digitos);
// The stored code from the type and the digits typed.
std::string CodigoCompleto(const std::string& tipo, const std::string& digitos);
// The last five characters of a stored code, for editing.
std::string DigitosCodigo(const std::string& codigo);

}  // namespace quarix::app
