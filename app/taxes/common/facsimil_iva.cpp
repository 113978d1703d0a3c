/*
 * Draws the rows of the VAT facsimile as captions from the left edge at 2 and boxes in three fixed
 * columns at 76, 116 and 142. The caller carries the vertical position: Tipos moves it past its
 * lines, while the other rows draw at the y they are given and leave the next step to the caller.
 * Amounts and rates alike go through Importe, so the format handed to the constructor rules them
 * all.
 */
#include "app/taxes/common/facsimil_iva.h"

#include <utility>

#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

}  // namespace

TFacsimilIVA::TFacsimilIVA(rep::TReport& r, const std::string& nombre, const std::string& documento,
                           rep::TPipeline* empresas, std::string formato)
    : TFormularioFacsimil(r, nombre, documento, empresas), formato_(std::move(formato)) {}

std::string TFacsimilIVA::Importe(double valor) const { return db::FormatFloat(formato_, valor); }

void TFacsimilIVA::Columnas(double y, const char* base, const char* tipo, const char* cuota) {
  if (base) Etiqueta(kXBase, y, kAnchoBase, base, 7, false, rep::THAlign::Center);
  if (tipo) Etiqueta(kXTipo, y, kAnchoTipo, tipo, 7, false, rep::THAlign::Center);
  if (cuota) Etiqueta(kXCuota, y, kAnchoCuota, cuota, 7, false, rep::THAlign::Center);
}

void TFacsimilIVA::Tipos(double& y, const char* titulo,
                         const std::array<TLineaFacsimilIVA, 3>& lineas, const char* base,
                         const char* tipo, const char* cuota) {
  Etiqueta(2, y, 60, titulo, 8, true);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    // Box names count from 1: a `base` of "X" gives the boxes "X1", "X2" and "X3".
    const std::string n = std::to_string(i + 1);
    Casilla(kXBase, y, kAnchoBase, base + n, Importe(lineas[i].Base));
    Casilla(kXTipo, y, kAnchoTipo, tipo + n, Importe(lineas[i].Tipo));
    Casilla(kXCuota, y, kAnchoCuota, cuota + n, Importe(lineas[i].Cuota));
    // Three lines add 18 to the caller's y: a list begun at 50 leaves it at 68.
    y += 6;
  }
}

void TFacsimilIVA::Intracomunitarias(double y, double base, double cuota) {
  Etiqueta(2, y, 64, "Adquisiciones intracomunitarias:", 8, true);
  Casilla(kXBase, y, kAnchoBase, "LabelBaseIntracom", Importe(base));
  Casilla(kXCuota, y, kAnchoCuota, "LabelCuotaIntracom", Importe(cuota));
}

void TFacsimilIVA::Total(double y, double ancho, const std::string& texto,
                         const std::string& nombre, double valor) {
  // The caption starts at 2, so an `ancho` above 140 would run into the quota column at 142.
  Etiqueta(2, y, ancho, texto, 8, true);
  Casilla(kXCuota, y, kAnchoCuota, nombre, Importe(valor));
}

void TFacsimilIVA::Base(double y, const std::string& texto, bool negrita, const std::string& nombre,
                        double valor) {
  Etiqueta(2, y, 64, texto, 8, negrita);
  Casilla(kXBase, y, kAnchoBase, nombre, Importe(valor));
}

void TFacsimilIVA::Resultado(double y, double diferencia) {
  Etiqueta(2, y, 60, "Resultado", 10, true);
  Casilla(kXCuota, y, kAnchoCuota, "LabelResultado", Importe(diferencia));
}

}  // namespace quarix::app
