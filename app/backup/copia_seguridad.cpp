/*
 * Makes and restores backups. RealizaCopia fills the index table and text, packs them with the
 * table files of the chosen years, tests the result, and only then puts it in place and records
 * it. TCopiaRestaurar works in two stages: its constructor checks every entry name and extracts
 * the index files to learn what the copy holds, and Restaura tests the archive and swaps in one
 * year's folder at a time. The caller's TExclusividad must already hold the general tables used,
 * whose cursors the helpers move. Names are UTF-8 in memory and code page 1252 in the index text.
 */
#include "app/backup/copia_seguridad.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "app/schemas/schemas.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/system_services.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

// The index files, stored under "Backup/". The restore loops count on there being four, and an
// archive must contain each exactly once.
const char* const kIndices[] = {"Indice.Txt", "Backup.DAT", "Backup.BLB", "Backup.IDX"};

bool MismoNombre(const std::string& a, const std::string& b) {
  return SameTextFold(Utf8ToCp1252(a), Utf8ToCp1252(b));
}

// The entry of `carpeta` named `nombre` regardless of case; the exact name
// when none exists yet.
fs::path BuscaNombre(const fs::path& carpeta, const std::string& nombre) {
  // With an error code, a missing folder does not throw: its listing is empty and the plain name
  // comes back, ready to be created.
  std::error_code ec;
  if (fs::exists(carpeta / nombre, ec)) return carpeta / nombre;
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (MismoNombre(e.path().filename().string(), nombre)) return e.path();
  return carpeta / nombre;
}

// BuscaNombre settles only the last part of a path, so each level is looked up in turn: "Norte"
// and "2014" lead to Empresas/Norte/Ejercicio2014 in whatever case the disk has. Nothing is
// created.
fs::path CarpetaAno(const std::string& empresa, const std::string& ano) {
  const fs::path empresas = BuscaNombre(DM->RutaDatos, "Empresas");
  return BuscaNombre(BuscaNombre(empresas, empresa), "Ejercicio" + ano);
}

// The table stays owned by `guarda`, so the reference must not outlive it, and whoever asks for
// the same table shares its cursor.
TQuarixTable& Retenida(TExclusividad& guarda, const std::string& nombre) {
  for (const auto& t : guarda.Tablas())
    if (SameTextFold(t->TableName(), nombre)) return *t;
  throw ECopiaSeguridad("La tabla " + nombre + " no está disponible en exclusiva.");
}

// Leaves the cursor on the record found, which is where CopiaCampos reads; on false it is past the
// end. The comparison is exact, case included.
bool Localiza(TQuarixTable& t, const std::string& campo, const std::string& valor) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(campo)->AsString() == valor) return true;
  return false;
}

bool LocalizaAno(TQuarixTable& t, const std::string& empresa, const std::string& ano) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("EMPRESA")->AsString() == empresa &&
        t.FieldByName("EJERCICIO")->AsString() == ano)
      return true;
  return false;
}

// The company fields the backup index shares with Empresas; the
// administration code and the old single activity code are not carried.
void CopiaCampos(const TQuarixTable& origen, TQuarixTable& destino) {
  // The destination's fields decide what is copied, so one routine serves both backup and restore.
  // The destination must already be in Append or Edit, and the source on its record.
  for (int i = 0; i < destino.FieldCount(); ++i) {
    db::TField* d = destino.Fields()[i];
    if (SameTextFold(d->FieldName(), "CODADM") || SameTextFold(d->FieldName(), "IAE")) continue;
    const db::TField* o = origen.FindField(d->FieldName());
    if (o != nullptr) d->SetAsVariant(o->AsVariant());
  }
}

void EscribeFichero(const fs::path& ruta, const std::string& contenido) {
  const fs::path temporal = ruta.string() + ".~tmp";
  {
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    f << contenido;
    // Flushing brings a full disk to light before the test, and leaving the block closes the file
    // ahead of the rename.
    f.flush();
    if (!f) throw ECopiaSeguridad("No se puede escribir " + ruta.string());
  }
  std::error_code ec;
  fs::rename(temporal, ruta, ec);
  if (ec) {
    fs::remove(temporal, ec);
    throw ECopiaSeguridad("No se puede escribir " + ruta.string());
  }
}

