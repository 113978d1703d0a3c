#include "app/upkeep/form_indexar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_defs.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "tools/files/texto_error.h"
#include "tools/files/traduccion_informe.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

void Pinta() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The table files of a folder, whatever the case of their extension.
std::vector<std::string> Tablas(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file() || n.empty() || n[0] == '.') continue;
    if (SameTextFold(e.path().extension().string(), ".DAT")) r.push_back(e.path().stem().string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The copies the engine keeps of a table's files while it rewrites them.
// Once the rewrite has ended well they are only clutter beside the year's
// tables: they go, whatever the letter case they were left in.
void BorraCopiasDeSeguridad(const std::string& carpeta, const std::string& nombre) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || !SameTextFold(p.stem().string(), nombre)) continue;
    const std::string ext = p.extension().string();
    if (SameTextFold(ext, ".dbk") || SameTextFold(ext, ".ibk") || SameTextFold(ext, ".bbk")) {
      std::error_code borrado;
      fs::remove(p, borrado);
    }
  }
}

// A table's own files (data, index, BLOB) with the names of the copies the
// engine keeps of them, as they stand in the folder, whatever their case.
struct TFicheroTabla {
  fs::path fichero, copia;
};

std::vector<TFicheroTabla> FicherosDeTabla(const std::string& carpeta, const std::string& nombre) {
  static const std::pair<const char*, const char*> kExtensiones[] = {
      {".dat", ".dbk"}, {".idx", ".ibk"}, {".blb", ".bbk"}};
  std::vector<TFicheroTabla> r;
  for (const auto& [propia, copia] : kExtensiones) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
      const fs::path& p = e.path();
      if (e.is_regular_file() && SameTextFold(p.stem().string(), nombre) &&
          SameTextFold(p.extension().string(), propia))
        r.push_back({p, fs::path(p).replace_extension(copia)});
    }
  }
  return r;
}

// Why a copy could not be written, in Spanish: the system's own text
// follows the machine's language.
QString CausaDeFallo(int numero) {
  switch (numero) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("no queda espacio en el disco");
    case EFBIG:
      return QStringLiteral("el fichero supera el tamaño máximo que admite el disco");
    case EIO:
      return QStringLiteral("el disco ha dado un error de lectura o escritura");
    case EISDIR:
      return QStringLiteral("hay una carpeta con el nombre de la copia");
    case EACCES:
    case EPERM:
    case EROFS:
      return QStringLiteral("no hay permiso para escribir en la carpeta");
    default:
      return QStringLiteral("error %1 del sistema").arg(numero);
  }
}

// One file copied whole onto the disk (its bytes flushed), with the
// original's rights, so that a read-only table put back stays read-only.
// The error number, 0 when it went well.
int CopiaFichero(const fs::path& origen, const fs::path& destino) {
  const int entrada = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (entrada < 0) return errno;
  struct stat st {};
  int error = ::fstat(entrada, &st) == 0 ? 0 : errno;
  const int salida =
      error != 0 ? -1 : ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (error == 0 && salida < 0) error = errno;
  std::vector<char> bloque(1 << 16);
  while (error == 0) {
    const ssize_t leidos = ::read(entrada, bloque.data(), bloque.size());
    if (leidos < 0 && errno == EINTR) continue;
    if (leidos < 0) error = errno;
    if (leidos <= 0) break;
    for (ssize_t hecho = 0; error == 0 && hecho < leidos;) {
      const ssize_t n = ::write(salida, bloque.data() + hecho, static_cast<size_t>(leidos - hecho));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        error = errno;
      else if (n == 0)
        error = EIO;
      else
        hecho += n;
    }
  }
  if (error == 0 && ::fchmod(salida, st.st_mode & 07777) != 0) error = errno;
  if (error == 0 && ::fsync(salida) != 0) error = errno;
  if (salida >= 0 && ::close(salida) != 0 && error == 0) error = errno;
  ::close(entrada);
  if (error != 0 && salida >= 0) {
    std::error_code ec;
    fs::remove(destino, ec);
  }
  return error;
}

