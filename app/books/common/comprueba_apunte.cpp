/*
 * Recomputes what a book row should hold and reports each difference as a rule number with a
 * reason. CompruebaApunte tests one row without touching a table and goes on after a failure, so
 * one row can break several rules. CompruebaDiario feeds it every row of the book with the VAT
 * mark of its concept, and DescribeFallos turns the outcome into text. Amounts are compared at the
 * precision of the currency, never as raw doubles.
 */
#include "app/books/common/comprueba_apunte.h"

#include <cmath>
#include <map>

#include "app/data/centimos.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

std::string Linea(int i) { return " de la línea " + std::to_string(i + 1); }

}  // namespace

std::vector<TFalloApunte> CompruebaApunte(const TValoresApunte& v, const std::string& moneda,
                                          bool conceptoConIVA) {
  std::vector<TFalloApunte> r;
  const auto falla = [&r](int regla, std::string motivo) {
    r.push_back({regla, std::move(motivo)});
  };
  const auto distinto = [&moneda](double a, double b) {
    return ComparaImportes(a, b, moneda) != 0;
  };

  // 1. Book and class agree.
  if (v.TipoIVA == "S" && (v.ClasedeIVA < 0 || v.ClasedeIVA > 4))
    falla(1, "clase " + std::to_string(v.ClasedeIVA) + " en el libro de facturas recibidas");
  // Class 5 passes here and fails in book "S"; a row with any other TipoIVA skips both range tests
  // and is judged by rule 2.
  if (v.TipoIVA == "R" && (v.ClasedeIVA < 5 || v.ClasedeIVA > 8))
    falla(1, "clase " + std::to_string(v.ClasedeIVA) + " en el libro de facturas emitidas");

  // 2. The book follows the kind.
  const std::string libro = LibroIVAApunte(v);
  if (v.TipoIVA != libro)
    falla(2, "TipoIVA '" + v.TipoIVA + "' en un apunte de tipo '" + v.Tipo + "' que pide '" +
                 libro + "'");

  // 3. The amounts follow the rates.
  for (int i = 0; i < 3; ++i) {
    if (distinto(v.CuotaIVA[i], CuotaLinea(v.IVA[i], v.Base[i], moneda)))
      falla(3, "cuota de IVA" + Linea(i));
    if (distinto(v.CuotaRE[i], CuotaLinea(v.RE[i], v.Base[i], moneda)))
      falla(3, "cuota de recargo" + Linea(i));
  }
  if (distinto(v.CuotaRetencion, CuotaRetencionApunte(v, moneda))) falla(3, "cuota de retención");
  // Whole cents make the tolerance exact: a total of 100.01 over lines worth 100.00 passes when
  // CodigoIngreso is above 0 and fails when it is 0, while 100.02 fails in both cases.
  const TCentimos diferencia = Centimos(v.Total, moneda) - Centimos(TotalApunte(v, moneda), moneda);
  if (diferencia != 0 && !(v.CodigoIngreso > 0 && std::llabs(diferencia) == 1)) falla(3, "total");

  // 4. Lines fill in order.
  if (LineaUsada(v, 2, moneda) && !LineaUsada(v, 1, moneda))
    falla(4, "línea 2 sin base en la línea 1");
  if (LineaUsada(v, 3, moneda) && !LineaUsada(v, 2, moneda))
    falla(4, "línea 3 sin base en la línea 2");

  // 5. A withholding on an expense carries its kind; other kinds carry none.
  if (NecesitaTipoRetencion(v, moneda) && v.TipoRetencion != "A" && v.TipoRetencion != "P")
    falla(5, "gasto con retención sin tipo de retención");
  if (v.Tipo != "G" && !v.TipoRetencion.empty())
    falla(5, "tipo de retención en un apunte de tipo '" + v.Tipo + "'");

  // 6. A concept without VAT leaves a bare amount.
  if (!conceptoConIVA) {
    // The cleaning runs on a copy, which then gives the expected client, invoice, class and
    // deductible mark, so this rule follows LimpiaApunteSinIVA when that changes.
    TValoresApunte limpio = v;
    LimpiaApunteSinIVA(limpio);
    // One counted as an invoice carries a class of its book.
    bool igual = v.Cliente == limpio.Cliente && v.Factura == limpio.Factura &&
                 (v.ClasedeIVA == limpio.ClasedeIVA || v.EsFactura) && v.TipoRetencion.empty() &&
                 v.Retencion == 0.0 && !distinto(v.CuotaRetencion, 0) &&
                 !distinto(v.Total, v.Base[0]) && v.Deducible == limpio.Deducible;
    // The first base is exempt because it holds the bare amount, which the total has to equal; the
    // other two must be zero.
    for (int i = 0; i < 3; ++i)
      igual = igual && v.IVA[i] == 0.0 && v.RE[i] == 0.0 && !distinto(v.CuotaIVA[i], 0) &&
              !distinto(v.CuotaRE[i], 0) && (i == 0 || !distinto(v.Base[i], 0));
    if (!igual) falla(6, "concepto sin IVA con datos de factura");
  }

  // 7. Due slots from slot 1 upwards, free ones without a state, adding up
  // to the total.
  bool libre = false, alguno = false;
  TCentimos suma = 0;
  for (int i = 0; i < 5; ++i) {
    const bool usado = VencimientoUsado(v, i, moneda);
    if (!usado && !v.Estado[i].empty())
      falla(7, "vencimiento " + std::to_string(i + 1) + " sin importe en estado " + v.Estado[i]);
    // The flag is updated only after this test, so a free slot never counts against itself. With
    // slots 1 and 3 in use, slot 2 sets it and slot 3 fails.
    if (usado && libre) falla(7, "vencimiento " + std::to_string(i + 1) + " tras uno libre");
    libre = libre || !usado;
    alguno = alguno || usado;
    suma += Centimos(v.Importe[i], moneda);
  }
  // A row with no slot in use passes whatever its total is.
  if (alguno && suma != Centimos(v.Total, moneda)) falla(7, "los vencimientos no suman el total");
  return r;
}

