/*
 * Keeps the year's balances per concept or per client in an in-memory table. The constructor
 * creates the table and leaves it open and empty; Recalcula then refills it by walking the master
 * table and ranging over the book for each code. The stored fields are the months, quarters and
 * total, while the accumulated sums and shares are worked out by CalculaCampos from the months.
 * The destructor drops the table.
 */
#include "app/books/saldos/tabla_saldos.h"

#include <array>

#include "app/data/centimos.h"
#include "app/data/importes_apunte.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

const char* const kMeses[] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                              "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};

std::string S(int mes) { return "S" + std::to_string(mes); }

// A null amount counts as zero, so an empty field adds nothing to a sum.
TCurrency Valor(const db::TField* f) { return f->IsNull() ? 0 : f->AsCurrency().scaled; }

}  // namespace

TTablaSaldos::TTablaSaldos(TTipoSaldos tipo, std::string moneda)
    : tipo_(tipo), moneda_(std::move(moneda)) {
  Crea();
}

TTablaSaldos::~TTablaSaldos() {
  // A destructor must not let an exception out, so a failure while dropping the table is
  // swallowed.
  try {
    tabla_.Close();
    tabla_.SetExclusive(false);
    if (tabla_.Exists()) tabla_.DeleteTable();
  } catch (...) {
    // The in-memory table goes with the process anyway.
  }
}

void TTablaSaldos::Crea() {
  const bool conceptos = tipo_ == TTipoSaldos::Conceptos;
  tabla_.SetSessionName(std::string());
  tabla_.SetDatabaseName("Memory");
  // Each kind of balance has its own table name, so one of each can exist at a time. A table
  // already standing under the name is dropped before the new one is defined.
  tabla_.SetTableName(conceptos ? "Balance" : "Balance2");
  if (tabla_.Exists()) tabla_.DeleteTable();
  auto& defs = tabla_.FieldDefs();
  defs.Clear();
  defs.Add("Codigo", db::ftString, conceptos ? 2 : 8);
  defs.Add("Descripcion", db::ftString, 40);
  if (conceptos) {
    defs.Add("Tipo", db::ftString, 1);
    defs.Add("Deducible", db::ftBoolean);
  }
  for (int m = 1; m <= 12; ++m) defs.Add(S(m), db::ftCurrency);
  for (int q = 1; q <= 4; ++q) defs.Add(S(q) + "T", db::ftCurrency);
  defs.Add("ST", db::ftCurrency);
  auto& indices = tabla_.IndexDefs();
  indices.Clear();
  // Unique without regard to case: two codes that differ only in case cannot both be stored.
  indices.Add("CODIGO", "Codigo", db::TIndexOptions{db::ixUnique | db::ixCaseInsensitive});
  indices.Add("DESCRIPCION", "Descripcion",
              db::TIndexOptions{db::ixCaseInsensitive |
                                (conceptos ? db::ixDescending : db::TIndexOption{})});
  tabla_.CreateTable();

  // Persistent fields, so that the calculated ones can stand beside them.
  for (int i = 0; i < defs.Count(); ++i) {
    const auto& d = *defs.Items(i);
    db::TField* f = db::CreateFieldForType(d.DataType(), &campos_);
    f->SetFieldName(d.Name());
    if (d.DataType() == db::ftString) f->SetSize(d.Size());
    f->SetDataSet(&tabla_);
  }
  for (int m = 1; m <= 12; ++m)
    for (const char* prefijo : {"A", "P"}) {
      // The A fields are money, the P fields plain percentages.
      db::TField* f =
          db::CreateFieldForType(*prefijo == 'A' ? db::ftCurrency : db::ftFloat, &campos_);
      f->SetFieldName(prefijo + std::to_string(m));
      f->SetFieldKind(db::fkCalculated);
      f->SetDataSet(&tabla_);
    }
  // Set before the table is opened. The handler keeps this, which stays valid because the class
  // cannot be copied.
  tabla_.OnCalcFields = [this](db::TDataSet*) { CalculaCampos(); };

  // Labels of the grids' heads and of the charts' bars.
  tabla_.FieldByName("Codigo")->SetDisplayLabel("CÓDIGO");
  for (int m = 1; m <= 12; ++m) tabla_.FieldByName(S(m))->SetDisplayLabel(kMeses[m - 1]);
  for (int q = 1; q <= 4; ++q)
    tabla_.FieldByName(S(q) + "T")->SetDisplayLabel(std::to_string(q) + " TRIMESTRE");
  tabla_.FieldByName("ST")->SetDisplayLabel("TOTAL");
  tabla_.SetIndexName("CODIGO");
  tabla_.Open();
}