// The repair mends a table in place: should it fail half-way, the copies
// taken here put the table back as it stood, every row in it. A copy that
// cannot be made stops the work before the table is touched; each is
// written under a passing name first, so that a failure never costs a copy
// an earlier run left.
std::vector<TFicheroTabla> CopiaAntesDeReparar(const std::string& carpeta,
                                               const std::string& nombre) {
  std::vector<TFicheroTabla> ficheros = FicherosDeTabla(carpeta, nombre);
  auto provisional = [](const TFicheroTabla& f) {
    fs::path p = f.copia;
    return p += "~";
  };
  auto borraProvisionales = [&] {
    for (const TFicheroTabla& f : ficheros) {
      std::error_code ec;
      fs::remove(provisional(f), ec);
    }
  };
  for (const TFicheroTabla& f : ficheros) {
    const int error = CopiaFichero(f.fichero, provisional(f));
    if (error == 0) continue;
    borraProvisionales();
    throw std::runtime_error(
        QStringLiteral("No se ha podido copiar el fichero %1 antes de reparar la tabla «%2» de la "
                       "carpeta %3: %4. La tabla no se ha tocado.")
            .arg(QString::fromStdString(f.fichero.filename().string()),
                 QString::fromStdString(nombre), QString::fromStdString(carpeta),
                 CausaDeFallo(error))
            .toStdString());
  }
  for (const TFicheroTabla& f : ficheros) {
    std::error_code ec;
    fs::rename(provisional(f), f.copia, ec);
    if (!ec) continue;
    borraProvisionales();
    throw std::runtime_error(
        QStringLiteral("No se ha podido copiar el fichero %1 antes de reparar la tabla «%2» de la "
                       "carpeta %3. La tabla no se ha tocado.")
            .arg(QString::fromStdString(f.fichero.filename().string()),
                 QString::fromStdString(nombre), QString::fromStdString(carpeta))
            .toStdString());
  }
  return ficheros;
}

// The copies back in the table's place: renamed, which needs no room on the
// disk. False when one could not be, and then the copies stay.
bool DevuelveCopias(const std::vector<TFicheroTabla>& ficheros) {
  for (const TFicheroTabla& f : ficheros) {
    std::error_code ec;
    fs::rename(f.copia, f.fichero, ec);
    if (ec) return false;
  }
  return true;
}

// The folder's own entries on the disk: the renames that put the rewritten
// files in the table's place must last before the copies go.
void AseguraCarpeta(const std::string& carpeta, const std::string& nombre) {
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && ::fsync(fd) != 0) error = errno;
  if (fd >= 0) ::close(fd);
  // Some file systems take no flush of a folder; they keep its entries in
  // order by themselves.
  if (error == 0 || error == EINVAL || error == ENOTSUP) return;
  throw std::runtime_error(
      QStringLiteral("No se ha podido asegurar en el disco la carpeta %1 después de optimizar la "
                     "tabla «%2»: %3.")
          .arg(QString::fromStdString(carpeta), QString::fromStdString(nombre), CausaDeFallo(error))
          .toStdString());
}

// The engine's copies that are in a folder, by file name.
QStringList CopiasEn(const std::string& carpeta) {
  QStringList r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() &&
        (SameTextFold(ext, ".dbk") || SameTextFold(ext, ".ibk") || SameTextFold(ext, ".bbk")))
      r << QString::fromStdString(e.path().filename().string());
  }
  r.sort();
  return r;
}

// The files of the work tables the engine makes while it rewrites a table
// (named by digits alone) that a failed rewrite could not take away.
void BorraTablasDeTrabajo(const std::string& carpeta, const std::set<std::string>& antes) {
  std::error_code ec;
  std::vector<fs::path> sobran;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const fs::path& p = e.path();
    const std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    if (!e.is_regular_file() || antes.count(p.filename().string()) != 0 || stem.empty() ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (SameTextFold(ext, ".dat") || SameTextFold(ext, ".idx") || SameTextFold(ext, ".blb"))
      sobran.push_back(p);
  }
  for (const fs::path& p : sobran) {
    std::error_code borrado;
    fs::remove(p, borrado);
  }
}

