/*
 * Brings a data root up to date in two passes: first the table structures, folder by folder
 * through TBaseActualiza, then the field values, table by table through Recorre. The list of
 * company-years is read between the two structure steps, from the general tables just updated, and
 * steers all later work on the company folders. Value changes are made where a field is null or a
 * flag differs, so a repeated run finds nothing left to change. An exception from any step leaves
 * the function at once.
 */
#include "app/upkeep/actualiza_ficheros.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/schemas/schemas.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/ini_file.h"

namespace quarix::app {

namespace {

// The flags of the concepts whose VAT treatment changed.
const std::pair<const char*, bool> kConceptos[] = {
    {"AM", false}, {"AR", true}, {"AU", true},  {"BI", true}, {"CO", true}, {"GF", true},
    {"IE", true},  {"OD", true}, {"OG", false}, {"OI", true}, {"OS", true}, {"PR", true},
    {"RE", true},  {"SP", true}, {"SS", false}, {"SU", true}, {"TR", false}};

const char* const kTablasActividad[] = {"AMORTIZACIONES", "BIENES",      "DIARIO",  "INGRESOS",
                                        "INGRESOSAUT",    "PROVISIONES", "SUPLIDOS"};

// The name becomes one folder level under Empresas, so separators and control characters are
// refused, and so are names of dots and spaces alone: ".." would lead out of the folder. "ACME
// S.L." passes, "A/B" does not.
bool NombreValido(const std::string& nombre) {
  const std::string cp = Utf8ToCp1252(nombre);
  bool soloPuntos = true;
  for (unsigned char c : cp) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    if (c != '.' && c != ' ') soloPuntos = false;
  }
  return !cp.empty() && !soloPuntos;
}

// One database component with its schema, reused for several folders of the same kind. The
// component holds a plain pointer to the schema, so schema_ must stay declared before db_ and be
// destroyed after it.
class TBaseActualiza {
 public:
  TBaseActualiza(const char* nombre, const std::vector<TTableStructure>& tablas)
      : schema_(NuevoSchema(tablas)) {
    db_.SetDatabaseName(nombre);
    db_.SetSchema(schema_.get());
    db_.SetSystemTableName("System");
    db_.SetObjectsTableName("Objects");
    db_.SetMaxCachedTables(10);
  }
  ~TBaseActualiza() {
    // An exception leaving a destructor would end the program, perhaps while another error is on
    // its way up.
    try {
      db_.Close();
    } catch (...) {
    }
  }
  TQuarixDatabaseExt& operator*() { return db_; }
  void Actualiza(const std::string& carpeta) {
    // The previous folder must be closed before the directory changes, as one object goes through
    // the template and all the years.
    db_.Close();
    db_.SetDirectory(carpeta);
    db_.Open();
    db_.UpdateDatabaseStructure();
  }

 private:
  std::unique_ptr<schema::TDatabaseSchema> schema_;
  TQuarixDatabaseExt db_;
};

// Walks a table of `carpeta`, editing only rows `cambia` wants changed, so
// a second run writes nothing.
template <typename F>
void Recorre(const std::string& carpeta, const std::string& tabla, F cambia) {
  TQuarixTable t;
  t.SetDatabaseName(carpeta);
  t.SetTableName(tabla);
  if (!t.Exists()) return;
  t.Open();
  try {
    for (t.First(); !t.Eof(); t.Next()) {
      if (!cambia(t, false)) continue;
      t.Edit();
      cambia(t, true);
      t.Post();
    }
  } catch (...) {
    // A failure between Edit and Post leaves the row in edit; the half-made change is dropped
    // before the table closes.
    if (t.State() != db::dsBrowse) t.Cancel();
    t.Close();
    throw;
  }
  t.Close();
}

// A field the table lacks counts as not null, so callers leave it alone.
bool Nulo(TQuarixTable& t, const char* campo) {
  db::TField* f = t.FindField(campo);
  return f != nullptr && f->IsNull();
}

void FlagsConceptos(const std::string& carpeta) {
  Recorre(carpeta, "Conceptos", [](TQuarixTable& t, bool aplica) {
    const std::string codigo = t.FieldByName("Codigo")->AsString();
    for (const auto& [c, iva] : kConceptos) {
      if (codigo != c) continue;
      db::TField* f = t.FieldByName("IVA");
      // A null flag is written even where the wanted value is false. Codes outside the list keep
      // what they have.
      if (!f->IsNull() && f->AsBoolean() == iva) return false;
      if (aplica) f->SetAsBoolean(iva);
      return true;
    }
    return false;
  });
}

}  // namespace