// Runs for one row at a time and reads just the stored months. With 100 in January, 50 in February
// and nothing else, A1 is 100, A2 to A12 are 150, P1 is about 66.67 and P2 about 33.33. The shares
// need the full year's sum, hence the second loop, and the zero test before it also keeps the
// division from a zero divisor.
void TTablaSaldos::CalculaCampos() {
  TCurrency acumulado = 0;
  std::array<TCurrency, 13> s{};
  for (int m = 1; m <= 12; ++m) {
    s[m] = Valor(tabla_.FieldByName(S(m)));
    acumulado += s[m];
    tabla_.FieldByName("A" + std::to_string(m))->SetAsCurrency(db::Currency{acumulado});
  }
  // A year that sums to nothing has no shares: they stay empty.
  if (Centimos(acumulado, moneda_) == 0) return;
  for (int m = 1; m <= 12; ++m)
    tabla_.FieldByName("P" + std::to_string(m))
        ->SetAsFloat(static_cast<double>(s[m]) / static_cast<double>(acumulado) * 100.0);
}

TCurrency TTablaSaldos::Base(const db::TDataSet& diario) {
  return Valor(diario.FieldByName("Base1")) + Valor(diario.FieldByName("Base2")) +
         Valor(diario.FieldByName("Base3"));
}

void TTablaSaldos::Recalcula(TQuarixTable& origen, TQuarixTable& diario) {
  const bool conceptos = tipo_ == TTipoSaldos::Conceptos;
  // Linked grids and charts stay still during the rebuild. The guard below turns the controls on
  // again on every way out, exceptions included.
  tabla_.DisableControls();
  diario.DisableControls();
  origen.DisableControls();
  const std::string indice = diario.IndexName();
  struct TReactiva {
    TQuarixTable &t, &d, &o;
    std::string indice;
    ~TReactiva() {
      try {
        // The range is dropped before the former index returns. Errors are swallowed here so that
        // the controls are enabled in any case.
        d.CancelRange();
        d.SetIndexName(indice);
      } catch (...) {
      }
      o.EnableControls();
      d.EnableControls();
      t.EnableControls();
    }
  } reactiva{tabla_, diario, origen, indice};

  // Closed so that the exclusive setting can change, then reopened to be emptied.
  tabla_.Close();
  tabla_.SetExclusive(true);
  tabla_.Open();
  tabla_.EmptyTable();
  // The range set for each master row works on this index, so its leading field must be the code
  // that links the book to that master.
  diario.SetIndexName(conceptos ? "TIPOGASTO" : "CLIENTE");

  db::TField* codigo = origen.FieldByName(conceptos ? "Codigo" : "CODIGO");
  db::TField* descripcion = origen.FieldByName(conceptos ? "Descripcion" : "NOMBRE");
  db::TField* fecha = diario.FieldByName("Fecha");
  db::TField* campoCodigo = tabla_.FieldByName("Codigo");
  db::TField* campoDescripcion = tabla_.FieldByName("Descripcion");
  std::array<db::TField*, 13> mes{};
  for (int m = 1; m <= 12; ++m) mes[m] = tabla_.FieldByName(S(m));
  std::array<db::TField*, 5> trimestre{};
  for (int q = 1; q <= 4; ++q) trimestre[q] = tabla_.FieldByName(S(q) + "T");
  db::TField* total = tabla_.FieldByName("ST");

  // A master row with no book rows still gets its balance row, with zeros.
  for (origen.First(); !origen.Eof(); origen.Next()) {
    const std::string clave = codigo->AsString();
    std::array<TCurrency, 13> sumas{};
    diario.SetRange({db::Variant(clave)}, {db::Variant(clave)});
    for (diario.First(); !diario.Eof(); diario.Next()) {
      CompruebaImportesApunte(diario);
      int y, m, d;
      // Rows without a usable date are left out. Just the month chooses the sum; year and day are
      // decoded but not used.
      if (fecha->IsNull() || !TryDecodeDate(fecha->AsDateTime(), y, m, d)) continue;
      sumas[m] += Base(diario);
    }
    tabla_.Append();
    campoCodigo->SetAsString(clave);
    campoDescripcion->SetAsString(descripcion->AsString());
    if (conceptos) {
      tabla_.FieldByName("Tipo")->SetAsString(origen.FieldByName("Tipo")->AsString());
      db::TField* deducible = origen.FieldByName("Deducible");
      // A null flag is stored as false.
      tabla_.FieldByName("Deducible")->SetAsBoolean(!deducible->IsNull() && deducible->AsBoolean());
    }
    TCurrency todo = 0;
    for (int q = 1; q <= 4; ++q) {
      TCurrency suma = 0;
      // Quarter q covers months 3q - 2 to 3q, so the second takes 4, 5 and 6. Months are stored
      // and added in the same pass, which makes the quarters and the total agree with them.
      for (int m = 3 * q - 2; m <= 3 * q; ++m) {
        mes[m]->SetAsCurrency(db::Currency{sumas[m]});
        suma += sumas[m];
      }
      trimestre[q]->SetAsCurrency(db::Currency{suma});
      todo += suma;
    }
    total->SetAsCurrency(db::Currency{todo});
    tabla_.Post();
  }
  tabla_.First();
}

}  // namespace quarix::app
