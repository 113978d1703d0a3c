/*
 * Deals with the machine and with programs outside this one: it runs the agency's print modules,
 * checks the tables of a data folder and reports user, computer and network details. The two print
 * functions choose a program and its arguments and leave the run, the error list and the PDF to
 * EjecutaImpresion. The table update is a routine held in a static object; SetActualizaTablas has
 * to install it before RevisaVersionFicheros can call it.
 */
#include "app/data/funciones_sistema.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_dialog.h"
#include "platform/ui/process_runner.h"
#include "platform/ui/system_services.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Built on first use, so a routine can be installed even during static initialisation. The
// reference serves both to read and to replace it.
TActualizaTablas& Actualiza() {
  static TActualizaTablas actualiza;
  return actualiza;
}

const char* const kErrorInicio =
    "Se ha producido un error durante la solicitud de ejecución del módulo de Impresión de la "
    "A.E.A.T.";

// The file of that name in the folder whatever the case of its letters, as
// the agency's programs spell their files as they please.
fs::path EnCarpeta(const std::string& carpeta, const std::string& nombre) {
  // A folder that can't be opened yields no entries rather than an exception; the plain joined
  // path is then returned, whether or not such a file exists.
  std::error_code ec;
  const QString buscado = Q(nombre).toUpper();
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (Q(e.path().filename().string()).toUpper() == buscado) return e.path();
  return fs::path(carpeta) / nombre;
}

// The order matters: the old error file is removed, the module runs to its end, and only then is a
// new error file looked for. An empty programa means no module was chosen and shows the same
// message as a failed start.
void EjecutaImpresion(const std::string& programa, const QStringList& parametros, bool abrePdf) {
  if (programa.empty()) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(kErrorInicio), TMsgDlgType::mtError,
               mbOK);
    return;
  }
  // An error file left by an earlier run would be taken for this run's.
  BorraFicheroTemporal(EnCarpeta(DM->RutaAEAT, "Errores.Txt").string());
  TProcessRequest r;
  r.program = Q(programa);
  r.arguments = parametros;
  r.working_dir = Q(DM->RutaAEAT);
  if (!RunAndWait(r).has_value()) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(kErrorInicio), TMsgDlgType::mtError,
               mbOK);
    return;
  }
  // Searched again after the run, since the module may write the name in another case.
  const fs::path errores = EnCarpeta(DM->RutaAEAT, "Errores.Txt");
  std::error_code ec;
  if (fs::exists(errores, ec)) {
    // The registered dialog is preferred; if none can be created, the raw file is shown as Latin-1
    // text.
    std::unique_ptr<TForm> dialogo(CreateForm(QStringLiteral("TDlgErrorAEAT")));
    if (dialogo) {
      ExecuteModal(*dialogo);
    } else {
      std::ifstream in(errores, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      MessageDlg(QStringLiteral("Errores"), QString::fromLatin1(s.str().c_str()),
                 TMsgDlgType::mtError, mbOK);
    }
  }
  if (abrePdf) OpenUrl(Q(DM->RutaAEAT + "/MODELO.PDF"));
}

}  // namespace

bool HayConexionInternet() { return InternetConnected(); }

std::string DireccionIP() {
  const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
  std::string r;
  // With several IPv4 addresses the last one wins; with none the result is empty.
  for (const QHostAddress& a : info.addresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) r = a.toString().toStdString();
  return r;
}

std::string UsuarioWindows() {
  const QString u = UserName();
  return u.isEmpty() ? "Unknown" : u.toStdString();
}

std::string NombreEquipo() { return ComputerName().toStdString(); }

void Espera(long vueltas) {
  // volatile stops the compiler from removing the empty loop. The time spent depends on the
  // machine.
  volatile long cuenta = 0;
  for (long i = 0; i < vueltas; ++i) cuenta = cuenta + 1;
}

// Hands back the routine it replaces, so the caller can put it back later.
TActualizaTablas SetActualizaTablas(TActualizaTablas actualiza) {
  TActualizaTablas anterior = Actualiza();
  Actualiza() = std::move(actualiza);
  return anterior;
}

TVersionFicheros RevisaVersionFicheros(const std::string& raiz) {
  std::string version;
  try {
    TQuarixTable empresas;
    empresas.SetDatabaseName(raiz + "/General");
    empresas.SetTableName("Empresas");
    // A missing table and an exception both end with an empty version, which is reported as a
    // wrong folder.
    if (empresas.Exists()) version = empresas.GetTableVersion();
  } catch (const std::exception&) {
    version.clear();
  }
  if (version.empty()) {
    MessageDlg(QStringLiteral("Atención:"),
               Q("La carpeta " + raiz +
                 " no contiene los ficheros de datos del programa. Compruebe la ruta de datos."),
               TMsgDlgType::mtError, mbOK);
    return TVersionFicheros::RaizErronea;
  }
  // Compared as text, character by character: "3.20" is below "4" and "4.1" is not.
  if (version >= "4") return TVersionFicheros::Actual;
  if (Actualiza()) Actualiza()(raiz);
  return TVersionFicheros::Actualizada;
}

void ImprimeModeloAEAT() {
  const std::string& ano = DM->EjercicioActivo;
  std::string programa;
  // Years are compared as text, which orders four-digit years correctly. A year after 2014 leaves
  // programa empty, so EjecutaImpresion shows its error and runs nothing. The PDF is opened only
  // from 2013 on.
  if (ano < "2013")
    programa = DM->RutaAEAT + "/MIPF32.exe";
  else if (ano == "2013")
    programa = DM->RutaAEAT + "/MIPF13PDF";
  else if (ano == "2014")
    programa = DM->RutaAEAT + "/MIPF14PDF";
  EjecutaImpresion(
      programa,
      {QStringLiteral("/E:Modelo.txt"), QStringLiteral("/R:Errores.txt"), QStringLiteral("/C:N")},
      ano >= "2013");
}

// Passes one more file argument than the other returns and doesn't ask for the PDF to be opened.
void ImprimeModelo347AEAT() {
  EjecutaImpresion(DM->RutaAEAT + "/347PDF.exe",
                   {QStringLiteral("/E:Modelo.txt"), QStringLiteral("/R:Errores.txt"),
                    QStringLiteral("/A:Adicional.Txt"), QStringLiteral("/C:N")},
                   false);
}

}  // namespace quarix::app