// The backup index table, re-created empty before every backup.
void EmptyBackup(const fs::path& carpeta) {
  TQuarixTable t;
  t.SetDatabaseName(carpeta.string());
  t.SetTableName("Backup");
  if (t.Exists()) t.DeleteTable();
  CreaBaseDeDatos(carpeta.string(), "QuintaralBackup", BackupTables());
}

// The table files of a year: data, then indexes, then BLOBs, each in name
// order, whatever the letter case of their extension.
std::vector<fs::path> FicherosAno(const fs::path& carpeta) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    std::vector<fs::path> grupo;
    for (const auto& e : fs::directory_iterator(carpeta, ec))
      if (e.is_regular_file() && !e.is_symlink() && MismoNombre(e.path().extension().string(), ext))
        grupo.push_back(e.path());
    // Directory order is unspecified; sorting makes the order of the archive's entries repeatable.
    std::sort(grupo.begin(), grupo.end());
    r.insert(r.end(), grupo.begin(), grupo.end());
  }
  if (ec) throw ECopiaSeguridad("No se puede leer la carpeta " + carpeta.string());
  return r;
}

void RegistraCopia(TExclusividad& guarda, const TIndiceCopia& seleccion, const TOpcionesCopia& op) {
  const TDateTime ahora = Now();
  TQuarixTable seg, det;
  for (auto* t : {&seg, &det}) t->SetDatabaseName(DM->RutaGeneral);
  seg.SetTableName("CopiSeg");
  det.SetTableName("CopiDet");
  seg.Open();
  det.Open();
  seg.Append();
  seg.FieldByName("Fecha")->SetAsDateTime(Today());
  seg.FieldByName("Hora")->SetAsDateTime(ahora);
  seg.FieldByName("Ruta")->SetAsString(op.ruta);
  seg.FieldByName("Tipo")->SetAsString(op.automatica ? "Automática" : "Manual");
  seg.Post();
  // The number is not set here, so it is read back after Post; it ties the detail records to this
  // copy.
  const db::Variant numero = seg.FieldByName("NumeroCopia")->AsVariant();
  for (const auto& e : seleccion)
    for (const auto& a : e.ejercicios) {
      det.Append();
      det.FieldByName("NumeroCopia")->SetAsVariant(numero);
      det.FieldByName("Empresa")->SetAsString(e.nombre);
      det.FieldByName("Ejercicio")->SetAsString(a.ejercicio);
      det.Post();
    }
  seg.Close();
  det.Close();
  TQuarixTable& configu = Retenida(guarda, "Configu");
  configu.First();
  configu.Edit();
  configu.FieldByName(op.automatica ? "UltimaCopiaAutomatica" : "UltimaCopiaSeguridad")
      ->SetAsDateTime(ahora);
  configu.Post();
}

}  // namespace

void BarreRestosCopia(const std::string& ruta) {
  const fs::path destino(ruta);
  const std::string propio = destino.filename().string() + ".~tmp";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(destino.parent_path(), ec)) {
    const std::string n = e.path().filename().string();
    // Our own temporary name, or the archive library's temporary file made
    // from it (six letters or digits after a dot).
    bool resto = n == propio;
    // For "copia.zip.~tmp", 14 characters, this accepts 21-character names such as
    // "copia.zip.~tmp.aB3xY9". The length test comes first because it makes the index into `n`
    // valid.
    if (!resto && n.size() == propio.size() + 7 && n.compare(0, propio.size(), propio) == 0 &&
        n[propio.size()] == '.')
      resto = std::all_of(n.begin() + static_cast<std::ptrdiff_t>(propio.size()) + 1, n.end(),
                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    std::error_code tipo;
    // symlink_status looks at the entry itself, so a link with a matching name is left alone.
    if (resto && fs::is_regular_file(fs::symlink_status(e.path(), tipo))) {
      std::error_code borrado;
      fs::remove(e.path(), borrado);
    }
  }
}

