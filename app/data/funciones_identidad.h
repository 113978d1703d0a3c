// Spanish identity numbers and bank accounts: the DNI letter, the company
// code check, the two control digits of an account (CCC) and the IBAN
// prefix. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace quarix::app {

char LetraNIF(std::int64_t numero);
// An all-digit text of at most eight digits is offered as a DNI with its
// letter ("Confirmación", OK/Cancel); anything else comes back unchanged.
std::string CompletaNIF(const std::string& nif);
// The utilities' check: true only for a Spanish number judged right by
// ControlNIF, never an exception.
bool ValidaCIF(const std::string& cif);

// A Spanish identity number judged by its check character: a DNI (8 digits
// and a letter; fewer digits are the same number with its leading zeros
// left out), a NIE (X, Y or Z, 7 digits and a letter) or a legal person's
// code (a letter, 7 digits and a digit or letter). Blanks and separators are
// ignored, letters taken in either case, and an "ES" before a Spanish number
// is its country prefix. A Spanish number is nine characters of A-Z and
// 0-9: a text holding any other character (Ñ, Ç) is wrong. Anything of
// another shape (an intra-EU VAT number such as DE123456789, an old or a
// foreign number) is not judged by the Spanish rule: old and foreign numbers
// exist, and only the agency's rule for these shapes is certain.
struct TControlNIF {
  bool Espanol = false;   // shaped like a Spanish number, so judged
  bool Correcto = true;   // the check character is right, or not judged
  bool Letra = false;     // the check character is a letter (DNI, NIE)
  std::string Control;    // the right check character: "Z", "9", "5 o E"
  std::string Propuesto;  // the right number, when only one is right
  std::string Numero;     // the number as judged, as the agency's files carry it
  std::string Motivo;     // why a text is no number at all, when it is not
};
TControlNIF ControlNIF(const std::string& nif);

// Why a judged number is wrong, naming what it should be: "El N.I.F.
// 12345678A no es correcto: la letra debería ser Z (12345678Z)."; `titular`
// ("de la empresa X") follows the number when given. Empty for a right, a
// foreign or an empty number.
std::string NIFIncorrecto(const std::string& nif, const std::string& titular = {});

// Before a wrong number is stored: the warning, and whether the user keeps
// it all the same ("Atención:", Yes/No). True, and no question, for a right,
// foreign or empty number.
bool ConfirmaNIF(const std::string& nif, QWidget* parent);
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
