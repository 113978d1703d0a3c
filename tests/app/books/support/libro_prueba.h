// Book rows of the books' and the returns' tests: rows whose amounts come
// from the row rules, batches of them, the usual answers of a dialog
// script, a generated year of any size and the sample year 2024 of the
// example company.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "app/books/common/reglas_apunte.h"
#include "platform/db/date_time.h"

class QWidget;

namespace quarix {
class TDialogScript;
}

namespace quarix::app {
class TDM;
}

namespace quarix::app::prueba {

// An issued invoice (concept IE, class 5, book R when a rate is set) with
// its quotas and total from the rules; `retencion` in percent.
TValoresApunte Ingreso(TDateTime fecha, const std::string& cliente, const std::string& factura,
                       double base, double iva, double retencion = 0,
                       const std::string& moneda = "EUR");
// A received invoice of an expense (class 0, book S when a rate is set); a
// withholding needs its kind ('A' rents, 'P' professionals).
TValoresApunte Gasto(TDateTime fecha, const std::string& proveedor, const std::string& concepto,
                     const std::string& factura, double base, double iva, double retencion = 0,
                     const std::string& tipoRetencion = "", const std::string& moneda = "EUR");
// A purchase of an investment good (concept BI, class 0, book S).
TValoresApunte Inversion(TDateTime fecha, const std::string& proveedor, const std::string& factura,
                         double base, double iva, const std::string& moneda = "EUR");
// An expense of a concept without VAT: the bare amount (rule 6).
TValoresApunte GastoSinIVA(TDateTime fecha, const std::string& concepto, double importe);

// Posts the rows through the data module's Diario with its controls
// disabled; answers how many.
int AnadeApuntes(TDM& dm, const std::vector<TValoresApunte>& apuntes);

// Answers every "¿Confirma la eliminación de este registro?" with OK and
// every "¿Desea cancelar los cambios?" with Yes.
void RespuestasHabituales(TDialogScript& script);

// A year of `filas` book rows on the pattern of the sample year (monthly
// invoices to the clients and from the suppliers of the sample year, a
// withholding on every fourth income, Social Security each month), as a
// text table for CargaApuntes, in date order.
std::string TablaApuntesGenerada(int filas, int ano);

// The clients and suppliers of the sample year (ALFA 43000001 with
// rich-text remarks, BETA 43000002, CARMEN RUIZ 43000003 without NIF,
// GAMMA 40000001, DELTA 40000002).
void AnadeClientesEjemplo(TDM& dm);
// The folder of the books' sample data (tests/app/books/datos).
std::string CarpetaDatosLibros();
// Clients, suppliers and the 42 rows of tests/app/books/datos/ejemplo_2024.txt
// into the open year (the example company's 2024).
void CargaEjemplo2024(TDM& dm);

// The column titles of the window's grids that read as a field's name
// rather than words ("CodigoIngreso", "CuotaIVA"): a lower-case letter
// followed by a capital inside one word. Each as "grid: title".
QStringList TitulosDeCampo(const QWidget* ventana);

}  // namespace quarix::app::prueba
