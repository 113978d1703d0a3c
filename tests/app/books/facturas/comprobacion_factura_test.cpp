// The checks of "&Grabar" of the entry form on the sample year: one table of
// rows that each fail at one check (the message, caption, icon and field),
// in the order the checks run.
#include "app/books/facturas/comprobacion_factura.h"

#include "app/data/funciones_ejercicio.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Runs each table row through both halves of the invoice check: CompruebaFactura, which turns the
// row's values and form state into a failure code, and MensajeFallo, which turns a code and the
// same form state into the text, caption, icon and field to show. The fixture loads the sample
// year first, because the duplicate and date checks depend on what is in it. Every row starts from
// the same complete expense and changes only what its case needs, so the expected code can be
// traced to that change.
class ComprobacionFactura : public prueba::RaizPrueba {
 protected:
  // The base set-up has to come first, since the loader dereferences dm.
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
  }
  // The date rule goes in as a callback that checks against the open year and shows its own
  // message box, so a caller testing a bad date must script the answer beforehand.
  TFalloFactura Comprueba(const TValoresApunte& v, const TEstadoFormFactura& e) {
    return CompruebaFactura(v, e, "EUR",
                            [](TDateTime f) { return ValidaFechaEjercicio(true, true, f); });
  }
};

struct TCaso {
  const char* nombre;
  std::function<void(TValoresApunte&, TEstadoFormFactura&)> prepara;
  // Ninguno marks a row that must pass; its message and caption are then empty and its field is
  // Ninguno too.
  TFalloFactura fallo;
  const char* mensaje;
  const char* titulo;
  TMsgDlgType tipo;
  TCampoFactura campo;
};

