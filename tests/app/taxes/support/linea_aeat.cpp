/*
 * Compares fixed-width record lines with expectations written as position ranges, and splits a
 * record file into such lines. CompruebaPosiciones parses an expectation, converts its text to
 * Windows-1252 so that one byte is one position, and stops at the first difference. LineasAEAT
 * cuts at CR LF and stops at the first line that ends otherwise.
 */
#include "linea_aeat.h"

#include <charconv>

#include "platform/db/charset.h"

namespace quarix::app::prueba {

namespace {

std::string Caracter(char c) { return Cp1252ToUtf8(std::string(1, c)); }

// The whole text must be a number above zero: "12x", "" and "0" are all refused, since positions
// count from 1.
bool Numero(const std::string& s, int& n) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && n > 0;
}

}  // namespace

std::string CompruebaPosiciones(const std::string& linea,
                                const std::vector<std::string>& esperado) {
  for (const std::string& e : esperado) {
    const std::size_t guion = e.find('-');
    const std::size_t espacio = e.find(" '");
    int desde = 0, hasta = 0;
    // The size test keeps the opening quote from passing as the closing one too. For "1-2 '<T'"
    // the dash is at 1 and the blank at 3, so the text is the 2 characters from index 5.
    if (guion == std::string::npos || espacio == std::string::npos || guion > espacio ||
        e.size() < espacio + 3 || e.back() != '\'' || !Numero(e.substr(0, guion), desde) ||
        !Numero(e.substr(guion + 1, espacio - guion - 1), hasta) || hasta < desde)
      return "bad expectation \"" + e + "\"";
    const std::string texto = Utf8ToCp1252(e.substr(espacio + 2, e.size() - espacio - 3));
    // The width is checked in bytes after conversion, so "Ñ" fills one position although it takes
    // two bytes in UTF-8.
    if (static_cast<int>(texto.size()) != hasta - desde + 1)
      return "bad expectation \"" + e + "\": " + std::to_string(texto.size()) + " characters for " +
             std::to_string(hasta - desde + 1) + " positions";
    for (int p = desde; p <= hasta; ++p) {
      const char quiero = texto[static_cast<std::size_t>(p - desde)];
      if (p > static_cast<int>(linea.size()))
        return "position " + std::to_string(p) + ": expected '" + Caracter(quiero) +
               "', found end of line";
      const char hay = linea[static_cast<std::size_t>(p - 1)];
      if (hay != quiero)
        return "position " + std::to_string(p) + ": expected '" + Caracter(quiero) + "', found '" +
               Caracter(hay) + "'";
    }
  }
  return {};
}

std::vector<std::string> LineasAEAT(const std::string& contenido, std::string* error) {
  std::vector<std::string> lineas;
  std::size_t inicio = 0;
  while (inicio < contenido.size()) {
    const std::size_t fin = contenido.find_first_of("\r\n", inicio);
    // A lone CR, a lone LF and a missing line end all land here; the faulty line is still returned
    // as the last one.
    if (fin == std::string::npos || contenido.compare(fin, 2, "\r\n") != 0) {
      if (error) *error = "line " + std::to_string(lineas.size() + 1) + " does not end in CR LF";
      lineas.push_back(contenido.substr(inicio, fin == std::string::npos ? fin : fin - inicio));
      return lineas;
    }
    lineas.push_back(contenido.substr(inicio, fin - inicio));
    inicio = fin + 2;
  }
  if (error) error->clear();
  return lineas;
}

}  // namespace quarix::app::prueba
