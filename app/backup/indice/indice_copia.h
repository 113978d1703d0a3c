// The index text that heads every backup archive ("Backup/Indice.Txt"): one
// line per node of the year tree, its level as leading TABs, CR LF endings.
// The text comes out of archives from anywhere, so reading it checks every
// company name and year before either can become part of a path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarix::app {

struct TEjercicioIndice {
  std::string ejercicio;  // four digits
  std::string moneda;     // "EUR" or "PTA"
};

struct TEmpresaIndice {
  std::string nombre;  // Windows-1252 bytes, as stored
  std::vector<TEjercicioIndice> ejercicios;
};

using TIndiceCopia = std::vector<TEmpresaIndice>;

// A company name that may become one folder under <root>/Empresas: not empty,
// not only dots and blanks, no "/", "\" or control character.
bool NombreEmpresaSeguro(std::string_view nombre) noexcept;

// The text as the backup writes it: "ACME\r\n\t2014 EUR\r\n".
std::string EscribeIndice(const TIndiceCopia& indice);

// False (and `indice` empty) for anything a backup does not write: a year
// line before any company, a level above 1, a name that fails the rule
// above, a year that is not four digits, a currency other than EUR or PTA,
// or more than a generous number of lines.
bool LeeIndice(std::string_view texto, TIndiceCopia& indice);

}  // namespace quarix::app
