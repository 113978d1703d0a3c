/*
 * Turns the rows of the book into printable lines in a temporary table. The constructor opens a
 * private view of the book; Selecciona then narrows it by filter and date range, and
 * RellenaDataSet walks what is left and writes up to three lines per row. The report reads the
 * result through Lineas or FuenteLineas. Filter, range and cursor live in the one book table, so
 * each call works on the state the previous one left, until Libera lifts the selection.
 */
#include "app/books/diario/lineas_libro.h"

#include <array>
#include <atomic>

#include "app/data/campos_persistentes.h"
#include "app/data/centimos.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"

namespace quarix::app {

namespace {

// Shared by all objects of the program, so two listings alive at once get different tables, such
// as LineasLibro1 and LineasLibro2.
std::atomic<int> siguienteTabla{0};

}  // namespace

// Incomes and expenses are told apart by Tipo, the invoice books by TipoIVA. The conditions look
// at different fields, so one row can belong to a book of each pair.
const char* FiltroLibro(TLibroDiario libro) {
  switch (libro) {
    case TLibroDiario::Ingresos:
      return "Tipo='I'";
    case TLibroDiario::Gastos:
      return "Tipo='G'";
    case TLibroDiario::Emitidas:
      return "TipoIVA='R'";
    case TLibroDiario::Recibidas:
      return "TipoIVA='S'";
  }
  return "";
}

TLineasLibro::TLineasLibro(bool conNombreGasto) : conNombreGasto_(conNombreGasto) {
  PreparaDiario();
  fuenteLineas_.SetDataSet(&lineas_);
}

TLineasLibro::~TLineasLibro() {
  // The source lets go of the lines before their table is closed and deleted. Errors stay inside
  // the destructor, since one leaving it would end the program.
  fuenteLineas_.SetDataSet(nullptr);
  try {
    BorraLineas();
    diario_.Close();
  } catch (...) {
  }
}

void TLineasLibro::PreparaDiario() {
  diario_.SetSessionName(DM->Diario.SessionName());
  diario_.SetDatabaseName(DM->Diario.DatabaseName());
  diario_.SetTableName("Diario");
  diario_.SetIndexName("FECHA");
  // The table's own fields made persistent, so that the looked-up names can
  // sit beside them; the names come from the data module's query tables, as
  // the browser shows them.
  CamposDiarioConNombres(campos_, diario_);
  VigilaImportesLibro(diario_);
  // Opening comes last, because the persistent fields have to be in place before the table is
  // active.
  diario_.Open();
}

// Relies on the FECHA index being current, which puts the earliest date first and the latest last.
// It leaves the filter off and the cursor on the last row, so Selecciona belongs after it. With no
// rows the two arguments stay untouched.
bool TLineasLibro::Extremos(TDateTime& primera, TDateTime& ultima) {
  diario_.SetFilteredProperty(false);
  diario_.First();
  if (diario_.Eof()) return false;
  primera = diario_.FieldByName("Fecha")->AsDateTime();
  diario_.Last();
  ultima = diario_.FieldByName("Fecha")->AsDateTime();
  return true;
}

// The index is chosen first because the range works on its leading field, and the filter text is
// replaced while filtering is off. From 1 January to 31 March, rows of both those days are kept.
void TLineasLibro::Selecciona(TLibroDiario libro, TDateTime desde, TDateTime hasta) {
  diario_.SetIndexName("FECHA");
  diario_.SetFilteredProperty(false);
  diario_.SetFilter(FiltroLibro(libro));
  diario_.SetFilteredProperty(true);
  DM->EstableceFiltroActividad(diario_);
  // The date is the first field of the index: the range takes whole days
  // from the first to the last, both included.
  diario_.SetRange({db::Variant::FromDateTime(desde)}, {db::Variant::FromDateTime(hasta)});
  diario_.First();
}

void TLineasLibro::Libera() {
  if (!diario_.Active()) return;
  diario_.CancelRange();
  diario_.SetFilteredProperty(false);
  diario_.SetFilter("");
}

void TLineasLibro::CreaLineas() {
  // The previous print's table goes first; once the new name is set, it could no longer be reached
  // to delete it.
  BorraLineas();
  lineas_.SetSessionName(std::string());
  lineas_.SetDatabaseName("Memory");
  lineas_.SetTableName("LineasLibro" + std::to_string(++siguienteTabla));
  lineas_.FieldDefs().Clear();
  auto& d = lineas_.FieldDefs();
  // Texts as wide as the book's own, so that nothing is cut on the way.
  d.Add("ORDEN", db::ftInteger);
  d.Add("Fecha", db::ftDate);
  d.Add("Factura", db::ftString, 15);
  d.Add("Nif", db::ftString, 20);
  d.Add("NombreCliente", db::ftString, 40);
  d.Add("Base", db::ftCurrency);
  d.Add("IVA", db::ftFloat);
  d.Add("CuotaIVA", db::ftCurrency);
  d.Add("RE", db::ftFloat);
  d.Add("CuotaRE", db::ftCurrency);
  d.Add("Retencion", db::ftFloat);
  d.Add("CuotaRetencion", db::ftCurrency);
  d.Add("Total", db::ftCurrency);
  d.Add("Concepto", db::ftString, 20);
  d.Add("TipoGasto", db::ftString, 2);
  // RellenaDataSet tests the same flag before it looks this field up, so the two must agree.
  if (conNombreGasto_) d.Add("NombreGasto", db::ftString, 40);
  lineas_.CreateTable();
  lineas_.Open();
  for (const char* n : {"Base", "CuotaIVA", "CuotaRE", "CuotaRetencion", "Total"})
    lineas_.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);
}

