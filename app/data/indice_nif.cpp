#include "app/data/indice_nif.h"

#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

constexpr const char* kIndiceNIF = "NIF";
constexpr const char* kCamposNIF = "TIPO;NIF";

std::string Recorta(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Whether the stored index NIF is to be made again: missing (a change cut
// short between dropping and adding it) or unique.
bool PorCambiar(TQuarixTable& t) {
  t.IndexDefs().Update();
  const int i = t.IndexDefs().IndexOf(kIndiceNIF);
  return i < 0 || (t.IndexDefs().Items(i)->Options() & db::ixUnique) != 0;
}

}  // namespace

bool QuitaUnicoNIF(const std::string& carpeta) {
  TQuarixTable t;
  t.SetDatabaseName(carpeta);
  t.SetTableName("CLIENTES");
  // The change only lifts a restriction: a year whose table cannot be
  // changed now opens as before, with the engine refusing a second empty
  // NIF, and the next opening tries again.
  try {
    if (!t.Exists()) return false;
    // A look without taking the table first: once changed, opening a year
    // costs nothing more and never waits for another user.
    if (!PorCambiar(t)) return false;
    t.SetExclusive(true);
    t.Open();
    if (!PorCambiar(t)) return false;
    if (t.IndexDefs().IndexOf(kIndiceNIF) >= 0) t.DeleteIndex(kIndiceNIF);
    t.AddIndex(kIndiceNIF, kCamposNIF, db::ixCaseInsensitive);
    t.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool NIFRepetido(const std::string& carpeta, db::TDataSet& clientes) {
  const std::string nif = Recorta(clientes.FieldByName("NIF")->AsString());
  if (nif.empty()) return false;
  const std::string tipo = clientes.FieldByName("TIPO")->AsString();
  const bool editando = clientes.State() == db::dsEdit;
  std::int32_t propio = 0;
  if (editando) {
    if (auto* q = dynamic_cast<TQuarixDataSet*>(&clientes)) propio = q->GetRecordID();
  }
  TQuarixTable t;
  t.SetDatabaseName(carpeta);
  t.SetTableName("CLIENTES");
  t.SetFilter("TIPO=" + db::QuotedStr(tipo));
  t.SetFilteredProperty(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    if (editando && t.GetRecordID() == propio) continue;
    if (SameTextFold(Recorta(t.FieldByName("NIF")->AsString()), nif)) return true;
  }
  return false;
}

}  // namespace quarix::app
