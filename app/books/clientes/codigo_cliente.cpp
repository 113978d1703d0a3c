/*
 * Builds the stored code from type and digits, and cuts the digits back out for editing.
 */
#include "app/books/clientes/codigo_cliente.h"

#include <algorithm>

namespace quarix::app {

std::string PrefijoCliente(const std::string& tipo) { return tipo == "P" ? "400" : "430"; }

std::string RellenaCodigo(const std::string& digitos) {
  const bool soloCifras =
      !digitos.empty() && digitos.size() <= 5 &&
      std::all_of(digitos.begin(), digitos.end(), [](char c) { return c >= '0' && c <= '9'; });
  return soloCifras ? std::string(5 - digitos.size(), '0') + digitos : digitos;
}

// Type "P" with "42" gives "400" + "00042" = "40000042", from which DigitosCodigo returns "00042".
// Empty digits are not padded, leaving the prefix alone.
std::string CodigoCompleto(const std::string& tipo, const std::string& digitos) {
  return PrefijoCliente(tipo) + RellenaCodigo(digitos);
}

std::string DigitosCodigo(const std::string& codigo) {
  return codigo.size() > 5 ? codigo.substr(codigo.size() - 5) : codigo;
}

}  // namespace quarix::app