// The concepts are read into a map first, so the walk over the book needs no table search per row.
std::vector<TFalloDiario> CompruebaDiario(TDM& dm) {
  std::map<std::string, bool> conIVA;
  TQuarixTable conceptos;
  conceptos.SetDatabaseName(dm.RutaEmpresa);
  conceptos.SetTableName("Conceptos");
  conceptos.Open();
  for (conceptos.First(); !conceptos.Eof(); conceptos.Next())
    conIVA[conceptos.FieldByName("Codigo")->AsString()] = conceptos.FieldByName("IVA")->AsBoolean();
  conceptos.Close();

  std::vector<TFalloDiario> r;
  TQuarixTable diario;
  diario.SetDatabaseName(dm.RutaEmpresa);
  diario.SetTableName("Diario");
  diario.Open();
  for (diario.First(); !diario.Eof(); diario.Next()) {
    TFalloDiario f;
    f.apunte = LeeApunte(diario);
    const auto c = conIVA.find(f.apunte.TipoGasto);
    f.fallos = CompruebaApunte(f.apunte, dm.MonedaEjercicio, c == conIVA.end() || c->second);
    if (f.fallos.empty()) continue;
    // The identifier belongs to the row under the cursor, so it is taken before the loop moves on.
    f.registro = diario.GetRecordID();
    r.push_back(std::move(f));
  }
  diario.Close();
  return r;
}

// A row reads like "registro 12 (G 600 F1): [regla 3: total]"; an empty list gives an empty
// string.
std::string DescribeFallos(const std::vector<TFalloDiario>& fallos) {
  std::string r;
  for (const TFalloDiario& f : fallos) {
    r += "registro " + std::to_string(f.registro) + " (" + f.apunte.Tipo + " " +
         f.apunte.TipoGasto + " " + f.apunte.Factura + "):";
    for (const TFalloApunte& x : f.fallos)
      r += " [regla " + std::to_string(x.regla) + ": " + x.motivo + "]";
    r += "\n";
  }
  return r;
}

}  // namespace quarix::app
