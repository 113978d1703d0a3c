/*
 * Builds a complete data folder and puts it in place as a whole. GeneraRaizDatos checks the
 * target, makes a sibling folder with a random name, has Construye fill it and renames it to the
 * target; a failure on the way removes the sibling. Construye goes from folders to databases to
 * rows, since each step needs the one before. The generation date passes down to the seed loaders,
 * the holiday year and the password row.
 */
#include "app/schemas/data_root.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "app/schemas/cifra_clave.h"
#include "app/schemas/schemas.h"
#include "app/schemas/seed_rows.h"
#include "app/schemas/table_builder.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

const char* const kCarpetas[] = {"Backup", "General", "Empresa", "Empresas", "Help", "AEAT"};

// Seed files of the system database; Conceptos also fills the template.
const char* const kSemillasGeneral[] = {
    "CIasesIVA", "CNAE",   "CODIGOVIA",  "Configu",           "Conceptos", "IAE",
    "Impuestos", "PAISES", "Provincias", "TiposAmortizacion", "admon"};

// Written out through Utf8ToCp1252, which has to agree with the charset the page declares, or the
// accents would show wrongly.
const char* const kAyuda =
    "<html><head><meta charset=\"windows-1252\"><title>Ayuda de Quintaral</title></head>\r\n"
    "<body><h1>Quintaral</h1>\r\n"
    "<p>Quintaral lleva los libros de ingresos, gastos, facturas y bienes de inversión de "
    "cada empresa y ejercicio, y prepara las declaraciones de la Agencia Tributaria.</p>\r\n"
    "<p>Para empezar, cree una empresa en <b>General, Gestión de Empresas y Ejercicios</b>, "
    "añádale un ejercicio y ábralo en <b>General, Seleccionar Empresa y Ejercicio</b>.</p>\r\n"
    "<p>Si el acceso está protegido, la clave del primer acceso es <b>708190</b>; "
    "cámbiela en <b>Utilidades, Seguridad, Cambiar Clave de Acceso</b>.</p>\r\n"
    "</body></html>\r\n";

std::unique_ptr<TQuarixTable> TablaEn(const std::string& carpeta, const std::string& nombre) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(carpeta);
  t->SetTableName(nombre);
  return t;
}

void EscribeFichero(const fs::path& ruta, const std::string& bytes) {
  std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings a delayed write error into the stream state; a failed open shows in the
  // same test.
  out.flush();
  if (!out) throw std::runtime_error("No se ha podido escribir el fichero " + ruta.string());
}

void CargaSemilla(const fs::path& carpeta, const std::vector<TTableStructure>& tablas,
                  const std::string& tabla, TDateTime fecha) {
  const TTableStructure* e = FindTableStructure(tablas, tabla);
  if (e == nullptr) throw std::runtime_error("No existe la tabla " + tabla);
  CargaFilasSemilla(carpeta.string(), *e, SeedRows(tabla + ".txt"), fecha);
}

void CargaFiestasNacionales(const fs::path& general, TDateTime fecha) {
  const TTableStructure* e = FindTableStructure(GeneralTables(), "FiestasNac");
  CargaFilasSemilla(general.string(), *e, SeedRows("FiestasNac.txt"), fecha);
  auto t = TablaEn(general.string(), "FiestasNac");
  t->Open();
  int y = 0, m = 0, d = 0;
  TryDecodeDate(fecha, y, m, d);
  t->Append();
  // Good Friday moves, so it is worked out for the year of the generation date: Easter 2024 is 31
  // March, and minus 2 gives 29 March.
  t->FieldByName("Fecha")->SetAsDateTime(DomingoDePascua(y) - 2);
  t->FieldByName("Descripcion")->SetAsString("Viernes Santo");
  t->Post();
  t->Close();
}

// The callback runs between Append and Post, so it only has to set fields; one that sets none
// still posts a row.
void CargaUnaFila(const fs::path& carpeta, const std::string& tabla,
                  const std::function<void(TQuarixTable&)>& rellena) {
  auto t = TablaEn(carpeta.string(), tabla);
  t->Open();
  t->Append();
  rellena(*t);
  t->Post();
  t->Close();
}