void RealizaCopia(TExclusividad& guarda, const TIndiceCopia& seleccion, const TOpcionesCopia& op,
                  std::vector<std::string>* avisos) {
  const fs::path raiz = DM->RutaDatos;
  const fs::path carpetaBackup = BuscaNombre(raiz, "Backup");
  fs::create_directories(carpetaBackup);
  EmptyBackup(carpetaBackup);

  // Companies without years are dropped once, here, so the table, the index text, the archive and
  // the record work from the same list.
  TIndiceCopia podado;
  for (const auto& e : seleccion)
    if (!e.ejercicios.empty()) podado.push_back(e);
  if (podado.empty()) throw ECopiaSeguridad("No hay ningún ejercicio seleccionado.");
  {
    TQuarixTable& empresas = Retenida(guarda, "Empresas");
    TQuarixTable backup;
    backup.SetDatabaseName(carpetaBackup.string());
    backup.SetTableName("Backup");
    backup.Open();
    for (const auto& e : podado) {
      // The name becomes a folder, so one that cannot serve as such stops the whole copy. A
      // company missing from Empresas only leaves a warning, and its years are still packed.
      if (!NombreEmpresaSeguro(Utf8ToCp1252(e.nombre)))
        throw ECopiaSeguridad("El nombre de empresa \"" + e.nombre +
                              "\" no es válido como nombre de carpeta.");
      if (Localiza(empresas, "NOMBRE", e.nombre)) {
        backup.Append();
        CopiaCampos(empresas, backup);
        backup.Post();
      } else if (avisos) {
        avisos->push_back("Error: No se ha podido localizar la empresa " + e.nombre);
      }
    }
    backup.Close();
  }
  // Only this copy for the text is converted; `podado` stays in UTF-8 for the paths and records
  // below.
  TIndiceCopia indiceCp = podado;
  for (auto& e : indiceCp) e.nombre = Utf8ToCp1252(e.nombre);
  EscribeFichero(BuscaNombre(carpetaBackup, "Indice.Txt"), EscribeIndice(indiceCp));

  // Written beside its destination, so the final rename stays on one file
  // system and an old archive of the name survives until the new one passed.
  const std::string temporal = op.ruta + ".~tmp";
  // A copy to this path that was killed half-way left its temporary files;
  // no other copy can be running, as this one holds the tables.
  BarreRestosCopia(op.ruta);
  try {
    {
      TEscrituraZip zip(temporal);
      for (const char* n : kIndices) {
        const fs::path f = BuscaNombre(carpetaBackup, n);
        // The index goes in without a key even when the years have one: the constructor of
        // TCopiaRestaurar extracts it with an empty key, before Restaura is given a password.
        zip.Anade(std::string("Backup/") + n, f.string(), op.nivel);
      }
      for (const auto& e : podado)
        for (const auto& a : e.ejercicios) {
          const fs::path carpeta = CarpetaAno(e.nombre, a.ejercicio);
          // Restaura looks for this same prefix, so the two must change together.
          const std::string prefijo = "Empresas/" + e.nombre + "/Ejercicio" + a.ejercicio + "/";
          for (const fs::path& f : FicherosAno(carpeta))
            zip.Anade(prefijo + f.filename().string(), f.string(), op.nivel, op.clave);
        }
      zip.Cierra(op.progreso);
    }
    // Reads the new file back with the key, CRCs included, before it may replace an older copy.
    // Progress therefore runs up to 100 a second time.
    TLecturaZip prueba(temporal);
    prueba.Comprueba(op.clave, op.progreso);
  } catch (...) {
    ::unlink(temporal.c_str());
    throw;
  }
  std::error_code ec;
  fs::rename(temporal, op.ruta, ec);
  if (ec) {
    ::unlink(temporal.c_str());
    throw ECopiaSeguridad("No se ha podido grabar la copia de seguridad en " + op.ruta);
  }
  // Comes last, so a copy that failed or was cancelled leaves no record and does not move the
  // last-copy date.
  RegistraCopia(guarda, podado, op);
}

