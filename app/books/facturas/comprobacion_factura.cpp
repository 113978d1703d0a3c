/*
 * Checks an entry before it is saved and turns the outcome into a message. CompruebaFactura
 * answers with the first test that fails, so the order of the tests decides what the user is told;
 * MensajeFallo maps that answer to a text, an icon and the field to go to. The row itself is taken
 * as constant.
 */
#include "app/books/facturas/comprobacion_factura.h"

#include "app/data/centimos.h"
#include "app/data/funciones_ejercicio.h"

namespace quarix::app {

namespace {

// Strips blanks and tabs from both ends; a text made of nothing else comes back empty and so
// counts as missing.
std::string Recorta(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

TFalloFactura CompruebaDuplicado(const TValoresApunte& v) {
  // An empty number is stored as NULL and would match every row without
  // one; it is the missing number's check that speaks for it.
  if (Recorta(v.Factura).empty()) return TFalloFactura::Ninguno;
  // Income is looked up by number alone. The other kinds are looked up by number and supplier
  // together, so two suppliers may use the same number.
  if (v.Tipo == "I") {
    if (ExisteFacturaEmitida(v.Factura)) return TFalloFactura::FacturaEmitidaExiste;
  } else if (ExisteFacturaRecibida(v.Factura, v.Cliente)) {
    return TFalloFactura::FacturaRecibidaExiste;
  }
  return TFalloFactura::Ninguno;
}

TFalloFactura CompruebaFactura(const TValoresApunte& v, const TEstadoFormFactura& e,
                               const std::string& moneda,
                               const std::function<bool(TDateTime)>& validaFecha) {
  if (e.alta) {
    const TFalloFactura d = CompruebaDuplicado(v);
    if (d != TFalloFactura::Ninguno) return d;
  }
  // A field the user cannot reach is not demanded.
  if (e.clienteHabilitado && Recorta(v.Cliente).empty()) return TFalloFactura::FaltaCliente;
  // This comes after the client test so that a missing client does not also bring up the date
  // routine's own message.
  if (!validaFecha(v.Fecha)) return TFalloFactura::FechaFueraDeEjercicio;
  if (e.esFacturaActual) {
    if (e.facturaHabilitada && Recorta(v.Factura).empty()) return TFalloFactura::FaltaNumero;
    if (e.claseVacia) return TFalloFactura::FaltaClaseIVA;
  }
  if (EsCero(v.Total, moneda)) return TFalloFactura::FaltaImporte;
  if (Recorta(e.textoConcepto).empty()) return TFalloFactura::FaltaConcepto;
  // A rate or an amount of withholding calls for its kind, provided that the window shows the
  // combo where it is chosen.
  if ((!EsCero(v.Retencion, moneda) || !EsCero(v.CuotaRetencion, moneda)) &&
      Recorta(v.TipoRetencion).empty() && e.tipoRetencionVisible)
    return TFalloFactura::FaltaTipoRetencion;
  return TFalloFactura::Ninguno;
}

TMensajeFactura MensajeFallo(TFalloFactura f, const TEstadoFormFactura& e) {
  const QString atencion = QStringLiteral("Atención");
  const QString atencion2 = QStringLiteral("Atención:");
  using enum TMsgDlgType;
  switch (f) {
    case TFalloFactura::Ninguno:
      return {};
    case TFalloFactura::FacturaEmitidaExiste:
      return {QStringLiteral("Esta factura ya existe"), atencion, mtWarning,
              TCampoFactura::Factura};
    case TFalloFactura::FacturaRecibidaExiste:
      return {QStringLiteral("Esta factura ya existe para este proveedor"), atencion, mtWarning,
              TCampoFactura::Factura};
    case TFalloFactura::FaltaCliente:
      return {QStringLiteral("Introduzca cliente / proveedor"), atencion2, mtInformation,
              TCampoFactura::Cliente};
    case TFalloFactura::FechaFueraDeEjercicio:
      return {QString(), QString(), mtInformation, TCampoFactura::Fecha};
    case TFalloFactura::FaltaNumero:
      return {QStringLiteral("Introduzca nº de factura"), atencion2, mtInformation,
              TCampoFactura::Factura};
    case TFalloFactura::FaltaClaseIVA:
      return {QStringLiteral("Por favor, introduzca el tipo de I.V.A."), atencion2, mtWarning,
              TCampoFactura::ClaseIVA};
    case TFalloFactura::FaltaImporte:
      // The layout without VAT hides the base lines, so the focus goes to the amount field that is
      // on view.
      return {QStringLiteral("Por favor, introduzca el importe."), atencion2, mtInformation,
              e.panelIVA ? TCampoFactura::Base1 : TCampoFactura::Importe};
    case TFalloFactura::FaltaConcepto:
      return {QStringLiteral("Debe seleccionar el Tipo de Ingreso/Gasto"), atencion2, mtInformation,
              TCampoFactura::Concepto};
    case TFalloFactura::FaltaTipoRetencion:
      return {QStringLiteral("Debe seleccionar el Tipo de Retención"), atencion2, mtInformation,
              TCampoFactura::TipoRetencion};
  }
  return {};
}

}  // namespace quarix::app