void ActualizaFicheros(const std::string& raiz,
                       const std::function<void(const std::string&)>& accion,
                       std::vector<std::string>* avisos) {
  const std::string general = raiz + "/General", plantilla = raiz + "/Empresa";
  auto paso = [&](const std::string& t) {
    if (accion) accion(t);
  };
  {
    TBaseActualiza backup("DbBackup", BackupTables());
    paso("Actualiza Directorio \\Backup");
    backup.Actualiza(raiz + "/Backup");
    (*backup).OpenSystemTable(true);
  }
  {
    TBaseActualiza sistema("DbGeneral", GeneralTables());
    paso("Actualiza Directorio \\General");
    sistema.Actualiza(general);
  }
  // The company-years in the order of the company names, then of the years.
  std::vector<std::pair<std::string, std::string>> anos;
  {
    std::vector<std::string> empresas;
    TQuarixTable e, a;
    e.SetDatabaseName(general);
    e.SetTableName("Empresas");
    a.SetDatabaseName(general);
    a.SetTableName("EJERCICI");
    e.Open();
    for (e.First(); !e.Eof(); e.Next()) empresas.push_back(e.FieldByName("NOMBRE")->AsString());
    e.Close();
    std::sort(empresas.begin(), empresas.end());
    a.Open();
    std::vector<std::pair<std::string, std::string>> filas;
    for (a.First(); !a.Eof(); a.Next())
      filas.emplace_back(a.FieldByName("EMPRESA")->AsString(),
                         a.FieldByName("EJERCICIO")->AsString());
    a.Close();
    std::sort(filas.begin(), filas.end());
    // With companies A and B and the rows (A, 2015), (A, 2016), (B, 2015) and (C, 2015), the list
    // becomes A 2015, A 2016, B 2015: rows of an unknown company or without a year drop out.
    for (const auto& nombre : empresas) {
      if (!NombreValido(nombre)) {
        if (avisos)
          avisos->push_back("El nombre de empresa \"" + nombre +
                            "\" no es válido como nombre de carpeta; sus ejercicios no se han "
                            "actualizado.");
        continue;
      }
      for (const auto& [empresa, ano] : filas)
        if (empresa == nombre && !ano.empty()) anos.emplace_back(nombre, ano);
    }
  }
  auto carpeta = [&](const std::pair<std::string, std::string>& a) {
    return raiz + "/Empresas/" + a.first + "/Ejercicio" + a.second;
  };
  {
    // The template and the years share one structure, so one object serves them all.
    TBaseActualiza empresa("DbEmpresa", EmpresaTables());
    paso("Actualiza Directorio \\Empresa");
    empresa.Actualiza(plantilla);
    for (const auto& a : anos) {
      paso("Actualiza: " + carpeta(a));
      empresa.Actualiza(carpeta(a));
    }
  }
  Recorre(general, "Empresas", [](TQuarixTable& t, bool aplica) {
    bool hay = false;
    const std::pair<const char*, db::Variant> valores[] = {{"IAE1", db::Variant("011")},
                                                           {"SIGLAVIA", db::Variant("CL")},
                                                           {"FormaPago", db::Variant(0)},
                                                           {"DevComp", db::Variant(0)}};
    // No early return: all null fields of the row are filled in the same edit.
    for (const auto& [campo, valor] : valores)
      if (Nulo(t, campo)) {
        hay = true;
        if (aplica) t.FieldByName(campo)->SetAsVariant(valor);
      }
    return hay;
  });
  // Must follow the structure pass: a column still missing would pass for filled in Nulo and stay
  // without its value.
  for (const auto& a : anos) {
    paso("Actualiza Campos: " + carpeta(a));
    for (const char* tabla : kTablasActividad)
      Recorre(carpeta(a), tabla, [](TQuarixTable& t, bool aplica) {
        if (!Nulo(t, "Actividad")) return false;
        if (aplica) t.FieldByName("Actividad")->SetAsVariant(1);
        return true;
      });
  }
  Recorre(general, "EJERCICI", [](TQuarixTable& t, bool aplica) {
    if (!Nulo(t, "Backup")) return false;
    if (aplica) t.FieldByName("Backup")->SetAsVariant(3);
    return true;
  });
  // Limits the change to the first row. If its field is filled, the test call clears the flag; if
  // it is null, the flag stays up until the applying call has set 18. Later rows are answered with
  // false either way.
  bool primera = true;
  Recorre(general, "Configu", [&](TQuarixTable& t, bool aplica) {
    const bool cambia = primera && Nulo(t, "IVA_Defecto");
    if (aplica) {
      t.FieldByName("IVA_Defecto")->SetAsVariant(18);
      primera = false;
    } else if (!cambia) {
      primera = false;
    }
    return cambia;
  });
  FlagsConceptos(plantilla);
  for (const auto& a : anos) FlagsConceptos(carpeta(a));
  TIniFile ini(QString::fromStdString(raiz + "/QUINTARAL.INI"));
  ini.WriteString("VERSION", "VersionFicheros", kVersionFicheros);
}

}  // namespace quarix::app
