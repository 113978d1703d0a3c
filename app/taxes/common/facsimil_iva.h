// The grid the quarterly VAT forms (models 300 and 303) share on their
// facsimiles: columns of base, rate and quota, the lists of rates, the
// intra-community line, the totals and the result, every amount in the
// year's format.
#pragma once

#include <array>
#include <string>

#include "app/taxes/common/pagina_facsimil.h"

namespace quarix::app {

// One line of a list of rates as the form shows it.
struct TLineaFacsimilIVA {
  double Base = 0;
  double Tipo = 0;
  double Cuota = 0;
};

class TFacsimilIVA : public TFormularioFacsimil {
 public:
  TFacsimilIVA(quintaral::report::TReport& r, const std::string& nombre,
               const std::string& documento, quintaral::report::TPipeline* empresas,
               std::string formato);

  // The columns of base, rate and quota: their left edges and widths.
  static constexpr double kXBase = 76, kXTipo = 116, kXCuota = 142;
  static constexpr double kAnchoBase = 36, kAnchoTipo = 22, kAnchoCuota = 40;

  std::string Importe(double valor) const;
  // The captions over the columns of base, rate and quota ("Base
  // Imponible", "Tipo %" and "Cuota" by default); a null one is left out.
  void Columnas(double y, const char* base = "Base Imponible", const char* tipo = "Tipo %",
                const char* cuota = "Cuota");
  // `titulo` and its three lines, whose boxes are named `base`, `tipo` and
  // `cuota` followed by the line's number; `y` moves below them.
  void Tipos(double& y, const char* titulo, const std::array<TLineaFacsimilIVA, 3>& lineas,
             const char* base, const char* tipo, const char* cuota);
  void Intracomunitarias(double y, double base, double cuota);
  // A caption in bold `ancho` wide with its amount in the quota column.
  void Total(double y, double ancho, const std::string& texto, const std::string& nombre,
             double valor);
  // A caption with its amount in the base column.
  void Base(double y, const std::string& texto, bool negrita, const std::string& nombre,
            double valor);
  // "Resultado": no compensation is entered on the facsimile's path, so
  // the result shown is the difference.
  void Resultado(double y, double diferencia);

 private:
  std::string formato_;
};

}  // namespace quarix::app
