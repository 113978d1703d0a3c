/*
 * Moves a book row between the dataset and a TValoresApunte and computes over that struct.
 * LeeApunte and EscribeApunte are the two ends, and the functions between them touch only the
 * struct, so a caller can read, recalculate and write back in separate steps. CalculaImportes
 * builds the quotas and the total from the rates and bases, while the predicates tell which parts
 * of a row count as filled. Rounding and zero tests take the currency as a parameter, so one row
 * must be handled with the same moneda throughout.
 */
#include "app/books/common/reglas_apunte.h"

#include "app/data/centimos.h"
#include "app/data/redondeo.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Builds the name of a numbered field: N("Base", 1) gives "Base1".
std::string N(const char* campo, int n) { return campo + std::to_string(n); }

double Real(const db::TDataSet& d, const std::string& campo) {
  const db::TField* f = d.FieldByName(campo);
  return f->IsNull() ? 0.0 : f->AsFloat();
}

// A null date is held as 0 in the struct, and PonFecha turns 0 back into null, so an empty date
// survives reading and writing.
TDateTime FechaDe(const db::TDataSet& d, const std::string& campo) {
  const db::TField* f = d.FieldByName(campo);
  return f->IsNull() ? 0.0 : f->AsDateTime();
}

void PonFecha(db::TDataSet& d, const std::string& campo, TDateTime valor) {
  db::TField* f = d.FieldByName(campo);
  if (valor == 0)
    f->Clear();
  else
    f->SetAsDateTime(valor);
}

}  // namespace

TValoresApunte LeeApunte(const db::TDataSet& d) {
  TValoresApunte v;
  // A null Actividad is read as 0, not as the struct's default of 1.
  v.Actividad = static_cast<int>(Real(d, "Actividad"));
  v.Tipo = d.FieldByName("Tipo")->AsString();
  v.TipoIVA = d.FieldByName("TipoIVA")->AsString();
  v.Fecha = FechaDe(d, "Fecha");
  v.Factura = d.FieldByName("Factura")->AsString();
  v.Cliente = d.FieldByName("Cliente")->AsString();
  v.TipoGasto = d.FieldByName("TipoGasto")->AsString();
  v.Concepto = d.FieldByName("Concepto")->AsString();
  // Arrays count from 0 and the numbered fields from 1, so index 0 holds Base1, IVA1 and so on.
  for (int i = 0; i < 3; ++i) {
    v.Base[i] = Real(d, N("Base", i + 1));
    v.IVA[i] = Real(d, N("IVA", i + 1));
    v.RE[i] = Real(d, N("RE", i + 1));
    v.CuotaIVA[i] = Real(d, N("CuotaIVA", i + 1));
    v.CuotaRE[i] = Real(d, N("CuotaRE", i + 1));
    v.Deducible[i] = d.FieldByName(N("Deducible", i + 1))->AsBoolean();
  }
  v.Retencion = Real(d, "Retencion");
  v.CuotaRetencion = Real(d, "CuotaRetencion");
  v.TipoRetencion = d.FieldByName("TipoRetencion")->AsString();
  v.ClasedeIVA = static_cast<int>(Real(d, "ClasedeIVA"));
  v.Total = Real(d, "Total");
  for (int i = 0; i < 5; ++i) {
    // Fecha1 to Fecha5 are the due dates and go to FechaV; the plain "Fecha" read above is the
    // date of the row itself.
    v.FechaV[i] = FechaDe(d, N("Fecha", i + 1));
    v.FechaE[i] = FechaDe(d, N("FechaE", i + 1));
    v.Importe[i] = Real(d, N("Importe", i + 1));
    v.Estado[i] = d.FieldByName(N("Estado", i + 1))->AsString();
  }
  v.CodigoIngreso = Real(d, "CodigoIngreso");
  v.SaldoMayor = Real(d, "SaldoMayor");
  v.EsFactura = d.FieldByName("EsFactura")->AsBoolean();
  v.Recc = d.FieldByName("Recc")->AsBoolean();
  return v;
}

// Only dates return to null here. A number that was null when read is written back as 0. The field
// list mirrors LeeApunte, so a value added to one needs its line in the other.
void EscribeApunte(db::TDataSet& d, const TValoresApunte& v) {
  d.FieldByName("Actividad")->SetAsInteger(v.Actividad);
  d.FieldByName("Tipo")->SetAsString(v.Tipo);
  d.FieldByName("TipoIVA")->SetAsString(v.TipoIVA);
  PonFecha(d, "Fecha", v.Fecha);
  d.FieldByName("Factura")->SetAsString(v.Factura);
  d.FieldByName("Cliente")->SetAsString(v.Cliente);
  d.FieldByName("TipoGasto")->SetAsString(v.TipoGasto);
  d.FieldByName("Concepto")->SetAsString(v.Concepto);
  for (int i = 0; i < 3; ++i) {
    d.FieldByName(N("Base", i + 1))->SetAsFloat(v.Base[i]);
    d.FieldByName(N("IVA", i + 1))->SetAsFloat(v.IVA[i]);
    d.FieldByName(N("RE", i + 1))->SetAsFloat(v.RE[i]);
    d.FieldByName(N("CuotaIVA", i + 1))->SetAsFloat(v.CuotaIVA[i]);
    d.FieldByName(N("CuotaRE", i + 1))->SetAsFloat(v.CuotaRE[i]);
    d.FieldByName(N("Deducible", i + 1))->SetAsBoolean(v.Deducible[i]);
  }
  d.FieldByName("Retencion")->SetAsFloat(v.Retencion);
  d.FieldByName("CuotaRetencion")->SetAsFloat(v.CuotaRetencion);
  d.FieldByName("TipoRetencion")->SetAsString(v.TipoRetencion);
  d.FieldByName("ClasedeIVA")->SetAsInteger(v.ClasedeIVA);
  d.FieldByName("Total")->SetAsFloat(v.Total);
  for (int i = 0; i < 5; ++i) {
    PonFecha(d, N("Fecha", i + 1), v.FechaV[i]);
    PonFecha(d, N("FechaE", i + 1), v.FechaE[i]);
    d.FieldByName(N("Importe", i + 1))->SetAsFloat(v.Importe[i]);
    d.FieldByName(N("Estado", i + 1))->SetAsString(v.Estado[i]);
  }
  d.FieldByName("CodigoIngreso")->SetAsFloat(v.CodigoIngreso);
  d.FieldByName("SaldoMayor")->SetAsFloat(v.SaldoMayor);
  d.FieldByName("EsFactura")->SetAsBoolean(v.EsFactura);
  d.FieldByName("Recc")->SetAsBoolean(v.Recc);
}

