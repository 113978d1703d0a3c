// Spanish identity numbers and bank accounts: the DNI letter, the company
// code check, the two control digits of an account (CCC) and the IBAN
// prefix. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace quarix::app {

char LetraNIF(std::int64_t numero);
// An all-digit text is offered with its letter ("Confirmación", OK/Cancel);
// anything else comes back unchanged.
std::string CompletaNIF(const std::string& nif);
// False for anything that is not a well-formed code, never an exception.
bool ValidaCIF(const std::string& cif);
// Empty when the first text has fewer than 8 characters, the second fewer
// than 10, or either holds a non-digit in those places.
std::string DigitosControlCCC(const std::string& entidadOficina, const std::string& cuenta);
// Empty is valid; otherwise 20 digits with the right control digits, else
// the message and False.
bool ValidaCCC(const std::string& ccc);
// Parts of an account written "####-####-##-##########".
std::string CCCEntidad(const std::string& ccc);
std::string CCCOficina(const std::string& ccc);
std::string CCCDigitosControl(const std::string& ccc);
std::string CCCCuenta(const std::string& ccc);
// Country and the two ISO 7064 mod 97-10 check digits; empty for a blank
// account or one of 35 characters or more.
std::string CalculaIBAN(const std::string& pais, const std::string& cuenta);
std::string QuitaGuiones(const std::string& texto);
bool EsLetra(char c);
bool EsDigito(char c);

}  // namespace quarix::app