// ---------------------------------------------------------------- restore

TCopiaRestaurar::TCopiaRestaurar(const std::string& ruta) {
  try {
    zip_ = std::make_unique<TLecturaZip>(ruta);
  } catch (const EArchivoZip&) {
    throw ECopiaSeguridad(kCopiaIncorrecta);
  }
  // An archive with one entry this program would not write is refused as a
  // whole, so no part of it is ever extracted.
  long indices[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < zip_->Entradas().size(); ++i) {
    const TEntradaZip& e = zip_->Entradas()[i];
    std::string rel;
    if (e.enlace || !RutaEntradaSegura(e.nombre, rel)) throw ECopiaSeguridad(kCopiaIncorrecta);
    // Filled once per entry with none skipped, so one index serves `relativas_`, Entradas() and
    // the calls on `zip_`.
    relativas_.push_back(rel);
    const std::string nombre = fs::path(rel).filename().string();
    for (int k = 0; k < 4; ++k)
      if (MismoNombre(nombre, kIndices[k])) {
        // Only the file name is compared, whatever its folder, so a second match would leave it
        // open which index rules. It is refused, as is a folder bearing the name.
        if (indices[k] >= 0 || e.carpeta) throw ECopiaSeguridad(kCopiaIncorrecta);
        indices[k] = static_cast<long>(i);
      }
  }
  for (long i : indices)
    if (i < 0) throw ECopiaSeguridad(kCopiaIncorrecta);
  const fs::path carpetaBackup = BuscaNombre(DM->RutaDatos, "Backup");
  try {
    fs::create_directories(carpetaBackup);
    std::vector<std::size_t> lista(std::begin(indices), std::end(indices));
    zip_->CompruebaEspacio(lista, carpetaBackup.string());
    for (int k = 0; k < 4; ++k)
      zip_->Extrae(static_cast<std::size_t>(indices[k]),
                   BuscaNombre(carpetaBackup, kIndices[k]).string(), "");
  } catch (const EArchivoZip&) {
    throw ECopiaSeguridad(kCopiaIncorrecta);
  }
  std::ifstream f(BuscaNombre(carpetaBackup, "Indice.Txt"), std::ios::binary);
  const std::string texto{std::istreambuf_iterator<char>(f), {}};
  if (!LeeIndice(texto, indice_)) throw ECopiaSeguridad(kCopiaIncorrecta);
  for (auto& e : indice_) e.nombre = Cp1252ToUtf8(e.nombre);
}