TEST_F(ComprobacionFactura, EachRowFailsAtItsCheckInOrder) {
  using enum TMsgDlgType;
  const TCaso casos[] = {
      {"issued number of another client",
       [](TValoresApunte& v, TEstadoFormFactura&) {
         // Issued numbers are unique across the whole book: E-01 fails although the client differs
         // from the one holding it.
         v.Tipo = "I";
         v.Cliente = "43000002";
         v.Factura = "E-01";
       },
       TFalloFactura::FacturaEmitidaExiste, "Esta factura ya existe", "Atención", mtWarning,
       TCampoFactura::Factura},
      {"received number of the same supplier",
       [](TValoresApunte& v, TEstadoFormFactura&) { v.Factura = "G-01"; },
       TFalloFactura::FacturaRecibidaExiste, "Esta factura ya existe para este proveedor",
       "Atención", mtWarning, TCampoFactura::Factura},
      {"received number of another supplier",
       [](TValoresApunte& v, TEstadoFormFactura&) {
         // Received numbers are unique per supplier only. G-01 fails in the row before with
         // 40000001 and passes here with 40000002.
         v.Factura = "G-01";
         v.Cliente = "40000002";
       },
       TFalloFactura::Ninguno, "", "", mtInformation, TCampoFactura::Ninguno},
      {"a change keeps an existing number",
       [](TValoresApunte& v, TEstadoFormFactura& e) {
         v.Factura = "G-01";
         // Same number and supplier as the failing G-01 row; turning alta off is what skips the
         // duplicate check.
         e.alta = false;
       },
       TFalloFactura::Ninguno, "", "", mtInformation, TCampoFactura::Ninguno},
      {"no supplier", [](TValoresApunte& v, TEstadoFormFactura&) { v.Cliente = "  "; },
       TFalloFactura::FaltaCliente, "Introduzca cliente / proveedor", "Atención:", mtInformation,
       TCampoFactura::Cliente},
      {"no supplier needed without VAT",
       [](TValoresApunte& v, TEstadoFormFactura& e) {
         v.Cliente.clear();
         e.clienteHabilitado = false;
       },
       TFalloFactura::Ninguno, "", "", mtInformation, TCampoFactura::Ninguno},
      {"date out of the year",
       [](TValoresApunte& v, TEstadoFormFactura&) { v.Fecha = Fecha(2025, 1, 15); },
       TFalloFactura::FechaFueraDeEjercicio, "", "", mtInformation, TCampoFactura::Fecha},
      {"invoice without number", [](TValoresApunte& v, TEstadoFormFactura&) { v.Factura = " "; },
       TFalloFactura::FaltaNumero, "Introduzca nº de factura", "Atención:", mtInformation,
       TCampoFactura::Factura},
      {"invoice without class", [](TValoresApunte&, TEstadoFormFactura& e) { e.claseVacia = true; },
       TFalloFactura::FaltaClaseIVA, "Por favor, introduzca el tipo de I.V.A.",
       "Atención:", mtWarning, TCampoFactura::ClaseIVA},
      {"zero total", [](TValoresApunte& v, TEstadoFormFactura&) { v.Total = 0.004; },
       TFalloFactura::FaltaImporte, "Por favor, introduzca el importe.", "Atención:", mtInformation,
       TCampoFactura::Base1},
      {"zero total without VAT",
       [](TValoresApunte& v, TEstadoFormFactura& e) {
         v.Total = 0;
         // The failure code is the same with or without the VAT panel, but the field to focus
         // moves from Base1 to Importe. The row before uses 0.004, which is under half a cent and
         // so counts as zero.
         e.panelIVA = false;
       },
       TFalloFactura::FaltaImporte, "Por favor, introduzca el importe.", "Atención:", mtInformation,
       TCampoFactura::Importe},
      {"no concept", [](TValoresApunte&, TEstadoFormFactura& e) { e.textoConcepto = " "; },
       TFalloFactura::FaltaConcepto, "Debe seleccionar el Tipo de Ingreso/Gasto",
       "Atención:", mtInformation, TCampoFactura::Concepto},
      {"expense withholding without kind",
       [](TValoresApunte& v, TEstadoFormFactura& e) {
         v.Retencion = 15;
         e.tipoRetencionVisible = true;
       },
       TFalloFactura::FaltaTipoRetencion, "Debe seleccionar el Tipo de Retención",
       "Atención:", mtInformation, TCampoFactura::TipoRetencion},
      {"income withholding, kind hidden",
       [](TValoresApunte& v, TEstadoFormFactura&) {
         v.Tipo = "I";
         v.Cliente = "43000002";
         // The same 15 fails in the row before, where the kind's box is marked visible; here that
         // flag keeps its default and nothing is asked for.
         v.Retencion = 15;
       },
       TFalloFactura::Ninguno, "", "", mtInformation, TCampoFactura::Ninguno},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Values and state are rebuilt for each row so that no change leaks into the next. G-99 is
    // free in the sample book, so untouched rows get past the duplicate check.
    TValoresApunte v = prueba::Gasto(Fecha(2024, 3, 1), "40000001", "CO", "G-99", 100, 21);
    TEstadoFormFactura e;
    e.alta = true;
    e.esFacturaActual = true;
    e.textoConcepto = "COMPRAS";
    c.prepara(v, e);
    // The answer must be queued before the check runs, as the box opens inside it. This is also
    // why the row expects an empty text from MensajeFallo.
    if (c.fallo == TFalloFactura::FechaFueraDeEjercicio)
      script.AnswerMessage(QStringLiteral("Atención"),
                           QStringLiteral("La fecha 15/01/2025 excede los límites del ejercicio "
                                          "activo. Los valores permitidos son desde 01/01/2024 "
                                          "hasta 31/12/2024"),
                           mrOk);
    EXPECT_EQ(Comprueba(v, e), c.fallo);
    // The message is built from the expected code, not the returned one, so a wrong code does not
    // also upset the four comparisons below. It needs e as prepared, because the field can depend
    // on the form state.
    const TMensajeFactura m = MensajeFallo(c.fallo, e);
    EXPECT_EQ(m.texto, QString::fromUtf8(c.mensaje));
    EXPECT_EQ(m.titulo, QString::fromUtf8(c.titulo));
    EXPECT_EQ(m.tipo, c.tipo);
    EXPECT_EQ(m.campo, c.campo);
  }
}

}  // namespace
}  // namespace quarix::app