std::set<std::string> NombresEn(const std::string& carpeta) {
  std::set<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) r.insert(e.path().filename().string());
  return r;
}

// What a repair said it mended, in Spanish, without its start and end
// lines; a long list is cut, so that the box still fits the screen.
QString Reparaciones(const QStringList& informe) {
  constexpr qsizetype kMaximo = 15;
  QStringList r;
  for (const QString& linea : informe) {
    const std::optional<TLogLine> leida = ReadLogLine(linea.toStdString());
    if (!leida || !LineaDeMarco(*leida)) r << TraduceLineaLeida(leida, linea);
  }
  if (r.size() > kMaximo) {
    const qsizetype resto = r.size() - kMaximo;
    r = r.mid(0, kMaximo);
    r << QStringLiteral("… y %1 líneas más: Repara muestra el informe completo.").arg(resto);
  }
  return r.join(QLatin1Char('\n'));
}

}  // namespace

TFormIndexar::TFormIndexar(QWidget* parent)
    : TForm(QStringLiteral("TFormIndexar"), QStringLiteral("FormIndexar"), parent) {
  SetCaption(QStringLiteral("Reorganización de Ficheros"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* l = new QVBoxLayout(this);
  for (const char* t : {"Organización de Ficheros", "Quintaral está reorganizando sus ficheros.",
                        "¡ No detenga este proceso !", "Fichero:"})
    l->addWidget(new QLabel(QString::fromUtf8(t), this));
  LabelFichero = new QLabel(this);
  LabelFichero->setObjectName("LabelFichero");
  l->addWidget(LabelFichero);
  l->addWidget(new QLabel(QStringLiteral("Proceso:"), this));
  LabelProceso = new QLabel(this);
  LabelProceso->setObjectName("LabelProceso");
  l->addWidget(LabelProceso);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  l->addWidget(ProgressBar);
}

bool TFormIndexar::ReindexaFicheros() {
  Pinta();
  ProgressBar->setValue(0);
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Imposible abrir ficheros en modo exclusivo. Para realizar este "
                              "proceso no puede haber más usuarios trabajando con el programa."),
               TMsgDlgType::mtInformation, mbOK);
    return false;
  }
  std::string empresa = DM->EmpresaActiva, ejercicio = DM->EjercicioActivo;
  // A year that did not open (an index the program asks for was lost with
  // its index file) is the one the user needs reorganised: it is
  // reorganised and opened here, and its opening puts back the indexes the
  // program declares for its tables.
  const bool abreFallido = !DM->EmpresaAbierta && !DM->EmpresaNoAbierta.empty();
  if (abreFallido) {
    empresa = DM->EmpresaNoAbierta;
    ejercicio = DM->EjercicioNoAbierto;
  }
  const bool hayEjercicio = !empresa.empty() && !ejercicio.empty();
  std::vector<std::string> carpetas{DM->RutaDatos + "/General", DM->RutaDatos + "/Backup",
                                    DM->RutaDatos + "/Empresa"};
  // Without a company-year open there is no year folder, index or book to
  // review.
  const std::string carpetaAno = DM->RutaDatos + "/Empresas/" + empresa + "/Ejercicio" + ejercicio;
  if (hayEjercicio) carpetas.push_back(carpetaAno);

  auto progreso = [this](db::TComponent*, std::uint16_t p) {
    ProgressBar->setValue(p);
    Pinta();
  };
  auto escalonado = [this](db::TComponent*, const std::string&, std::uint16_t p) {
    ProgressBar->setValue(p);
    Pinta();
  };
  // The work goes through a session of its own that keeps no database
  // open between operations: a table whose rewrite fails (a full disk will
  // not take even its last buffers) is then given back at once as it last
  // stood whole, and the data module can open the year again.
  TQuarixSession sesion;
  sesion.SetAutoSessionName(true);
  sesion.SetKeepConnections(false);
  // The rewritten files are on the disk before the copies of the old ones
  // are deleted: a power cut right after must not take both.
  sesion.SetForceBufferFlush(true);
  std::string error;
  // Where the work stood when it failed, for the user's message.
  enum class TFase { Verificar, Reparar, Optimizar, Asegurar } fase = TFase::Verificar;
  std::string carpetaActual, tablaActual;
  bool devuelta = false;
  try {
    for (const std::string& carpeta : carpetas) {
      LabelProceso->setText(QStringLiteral("Reindexa"));
      for (const std::string& nombre : Tablas(carpeta)) {
        ProgressBar->setValue(0);
        carpetaActual = carpeta;
        tablaActual = nombre;
        fase = TFase::Verificar;
        LabelFichero->setText(QString::fromStdString(nombre));
        Pinta();
        // A table the guard holds is let go only for its own upkeep: the
        // system tables it keeps still shut every other instance out.
        TQuarixTable* retenida = nullptr;
        for (const auto& t : guarda.Tablas())
          if (SameTextFold(t->TableName(), nombre) &&
              fs::path(t->DatabaseName()).lexically_normal() ==
                  fs::path(carpeta).lexically_normal())
            retenida = t.get();
        if (retenida) retenida->Close();
        TQuarixTable t;
        t.SetSessionName(sesion.SessionName());
        t.SetDatabaseName(carpeta);
        t.SetTableName(nombre);
        t.SetExclusive(true);
        t.OnVerifyProgress = escalonado;
        t.OnRepairProgress = escalonado;
        t.OnIndexProgress = progreso;
        t.OnOptimizeProgress = progreso;
        // A table too damaged to be verified is repaired all the same.
        bool sana = false;
        try {
          sana = t.VerifyTable();
        } catch (const std::exception&) {
          sana = false;
        }
        if (!sana) {
          MessageDlg(QStringLiteral("Atención:"),
                     QStringLiteral("R E P A R A : ") + QString::fromStdString(nombre),
                     TMsgDlgType::mtInformation, mbOK);
          fase = TFase::Reparar;
          const std::vector<TFicheroTabla> copias = CopiaAntesDeReparar(carpeta, nombre);
          QStringList informe;
          t.OnRepairLog = [&informe](db::TComponent*, const std::string& linea) {
            informe << QString::fromStdString(linea);
          };
          try {
            t.RepairTable(false);
          } catch (...) {
            // The session has let the table go by now.
            devuelta = DevuelveCopias(copias);
            throw;
          }
          t.OnRepairLog = nullptr;
          // The user is told what changed in the books, row by row, as Repara
          // would have said it.
          const QString hecho = Reparaciones(informe);
          MessageDlg(QStringLiteral("Atención:"),
                     QStringLiteral("Se ha reparado la tabla «%1» de la carpeta %2.")
                             .arg(QString::fromStdString(nombre), QString::fromStdString(carpeta)) +
                         (hecho.isEmpty() ? QString() : QStringLiteral("\n\n") + hecho),
                     TMsgDlgType::mtInformation, mbOK);
        }
        fase = TFase::Optimizar;
        const std::set<std::string> antes = NombresEn(carpeta);
        try {
          t.OptimizeTable("", false);
        } catch (...) {
          BorraTablasDeTrabajo(carpeta, antes);
          throw;
        }
        fase = TFase::Asegurar;
        AseguraCarpeta(carpeta, nombre);
        BorraCopiasDeSeguridad(carpeta, nombre);
        if (retenida) retenida->Open();
      }
    }
  } catch (const std::exception& e) {
    const QString carpeta = QString::fromStdString(carpetaActual);
    const QString tabla = QString::fromStdString(tablaActual);
    QString texto = TextoError(e, carpeta);
    if (!carpetaActual.empty()) {
      texto += QStringLiteral("\n\n");
      if (fase == TFase::Reparar && devuelta)
        texto += QStringLiteral(
                     "La organización de ficheros se ha detenido al reparar la tabla «%1», que "
                     "queda como estaba antes de empezar.")
                     .arg(tabla);
      else if (fase == TFase::Reparar)
        texto +=
            QStringLiteral("La organización de ficheros se ha detenido al reparar la tabla «%1».")
                .arg(tabla);
      else if (fase == TFase::Verificar)
        texto +=
            QStringLiteral("La organización de ficheros se ha detenido al verificar la tabla «%1».")
                .arg(tabla);
      else if (fase == TFase::Asegurar)
        texto += QStringLiteral(
                     "La organización de ficheros se ha detenido después de optimizar la tabla "
                     "«%1».")
                     .arg(tabla);
      else
        texto += QStringLiteral(
                     "La organización de ficheros se ha detenido al optimizar la tabla «%1», que "
                     "queda como estaba antes de optimizarla.")
                     .arg(tabla);
      const QStringList copias = CopiasEn(carpetaActual);
      if (copias.isEmpty())
        texto += QStringLiteral(
                     " No queda ninguna copia de los ficheros (.dbk, .ibk, .bbk) en la carpeta "
                     "%1.")
                     .arg(carpeta);
      else
        texto += QStringLiteral(
                     " Quedan estas copias de los ficheros en la carpeta %1:\n\n    %2\n\nNo las "
                     "borre hasta que la organización de ficheros termine bien: la tabla puede "
                     "recuperarse de ellas.")
                     .arg(carpeta, copias.join(QStringLiteral("\n    ")));
      texto += QStringLiteral(
          "\n\nCuando haya resuelto el problema, vuelva a ejecutar «Organización de ficheros» "
          "en el menú Utilidades.");
    }
    error = texto.toStdString();
  }
  // The data module's databases come back whatever happened above.
  guarda.Libera();
  if (!error.empty()) {
    MessageDlg(QStringLiteral("Error"), QString::fromStdString(error), TMsgDlgType::mtError, mbOK);
    return false;
  }
  if (abreFallido) DM->AbreEmpresa(empresa, ejercicio);
  if (!hayEjercicio || !DM->EmpresaAbierta) return true;
  LabelFichero->setText(QStringLiteral("Diario"));
  LabelProceso->setText(QStringLiteral("Revisión Tipos IVA"));
  TQuarixTable& d = DM->Diario;
  // A book that cannot be written (its files read-only) stops the review
  // with its reason, not the program.
  try {
    d.SetFilteredProperty(false);
    d.SetIndexName("Fecha");
    for (d.First(); !d.Eof(); d.Next()) {
      Pinta();
      const std::string tipo = d.FieldByName("TipoIVA")->AsString();
      db::TField* clase = d.FieldByName("ClasedeIVA");
      const int c = clase->IsNull() ? 0 : clase->AsInteger();
      int nueva = c;
      if (tipo == "S" && (c < 0 || c > 4)) nueva = 0;
      if (tipo == "R" && (c < 5 || c > 8)) nueva = 5;
      if (nueva != c) {
        d.Edit();
        clase->SetAsVariant(nueva);
        d.Post();
      }
    }
  } catch (const std::exception& e) {
    try {
      d.Cancel();
    } catch (...) {
      // The review's own error is the one the user needs.
    }
    MessageDlg(QStringLiteral("Error"), TextoError(e, QString::fromStdString(carpetaAno)),
               TMsgDlgType::mtError, mbOK);
    return false;
  }
  return true;
}

void RegistraFormIndexar() {
  RegisterFormClass(QStringLiteral("TFormIndexar"), [](QWidget* p) { return new TFormIndexar(p); });
}

}  // namespace quarix::app