void TLineasLibro::BorraLineas() {
  // An empty name means there is no table, which makes it harmless to call this twice or before
  // the first fill.
  if (lineas_.TableName().empty()) return;
  lineas_.Close();
  lineas_.DeleteTable();
  lineas_.SetTableName("");
}

// Works on the rows as Selecciona left them. Three rows, the second of them with two VAT bases,
// give four lines with ORDEN 1, 2, 2, 3, and the answer is 3. Fields are looked up once before the
// loop instead of for every line.
int TLineasLibro::RellenaDataSet() {
  CreaLineas();
  TQuarixTable& d = diario_;
  TQuarixTable& l = lineas_;
  auto campo = [&d](const std::string& n) { return d.FieldByName(n); };
  db::TField *fecha = campo("Fecha"), *factura = campo("Factura"), *nif = campo("NifCliente"),
             *nombre = campo("NombreCliente"), *retencion = campo("Retencion"),
             *cuotaRetencion = campo("CuotaRetencion"), *total = campo("Total"),
             *concepto = campo("Concepto"), *tipoGasto = campo("TipoGasto"),
             *nombreGasto = campo("NombreGasto");
  // Index 0 stands for the fields ending in 1, so base[0] is Base1 and base[2] is Base3.
  std::array<db::TField*, 3> base{}, iva{}, cuotaIVA{}, re{}, cuotaRE{};
  for (int n = 0; n < 3; ++n) {
    const std::string s = std::to_string(n + 1);
    base[n] = campo("Base" + s);
    iva[n] = campo("IVA" + s);
    cuotaIVA[n] = campo("CuotaIVA" + s);
    re[n] = campo("RE" + s);
    cuotaRE[n] = campo("CuotaRE" + s);
  }
  auto linea = [&l](const std::string& n) { return l.FieldByName(n); };
  db::TField *lOrden = linea("ORDEN"), *lFecha = linea("Fecha"), *lFactura = linea("Factura"),
             *lNif = linea("Nif"), *lNombre = linea("NombreCliente"), *lBase = linea("Base"),
             *lIVA = linea("IVA"), *lCuotaIVA = linea("CuotaIVA"), *lRE = linea("RE"),
             *lCuotaRE = linea("CuotaRE"), *lRetencion = linea("Retencion"),
             *lCuotaRetencion = linea("CuotaRetencion"), *lTotal = linea("Total"),
             *lConcepto = linea("Concepto"), *lTipoGasto = linea("TipoGasto"),
             *lNombreGasto = conNombreGasto_ ? linea("NombreGasto") : nullptr;
  const std::string& moneda = DM->MonedaEjercicio;

  int orden = 0;
  // Bound controls would otherwise follow every step and every added line; both the normal and the
  // failing path switch them on again.
  d.DisableControls();
  l.DisableControls();
  try {
    for (d.First(); !d.Eof(); d.Next()) {
      ++orden;
      // The first line is written even with a zero base, because it alone carries the row's total
      // and withholding. An empty second base does not end the loop, so a third one still prints.
      for (int n = 0; n < 3; ++n) {
        // A second or third VAT line prints only when it has a base.
        if (n > 0 && Centimos(base[n]->AsFloat(), moneda) == 0) continue;
        l.Append();
        // Order number, NIF and name are repeated on each line of the row, which shows which lines
        // belong together.
        lOrden->SetAsInteger(orden);
        lNif->SetAsString(nif->AsString());
        lNombre->SetAsString(nombre->AsString());
        lBase->SetAsFloat(base[n]->AsFloat());
        lIVA->SetAsFloat(iva[n]->AsFloat());
        lCuotaIVA->SetAsFloat(cuotaIVA[n]->AsFloat());
        lRE->SetAsFloat(re[n]->AsFloat());
        lCuotaRE->SetAsFloat(cuotaRE[n]->AsFloat());
        if (n == 0) {
          // The row's own data go on its first line only, so that the
          // withholdings and totals add up once per row.
          if (!fecha->IsNull()) lFecha->SetAsDateTime(fecha->AsDateTime());
          lFactura->SetAsString(factura->AsString());
          lRetencion->SetAsFloat(retencion->AsFloat());
          lCuotaRetencion->SetAsFloat(cuotaRetencion->AsFloat());
          lTotal->SetAsFloat(total->AsFloat());
          lConcepto->SetAsString(concepto->AsString());
          lTipoGasto->SetAsString(tipoGasto->AsString());
          if (lNombreGasto != nullptr) lNombreGasto->SetAsString(nombreGasto->AsString());
        }
        l.Post();
      }
    }
  } catch (...) {
    l.EnableControls();
    d.EnableControls();
    throw;
  }
  l.EnableControls();
  d.EnableControls();
  // Leaves the cursor at the start for whoever reads the lines next.
  l.First();
  return orden;
}

}  // namespace quarix::app
