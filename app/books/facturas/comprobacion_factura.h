// The checks of "&Grabar" of the entry form, in their fixed order, over the
// row's values and what the window shows. The first failure is answered
// with its message, caption, icon and the field that takes the focus; the
// window only shows it. The date check is the year's own routine, which
// shows its message itself.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/books/common/reglas_apunte.h"
#include "platform/ui/modal_result.h"

namespace quarix::app {

enum class TFalloFactura {
  Ninguno,
  FacturaEmitidaExiste,
  FacturaRecibidaExiste,
  FaltaCliente,
  FechaFueraDeEjercicio,
  FaltaNumero,
  FaltaClaseIVA,
  FaltaImporte,
  FaltaConcepto,
  FaltaTipoRetencion,
};

// The field a failure sends the focus to.
enum class TCampoFactura {
  Ninguno,
  Factura,
  Cliente,
  Fecha,
  ClaseIVA,
  Base1,
  Importe,
  Concepto,
  TipoRetencion
};

// What the window shows, which the checks depend on.
struct TEstadoFormFactura {
  bool alta = false;
  bool clienteHabilitado = true;  // the client/supplier field
  bool facturaHabilitada = true;  // the invoice number field
  bool claseVacia = false;        // the VAT class combo shows nothing
  bool panelIVA = true;           // the VAT lines (else the single amount)
  bool tipoRetencionVisible = false;
  bool esFacturaActual = false;
  std::string textoConcepto;  // the concept lookup's text
};

struct TMensajeFactura {
  QString texto, titulo;
  TMsgDlgType tipo = TMsgDlgType::mtInformation;
  TCampoFactura campo = TCampoFactura::Ninguno;
};

// The duplicate check alone: also run when leaving the invoice number while
// adding. Issued numbers are unique in the year, received ones per supplier.
TFalloFactura CompruebaDuplicado(const TValoresApunte& v);

// Every check but the recomputation of the amounts, which the caller makes
// before calling: a duplicate number (when adding), the client, the date,
// the number and VAT class of an invoice, the amount, the concept and the
// withholding's kind. `validaFecha` is the year's date routine.
TFalloFactura CompruebaFactura(const TValoresApunte& v, const TEstadoFormFactura& e,
                               const std::string& moneda,
                               const std::function<bool(TDateTime)>& validaFecha);

// The message of a failure; empty text for the date, whose routine speaks.
TMensajeFactura MensajeFallo(TFalloFactura f, const TEstadoFormFactura& e);

}  // namespace quarix::app
