// The pieces the facsimiles of the agency's forms are drawn with: captions,
// frames, rules, data fields and amount boxes laid on one band in
// millimetres, and the agency's emblem of their headings.
#pragma once

#include <array>
#include <string>

#include "platform/report/report_model.h"

namespace quarix::app {

// The emblem as PNG bytes, drawn once; with the agency's name beside it
// (the wide form) or alone.
const std::string& EmblemaAgencia(bool con_nombre);

// The page of a one-page form: A4 with margins of 10 mm, the whole form
// drawn in the title band, the other bands empty, the companies' pipeline
// (when given) added for the heading's fields. Returns the width between
// the margins.
double PreparaPaginaFacsimil(quintaral::report::TReport& r, const std::string& nombre,
                             const std::string& documento, quintaral::report::TPipeline* empresas);

class TPaginaFacsimil {
 public:
  explicit TPaginaFacsimil(quintaral::report::TBand& banda) : banda_(banda) {}
  quintaral::report::TItem& Etiqueta(
      double x, double y, double ancho, const std::string& texto, double puntos = 8,
      bool negrita = false, quintaral::report::THAlign alineado = quintaral::report::THAlign::Left,
      const std::string& nombre = "");
  // A box the computation fills, right-aligned like the form's amounts.
  void Casilla(double x, double y, double ancho, const std::string& nombre,
               const std::string& valor);
  void Marco(double x, double y, double ancho, double alto, bool relleno = false);
  void Raya(double x, double y, double ancho);
  // The agency's emblem at the band's top left corner.
  void Emblema(double ancho, double alto, bool con_nombre);
  void Campo(double x, double y, double ancho, const std::string& tuberia, const std::string& campo,
             const std::string& nombre);

 private:
  quintaral::report::TBand& banda_;
};

// A one-page form being drawn: its page prepared (PreparaPaginaFacsimil),
// its width between the margins, the companies' pipeline's name, and the
// blocks the agency's quarterly forms share.
class TFormularioFacsimil : public TPaginaFacsimil {
 public:
  TFormularioFacsimil(quintaral::report::TReport& r, const std::string& nombre,
                      const std::string& documento, quintaral::report::TPipeline* empresas);

  const double Ancho;
  const std::string Tuberia;

  // The heading of the older forms: the emblem alone, "Agencia Tributaria"
  // and the delegation and administration captions (their empty labels
  // named `prefijo` + "LabelDelegacion" and + "LabelAdministracion"), the
  // tax's three title lines from `x`, `ancho` wide, and the model's box.
  void CabeceraDelegacion(const std::string& prefijo, double x, double ancho,
                          const std::array<const char*, 3>& titulo, const std::string& modelo);
  // "Modelo" and the model's number in a shaded box at the top right.
  void CasillaModelo(const std::string& numero);
  // The declarant's frame from `y` down: NIF, name, address, post code and
  // town from the companies' pipeline.
  void Declarante(double y);
  // The captions "Ejercicio" and "Período" (followed by `tras`) at `y`, and
  // below them LabelEjercicio and LabelPeriodo with their texts.
  void Devengo(double y, const std::string& ejercicio, const std::string& periodo,
               const std::string& tras = "");
};

}  // namespace quarix::app