void Construye(const fs::path& raiz, TDateTime fecha) {
  for (const char* c : kCarpetas) fs::create_directory(raiz / c);
  const fs::path general = raiz / "General", empresa = raiz / "Empresa";
  CreaBaseDeDatos(general.string(), "QuintaralNuevaRaiz", GeneralTables());
  CreaBaseDeDatos(empresa.string(), "QuintaralNuevaRaiz", EmpresaTables());
  CreaBaseDeDatos((raiz / "Backup").string(), "QuintaralNuevaRaiz", BackupTables());

  for (const char* s : kSemillasGeneral) CargaSemilla(general, GeneralTables(), s, fecha);
  CargaFiestasNacionales(general, fecha);
  CargaUnaFila(general, "Password", [&](TQuarixTable& t) {
    t.FieldByName("Usuario")->SetAsString("USUARIO");
    // Stored scrambled because a typed code is compared in that form.
    t.FieldByName("Clave")->SetAsString(CifraClave(kClavePrimerAcceso));
    t.FieldByName("FechaRenovacion")->SetAsDateTime(fecha);
    t.FieldByName("Accesos")->SetAsVariant(0);
  });
  // Readers take "the one row" of Registro.
  CargaUnaFila(general, "Registro", [](TQuarixTable&) {});

  CargaSemilla(empresa, EmpresaTables(), "Conceptos", fecha);
  // The import of a year's data edits the template's first stock row.
  CargaUnaFila(empresa, "Existencias", [](TQuarixTable& t) {
    // Going through the structure means that a column added there later is zeroed too.
    for (const TFieldRow& f : FindTableStructure(EmpresaTables(), "Existencias")->Fields)
      t.FieldByName(f.Name)->SetAsVariant(0);
  });

  // No "RUTA:" key: a program started in the root takes it as its root.
  EscribeFichero(raiz / "QUINTARAL.INI", "[VERSION]\r\nVersionFicheros=2017\r\n");
  EscribeFichero(raiz / "Help" / "Quintaral.htm", Utf8ToCp1252(kAyuda));
}

bool CarpetaVaciaOAusente(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return true;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec);
}

}  // namespace

void GeneraRaizDatos(const std::string& raizTexto, TDateTime fecha) {
  const fs::path raiz = fs::absolute(fs::path(raizTexto)).lexically_normal();
  // A trailing separator leaves the file name empty, so "datos/" is refused: the temporary name is
  // built from that part.
  if (raiz.filename().empty() || !CarpetaVaciaOAusente(raiz))
    throw std::runtime_error("La carpeta " + raizTexto +
                             " no está vacía: no se genera en ella la carpeta de datos.");
  std::mt19937 rnd{std::random_device{}()};
  fs::path tmp;
  for (int i = 0;; ++i) {
    tmp = raiz.parent_path() / ("." + raiz.filename().string() + ".nuevo" + std::to_string(rnd()));
    std::error_code ec;
    // Answers false for a name already taken as well as for an error, so another number is tried;
    // the 22nd failure gives up. The parent folder must exist, as only one level is made.
    if (fs::create_directory(tmp, ec)) break;
    if (i > 20) throw std::runtime_error("No se ha podido crear el directorio " + tmp.string());
  }
  try {
    Construye(tmp, fecha);
    std::error_code ec;
    // An empty root is replaced by the finished folder in one step.
    fs::rename(tmp, raiz, ec);
    // Thrown inside the try, so the temporary folder is removed in this case too.
    if (ec) throw std::runtime_error("No se ha podido crear el directorio " + raizTexto);
  } catch (...) {
    std::error_code ec;
    // The error code form keeps a failed clean-up from replacing the exception being rethrown.
    fs::remove_all(tmp, ec);
    throw;
  }
}

}  // namespace quarix::app