namespace {

bool RetieneCarpeta(const TExclusividad& guarda, const fs::path& carpeta) {
  for (const auto& t : guarda.Tablas())
    if (fs::path(t->DatabaseName()).lexically_normal() == carpeta.lexically_normal()) return true;
  return false;
}

void ExisteEmpresa(TExclusividad& guarda, const std::string& empresa, const TEjercicioIndice& ano,
                   std::vector<std::string>* avisos) {
  TQuarixTable& empresas = Retenida(guarda, "Empresas");
  // An existing company keeps its current record; only a missing one is taken from the Backup
  // table that the constructor extracted.
  if (!Localiza(empresas, "NOMBRE", empresa)) {
    TQuarixTable backup;
    backup.SetDatabaseName(BuscaNombre(DM->RutaDatos, "Backup").string());
    backup.SetTableName("Backup");
    backup.Open();
    if (Localiza(backup, "NOMBRE", empresa)) {
      empresas.Append();
      CopiaCampos(backup, empresas);
      empresas.Post();
    } else if (avisos) {
      avisos->push_back("Error al intentar restaurar los datos de la empresa desde Backup.Dat");
    }
    backup.Close();
  }
  TQuarixTable& ejercicios = Retenida(guarda, "EJERCICI");
  if (LocalizaAno(ejercicios, empresa, ano.ejercicio)) return;
  // "2014" gives 1 January and 31 December 2014 for both pairs of date fields. std::stoi throws
  // when the text does not start with a number.
  const int a = std::stoi(ano.ejercicio);
  TDateTime inicio = 0, fin = 0;
  TryEncodeDate(a, 1, 1, inicio);
  TryEncodeDate(a, 12, 31, fin);
  ejercicios.Append();
  ejercicios.FieldByName("EMPRESA")->SetAsString(empresa);
  ejercicios.FieldByName("EJERCICIO")->SetAsString(ano.ejercicio);
  ejercicios.FieldByName("MONEDA")->SetAsString(ano.moneda);
  ejercicios.FieldByName("FechaInicial")->SetAsDateTime(inicio);
  ejercicios.FieldByName("FechaFinal")->SetAsDateTime(fin);
  ejercicios.FieldByName("DiarioMinima")->SetAsDateTime(inicio);
  ejercicios.FieldByName("DiarioMaxima")->SetAsDateTime(fin);
  // Like a year made new, so automatic copies do not leave it out.
  ejercicios.FieldByName("Backup")->SetAsVariant(3);
  ejercicios.Post();
}

// Process id plus a random number, so the hidden folders of this run are unlikely to meet those of
// another run or of one that was killed.
std::string Sufijo() {
  std::mt19937 rnd{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(rnd());
}

}  // namespace

void TCopiaRestaurar::Restaura(TExclusividad& guarda, const TIndiceCopia& marcados,
                               const std::string& clave, const TProgresoZip& progreso,
                               std::vector<std::string>* avisos) {
  // One year to restore. `libre` holds an existing folder's tables until just before the swap; it
  // stays null when the folder is new or already held by `guarda`.
  struct TAno {
    std::string empresa;
    TEjercicioIndice ano;
    fs::path destino;
    std::vector<std::pair<std::size_t, std::string>> entradas;  // index, file name
    std::unique_ptr<TExclusividad> libre;
  };
  std::vector<TAno> anos;
  std::vector<std::size_t> todas;
  for (const auto& e : marcados) {
    for (const auto& a : e.ejercicios) {
      TAno t{e.nombre, a, CarpetaAno(e.nombre, a.ejercicio), {}, nullptr};
      const std::string prefijo = "Empresas/" + e.nombre + "/Ejercicio" + a.ejercicio + "/";
      // Takes only files lying directly in the year's folder: after the prefix
      // "Empresas/Norte/Ejercicio2014/", "Diario.DAT" is kept and "sub/x.DAT" is skipped.
      for (std::size_t i = 0; i < relativas_.size(); ++i) {
        const std::string& rel = relativas_[i];
        if (rel.size() <= prefijo.size() || !MismoNombre(rel.substr(0, prefijo.size()), prefijo))
          continue;
        const std::string resto = rel.substr(prefijo.size());
        if (resto.find('/') != std::string::npos || zip_->Entradas()[i].carpeta) continue;
        t.entradas.emplace_back(i, resto);
        todas.push_back(i);
      }
      anos.push_back(std::move(t));
    }
  }
  // Every year to be overwritten must be free of other users, and stays so.
  std::error_code ec;
  // All years are claimed before one is replaced, so a single year in use stops the restore with
  // every year folder unchanged.
  for (auto& t : anos) {
    if (!fs::exists(t.destino, ec) || RetieneCarpeta(guarda, t.destino)) continue;
    t.libre = std::make_unique<TExclusividad>();
    if (EjercicioEnUso(t.destino.string(), t.libre.get()))
      throw ECopiaSeguridad("El ejercicio " + t.ano.ejercicio + " de " + t.empresa +
                            " está siendo utilizado por otro usuario.");
  }
  zip_->CompruebaEspacio(todas, DM->RutaDatos);
  // Tests the whole archive, so a wrong key or a damaged entry turns up before a year is replaced.
  zip_->Comprueba(clave, progreso);
  for (auto& t : anos) {
    const fs::path padre = t.destino.parent_path();
    fs::create_directories(padre, ec);
    const std::string sufijo = Sufijo();
    // Both names are siblings of the target, so the renames below stay on one file system and copy
    // nothing.
    const fs::path temporal = padre / (".Ejercicio" + t.ano.ejercicio + ".restaura" + sufijo);
    const fs::path anterior = padre / (".Ejercicio" + t.ano.ejercicio + ".anterior" + sufijo);
    try {
      fs::create_directory(temporal);
      for (const auto& [i, nombre] : t.entradas)
        zip_->Extrae(i, (temporal / nombre).string(), clave, progreso);
    } catch (...) {
      fs::remove_all(temporal, ec);
      throw;
    }
    if (t.libre) t.libre->Libera();
    const bool habia = fs::exists(t.destino, ec);
    if (habia) fs::rename(t.destino, anterior, ec);
    // A failed first rename leaves `ec` set and skips this one. After either failure the old
    // folder is moved back if it had been set aside, and the new one is dropped; years swapped
    // earlier in the loop stay restored.
    if (!ec) fs::rename(temporal, t.destino, ec);
    if (ec) {
      if (habia && fs::exists(anterior)) fs::rename(anterior, t.destino, ec);
      fs::remove_all(temporal, ec);
      throw ECopiaSeguridad("No se ha podido sustituir la carpeta " + t.destino.string());
    }
    fs::remove_all(anterior, ec);
    ExisteEmpresa(guarda, t.empresa, t.ano, avisos);
  }
}

// Puts one entry at its own place under the data folder, replacing just that file: no folder is
// swapped and no company or year record is added.
void TCopiaRestaurar::RestauraEntrada(std::size_t indice, const std::string& clave) {
  const std::string& rel = relativas_.at(indice);
  fs::path destino = DM->RutaDatos;
  const fs::path partes(rel);
  for (auto it = partes.begin(); it != partes.end(); ++it) {
    if (std::next(it) == partes.end()) break;
    destino = BuscaNombre(destino, it->string());
    // Tested at each level before going deeper, because through a link the file could land outside
    // the data folder.
    if (fs::is_symlink(destino)) throw ECopiaSeguridad(kCopiaIncorrecta);
    fs::create_directories(destino);
  }
  destino = BuscaNombre(destino, partes.filename().string());
  zip_->CompruebaEspacio({indice}, DM->RutaDatos);
  zip_->Extrae(indice, destino.string(), clave);
}

// Picks the highest copy number whose folder still exists: with copies 5 and 7 and the folder of 7
// gone, the answer is that of 5. The result is empty when the table is missing or no folder is
// left.
std::string CarpetaUltimaCopia() {
  TQuarixTable seg;
  seg.SetDatabaseName(DM->RutaGeneral);
  seg.SetTableName("CopiSeg");
  if (!seg.Exists()) return {};
  seg.Open();
  std::int64_t mayor = -1;
  std::string carpeta;
  std::error_code ec;
  for (seg.First(); !seg.Eof(); seg.Next()) {
    const std::int64_t numero = seg.FieldByName("NumeroCopia")->AsInteger();
    std::string ruta = seg.FieldByName("Ruta")->AsString();
    for (char& c : ruta)
      if (c == '\\') c = '/';
    const fs::path padre = fs::path(ruta).parent_path();
    if (numero > mayor && !padre.empty() && fs::is_directory(padre, ec)) {
      mayor = numero;
      carpeta = padre.string();
    }
  }
  seg.Close();
  return carpeta;
}

// A refused entry and an overflowing one both read as an incorrect copy; lack of space, disk
// errors and library failures show their own text after a general opening.
std::string MensajeErrorRestauracion(const EArchivoZip& e) {
  switch (e.Tipo()) {
    case TErrorZip::ClaveIncorrecta:
      return "No es posible restaurar la Copia de Seguridad. La clave introducida no es correcta.";
    case TErrorZip::Cancelado:
      return "La restauración de la copia de seguridad ha sido cancelada.";
    case TErrorZip::Incorrecto:
    case TErrorZip::Desbordamiento:
      return kCopiaIncorrecta;
    default:
      return std::string("Se ha producido un error: ") + e.what();
  }
}

}  // namespace quarix::app
