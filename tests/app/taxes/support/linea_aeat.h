// Checks a record line of the tax agency position by position, with the
// positions of the agency's layouts: "1-2 '<T'", "72-88 '00000000000010000'"
// (from 1, both ends included). Record tests write the positions as the
// layouts give them, never from the writer's own field table, so a wrong
// width in a schema shifts what follows and is caught.
#pragma once

#include <string>
#include <vector>

namespace quarix::app::prueba {

// Empty when every expectation holds; otherwise the first position that
// differs, "position 167: expected '0', found '1'" (or "found end of
// line"), or what is wrong with the expectation itself. The line is the
// record's Windows-1252 bytes; expectations are UTF-8 text.
std::string CompruebaPosiciones(const std::string& linea, const std::vector<std::string>& esperado);

// The lines of a record file, each of which must end in CR LF; a line end
// that is not, or a last line without one, is reported in `error`.
std::vector<std::string> LineasAEAT(const std::string& contenido, std::string* error);

// A company NIF whose control digit is wrong (B50000009 is right), and what
// every record writer answers for it, writing nothing.
inline constexpr const char* kNIFIncorrecto = "B50000006";
inline constexpr const char* kRechazoNIFIncorrecto =
    "El N.I.F. B50000006 no es correcto: el dígito de control debería ser 9 (B50000009). La "
    "A.E.A.T. no admite el modelo con él: corríjalo antes de generar el modelo oficial.";

}  // namespace quarix::app::prueba