bool EsFacturaApunte(const TValoresApunte& v) {
  // Rates are percentages as typed, not amounts: any value but zero counts.
  for (int i = 0; i < 3; ++i)
    if (v.IVA[i] != 0.0 || v.RE[i] != 0.0) return true;
  return v.EsFactura;
}

// The letter is worked out from the rates, the invoice mark and Tipo; the stored TipoIVA is not
// consulted. Every Tipo other than "I" gives "S".
std::string LibroIVAApunte(const TValoresApunte& v) {
  if (!EsFacturaApunte(v)) return "";
  return v.Tipo == "I" ? "R" : "S";
}

// With rounding to cents, 21 percent of 150.55 is 31.6155 and gives 31.62.
double CuotaLinea(double porcentaje, double base, const std::string& moneda) {
  return RedondeaImporte(porcentaje * base / 100.0, moneda);
}

// The withholding is rounded once, on the sum of the bases. Three bases of 10.03 at 15 percent
// give 4.51 from 30.09, whereas rounding line by line would give 1.50 three times, or 4.50.
double CuotaRetencionApunte(const TValoresApunte& v, const std::string& moneda) {
  return CuotaLinea(v.Retencion, v.Base[0] + v.Base[1] + v.Base[2], moneda);
}

// Takes the quotas as they stand and not the rates, so a quota corrected by hand counts. A base of
// 100 with a VAT quota of 21 and a withholding of 15 gives 106.
double TotalApunte(const TValoresApunte& v, const std::string& moneda) {
  double suma = 0;
  for (int i = 0; i < 3; ++i) suma += v.Base[i] + v.CuotaIVA[i] + v.CuotaRE[i];
  return RedondeaImporte(suma - v.CuotaRetencion, moneda);
}

// Overwrites any quota entered by hand. The total must come last because TotalApunte reads the
// quotas set just before it.
void CalculaImportes(TValoresApunte& v, const std::string& moneda) {
  for (int i = 0; i < 3; ++i) {
    v.CuotaIVA[i] = CuotaLinea(v.IVA[i], v.Base[i], moneda);
    v.CuotaRE[i] = CuotaLinea(v.RE[i], v.Base[i], moneda);
  }
  v.CuotaRetencion = CuotaRetencionApunte(v, moneda);
  v.Total = TotalApunte(v, moneda);
}

// Here linea runs from 1 to 3 and is not checked. A rate alone does not put a line in use,
// although it does make the row an invoice in EsFacturaApunte.
bool LineaUsada(const TValoresApunte& v, int linea, const std::string& moneda) {
  const int i = linea - 1;
  return !EsCero(v.Base[i], moneda) || !EsCero(v.CuotaIVA[i], moneda) ||
         !EsCero(v.CuotaRE[i], moneda);
}

// The rate is compared exactly because it is a percentage; the quota is an amount and goes through
// EsCero.
bool NecesitaTipoRetencion(const TValoresApunte& v, const std::string& moneda) {
  return v.Tipo == "G" && (v.Retencion != 0.0 || !EsCero(v.CuotaRetencion, moneda));
}

// Due dates, their amounts and Recc are left as they were, and the first base is kept as the row's
// only amount.
void LimpiaApunteSinIVA(TValoresApunte& v) {
  v.Cliente.clear();
  v.Factura.clear();
  v.TipoIVA.clear();
  v.ClasedeIVA = 0;
  v.Base[1] = v.Base[2] = 0;
  v.IVA = {};
  v.RE = {};
  v.CuotaIVA = {};
  v.CuotaRE = {};
  v.Deducible = {false, false, false};
  v.Retencion = 0;
  v.CuotaRetencion = 0;
  v.TipoRetencion.clear();
  // EsFactura stays: the user may count a row without VAT as an invoice.
  v.Total = v.Base[0];
}

// Unlike the linea of LineaUsada, slot is the array index itself.
bool VencimientoUsado(const TValoresApunte& v, int slot, const std::string& moneda) {
  return !EsCero(v.Importe[slot], moneda);
}

}  // namespace quarix::app
