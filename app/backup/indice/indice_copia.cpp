/*
 * Writes the list of companies and years as the archive's index text and parses that text back
 * into the list. Both directions keep the order of companies and of years. Writing copies the
 * stored strings as they stand; parsing checks each line and, at the first that does not fit,
 * empties the result through Rechaza, so a failed read leaves no partial list.
 */
#include "app/backup/indice/indice_copia.h"

namespace quarix::app {

namespace {

constexpr std::size_t kMaxLineas = 100000;

bool EsControl(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

bool AnoValido(std::string_view s) noexcept {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Rechaza(TIndiceCopia& indice) {
  indice.clear();
  return false;
}

}  // namespace

bool NombreEmpresaSeguro(std::string_view nombre) noexcept {
  bool soloPuntos = true;
  for (char ch : nombre) {
    // The cast keeps accented Windows-1252 bytes from turning negative where char is signed and
    // being taken for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (EsControl(c) || c == '/' || c == '\\') return false;
    if (c != '.' && c != ' ') soloPuntos = false;
  }
  return !nombre.empty() && !soloPuntos;
}

std::string EscribeIndice(const TIndiceCopia& indice) {
  std::string s;
  for (const auto& e : indice) {
    s += e.nombre;
    s += "\r\n";
    for (const auto& a : e.ejercicios) {
      s += '\t';
      s += a.ejercicio;
      s += ' ';
      s += a.moneda;
      s += "\r\n";
    }
  }
  return s;
}

bool LeeIndice(std::string_view texto, TIndiceCopia& indice) {
  indice.clear();
  std::size_t lineas = 0;
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t fin = texto.find('\n', pos);
    if (fin == std::string_view::npos) fin = texto.size();
    std::string_view linea = texto.substr(pos, fin - pos);
    pos = fin + 1;
    // Blank lines count too: a text of 100000 lines still passes, one more rejects it whole.
    if (++lineas > kMaxLineas) return Rechaza(indice);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    std::size_t nivel = 0;
    while (nivel < linea.size() && (linea[nivel] == '\t' || linea[nivel] == ' ')) ++nivel;
    linea.remove_prefix(nivel);
    // Trailing blanks are not part of a stored name or year either.
    while (!linea.empty() && linea.back() == ' ') linea.remove_suffix(1);
    if (linea.empty()) continue;
    if (nivel == 0) {
      if (!NombreEmpresaSeguro(linea)) return Rechaza(indice);
      indice.push_back({std::string(linea), {}});
      continue;
    }
    // After one TAB or blank the line must look like "2014 EUR": year at 0 to 3, blank at 4,
    // currency at 5 to 7. The size test runs before linea[4] and the substrings, which rely on it.
    if (nivel != 1 || indice.empty() || linea.size() != 8 || linea[4] != ' ')
      return Rechaza(indice);
    const std::string_view ano = linea.substr(0, 4), moneda = linea.substr(5, 3);
    if (!AnoValido(ano) || (moneda != "EUR" && moneda != "PTA")) return Rechaza(indice);
    indice.back().ejercicios.push_back({std::string(ano), std::string(moneda)});
  }
  if (indice.empty()) return false;
  return true;
}

}  // namespace quarix::app
