/*
 * Builds accounting entries and sample data for the tests of the books. Ingreso, Gasto and
 * Inversion go through one common builder that fills an entry and works out its amounts, while
 * GastoSinIVA takes a path of its own; AnadeApuntes then saves what they return. Whole sets come
 * from CargaEjemplo2024, which adds the clients and then reads a text file, or from
 * TablaApuntesGenerada, which only writes text. The rest prepares dialog answers and looks for
 * grid headings that still show a field name.
 */
#include "tests/app/books/support/libro_prueba.h"

#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/testing/dialog_script.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app::prueba {

namespace {

// The order matters: LibroIVAApunte reads the entry to choose its VAT book, so the fields come
// first; the VAT class depends on that book, 5 for "R" and 0 otherwise; and CalculaImportes comes
// last, once the base, the rate and the withholding are in place. Only the first of the base and
// VAT slots is used.
TValoresApunte Factura(TDateTime fecha, const std::string& tipo, const std::string& cliente,
                       const std::string& concepto, const std::string& factura, double base,
                       double iva, double retencion, const std::string& moneda) {
  TValoresApunte v;
  v.Fecha = fecha;
  v.Tipo = tipo;
  v.Cliente = cliente;
  v.TipoGasto = concepto;
  v.Factura = factura;
  v.Base[0] = base;
  v.IVA[0] = iva;
  v.Retencion = retencion;
  v.TipoIVA = LibroIVAApunte(v);
  v.ClasedeIVA = v.TipoIVA == "R" ? 5 : 0;
  CalculaImportes(v, moneda);
  return v;
}

}  // namespace

TValoresApunte Ingreso(TDateTime fecha, const std::string& cliente, const std::string& factura,
                       double base, double iva, double retencion, const std::string& moneda) {
  return Factura(fecha, "I", cliente, "IE", factura, base, iva, retencion, moneda);
}

// The withholding type is set after Factura has worked out the amounts, so it has no part in them;
// only the percentage does.
TValoresApunte Gasto(TDateTime fecha, const std::string& proveedor, const std::string& concepto,
                     const std::string& factura, double base, double iva, double retencion,
                     const std::string& tipoRetencion, const std::string& moneda) {
  TValoresApunte v =
      Factura(fecha, "G", proveedor, concepto, factura, base, iva, retencion, moneda);
  v.TipoRetencion = tipoRetencion;
  return v;
}

TValoresApunte Inversion(TDateTime fecha, const std::string& proveedor, const std::string& factura,
                         double base, double iva, const std::string& moneda) {
  return Factura(fecha, "B", proveedor, "BI", factura, base, iva, 0, moneda);
}

// Does without CalculaImportes: the amount goes in as the base and LimpiaApunteSinIVA settles the
// rest. Client and invoice number keep their defaults.
TValoresApunte GastoSinIVA(TDateTime fecha, const std::string& concepto, double importe) {
  TValoresApunte v;
  v.Fecha = fecha;
  v.Tipo = "G";
  v.TipoGasto = concepto;
  v.Base[0] = importe;
  LimpiaApunteSinIVA(v);
  return v;
}

// The controls are enabled again on both ways out, since a table left disabled would stop
// refreshing its grids for the rest of the test. If an entry fails, the ones before it are not
// undone here and the exception goes on to the caller.
int AnadeApuntes(TDM& dm, const std::vector<TValoresApunte>& apuntes) {
  dm.Diario.DisableControls();
  try {
    for (const TValoresApunte& v : apuntes) AnadeApunte(dm, v);
  } catch (...) {
    dm.Diario.EnableControls();
    throw;
  }
  dm.Diario.EnableControls();
  return static_cast<int>(apuntes.size());
}

// Registered with kAlways, so the answers are not used up by the first message: deletions are
// confirmed and changes are discarded however often the test asks.
void RespuestasHabituales(TDialogScript& script) {
  script.AnswerMessage(QStringLiteral("Confirmación"),
                       QStringLiteral("¿Confirma la eliminación de este registro?"), mrOk,
                       TDialogScript::kAlways);
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrYes, TDialogScript::kAlways);
}

std::string TablaApuntesGenerada(int filas, int ano) {
  // The sample year's pattern, one month after another and round again;
  // invoice numbers stay unique over any number of rows.
  static const char* const kPatron[] = {
      "%02d/%02d/%d | G |   | 0 |          | SS |          | 250.00     |  |  |     | 1 |  | "
      "SEGUROS SOCIALES",
      "%02d/%02d/%d | I | R | 5 | 43000001 | IE | E-%06d | 1000.00/21 |  |  |     | 1 |  | VENTAS",
      "%02d/%02d/%d | G | S | 0 | 40000001 | CO | G-%06d | 400.00/21  |  |  |     | 1 |  | "
      "MERCADERIAS",
      "%02d/%02d/%d | I | R | 5 | 43000002 | IE | E-%06d | 2000.00/21 |  |  | /15 | 1 |  | "
      "ASESORAMIENTO",
  };
  // One day for each pattern line, by the same index; none is past 28, so the dates hold in
  // February too.
  static const int kDias[] = {5, 10, 20, 28};
  std::string r;
  char linea[256];
  // Rounded up, so that the month never goes past 12: 100 rows give 9 a month, and the last one, i
  // = 99, falls in 1 + 99 / 9 = 12. With no rows this is 0, but the loop that divides by it does
  // not run.
  const int porMes = (filas + 11) / 12;
  for (int i = 0; i < filas; ++i) {
    const int mes = 1 + i / porMes;
    const int k = i % 4;
    // The first pattern has no invoice number and leaves the last argument unused, which printf
    // formatting allows. Row i = 1 gets E-000002.
    std::snprintf(linea, sizeof linea, kPatron[k], kDias[k], mes, ano, i + 1);
    r += linea;
    r += '\n';
  }
  return r;
}

void AnadeClientesEjemplo(TDM& dm) {
  AnadeCliente(dm, "43000001", "ALFA DISTRIBUCIONES SL", "B11111119");
  // Edits the row that AnadeCliente has just added, so it must come before the next client. The
  // notes are RTF, to give the tests formatted text.
  dm.Clientes.Edit();
  dm.Clientes.FieldByName("Observaciones")
      ->SetAsString("{\\rtf1\\ansi\\deff0 {\\b Cliente preferente.} Pago a treinta dias.\\par}");
  dm.Clientes.Post();
  AnadeCliente(dm, "43000002", "BETA CONSULTORES SL", "B22222228");
  AnadeCliente(dm, "43000003", "CARMEN RUIZ");
  AnadeCliente(dm, "40000001", "SUMINISTROS GAMMA SA", "A33333339");
  AnadeCliente(dm, "40000002", "TALLERES DELTA SL", "B44444448");
}

std::string CarpetaDatosLibros() { return QUINTARAL_DATOS_LIBROS; }

void CargaEjemplo2024(TDM& dm) {
  AnadeClientesEjemplo(dm);
  CargaApuntesDeFichero(dm, CarpetaDatosLibros() + "/ejemplo_2024.txt");
}

QStringList TitulosDeCampo(const QWidget* ventana) {
  // Takes a title made only of letters with a capital right after a small letter, such as
  // TipoGasto. "Fecha", "TOTAL" or anything with a blank does not match, so a field name of a
  // single word goes unnoticed.
  static const QRegularExpression campo(QStringLiteral("^[A-Za-z]*[a-z][A-Z][A-Za-z]*$"));
  QStringList r;
  for (const TDBGrid* g : ventana->findChildren<TDBGrid*>()) {
    const QAbstractItemModel* m = g->model();
    if (!m) continue;
    for (int c = 0; c < m->columnCount(); ++c) {
      const QString t = m->headerData(c, Qt::Horizontal).toString();
      if (campo.match(t).hasMatch()) r << g->objectName() + QStringLiteral(": ") + t;
    }
  }
  return r;
}

}  // namespace quarix::app::prueba
