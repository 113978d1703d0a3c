/*
 * Decides when a backup is overdue and makes the automatic copy. LeeAjustesCopia turns the Configu
 * row into plain values, so the rules for the period and the key need no table. CopiaAutomatica
 * first takes exclusive access, then reads the settings and the marked years from the tables held
 * by that guard, settles the folder and the day's file name, and hands the result to RealizaCopia.
 * Refusals and errors are shown to the user here; the caller gets just true or false.
 */
#include "app/backup/recordatorio_copia.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app/backup/copia_seguridad.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

const char* const kAtencion = "Atención:";

void Aviso(const std::string& texto, TMsgDlgType tipo = TMsgDlgType::mtInformation,
           const char* titulo = kAtencion) {
  MessageDlg(QString::fromUtf8(titulo), QString::fromUtf8(texto.c_str()), tipo, mbOK);
}

// Throws instead of returning null, so callers can use the reference at once; CopiaAutomatica
// calls it inside its try and shows the message.
TQuarixTable& Retenida(TExclusividad& guarda, const std::string& nombre) {
  for (const auto& t : guarda.Tablas())
    if (SameTextFold(t->TableName(), nombre)) return *t;
  throw ECopiaSeguridad("La tabla " + nombre + " no está disponible en exclusiva.");
}

// The years marked for automatic copies, by company name and year.
TIndiceCopia AnosMarcados(TQuarixTable& ejercicios) {
  std::vector<std::tuple<std::string, std::string, std::string>> filas;
  for (ejercicios.First(); !ejercicios.Eof(); ejercicios.Next())
    if (!ejercicios.FieldByName("Backup")->IsNull() &&
        ejercicios.FieldByName("Backup")->AsInteger() == 3)
      filas.emplace_back(ejercicios.FieldByName("EMPRESA")->AsString(),
                         ejercicios.FieldByName("EJERCICIO")->AsString(),
                         ejercicios.FieldByName("MONEDA")->AsString());
  // Sorting brings the rows of one company together. The loop below opens a new company whenever
  // the name differs from the last one, so unsorted rows could list a company twice.
  std::sort(filas.begin(), filas.end());
  TIndiceCopia r;
  for (const auto& [empresa, ano, moneda] : filas) {
    if (r.empty() || r.back().nombre != empresa) r.push_back({empresa, {}});
    r.back().ejercicios.push_back({ano, moneda});
  }
  return r;
}

}  // namespace

TAjustesCopia LeeAjustesCopia(const TQuarixTable& configu) {
  TAjustesCopia a;
  auto campo = [&](const char* n) { return configu.FieldByName(n); };
  a.obligar = campo("OBLIGAR")->AsBoolean();
  // An empty period counts as 0 days, so any time elapsed since the last copy makes it overdue.
  a.diasBackup = campo("DiasBackup")->IsNull() ? 0 : campo("DiasBackup")->AsInteger();
  a.hayUltimaCopia = !campo("UltimaCopiaSeguridad")->IsNull();
  if (a.hayUltimaCopia) a.ultimaCopia = campo("UltimaCopiaSeguridad")->AsDateTime();
  a.automatica = campo("AUTOMATICA")->AsBoolean();
  a.diasAutomatica = campo("DiasAutomatica")->IsNull() ? 0 : campo("DiasAutomatica")->AsInteger();
  a.hayUltimaAutomatica = !campo("UltimaCopiaAutomatica")->IsNull();
  if (a.hayUltimaAutomatica) a.ultimaAutomatica = campo("UltimaCopiaAutomatica")->AsDateTime();
  a.encriptar = campo("ENCRIPTAR")->AsBoolean();
  a.clave = campo("ClaveEncriptado")->AsString();
  a.ruta = campo("Ruta")->AsString();
  return a;
}

// With 7 days and a last copy at day 100.5, day 107.5 is not yet overdue because the difference
// must exceed 7; day 107.75 is.
bool PlazoVencido(bool hayFecha, TDateTime ultima, int dias, TDateTime ahora) {
  return !hayFecha || ultima == 0 || ahora - ultima > static_cast<double>(dias);
}

std::string NombreCopiaAutomatica(TDateTime hoy) {
  int y = 0, m = 0, d = 0;
  TryDecodeDate(hoy, y, m, d);
  return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + ".ZIP";
}

std::string ClaveCopiaAutomatica(const TAjustesCopia& a) {
  if (!a.encriptar) return {};
  // The upper-casing is done on Windows-1252 bytes, hence the conversion there and back to UTF-8.
  return Cp1252ToUtf8(UpperCase(Utf8ToCp1252(a.clave)));
}

bool CopiaAutomatica() {
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    Aviso(kTrabajoSolo);
    return false;
  }
  try {
    TQuarixTable& configu = Retenida(guarda, "Configu");
    configu.First();
    TAjustesCopia a = LeeAjustesCopia(configu);
    const TIndiceCopia seleccion = AnosMarcados(Retenida(guarda, "EJERCICI"));
    if (seleccion.empty()) {
      Aviso("No existe ningún ejercicio seleccionado para realizar la copia automática");
      return false;
    }
    if (a.ruta.empty()) {
      // The default folder is written back to Configu, so the next copy finds it as the stored
      // setting.
      a.ruta = DM->RutaDatos + "/Copias de Seguridad Belmarc/Quintaral";
      configu.Edit();
      configu.FieldByName("Ruta")->SetAsString(a.ruta);
      configu.Post();
    }
    // Works on a copy with forward slashes; a.ruta keeps the stored spelling for the error
    // message.
    std::string carpeta = a.ruta;
    for (char& c : carpeta)
      if (c == '\\') c = '/';
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    // The throw lands in the catch below, so this failure ends with the same two messages as an
    // exception from RealizaCopia.
    if (ec || !fs::is_directory(carpeta))
      throw ECopiaSeguridad("No se ha podido crear el directorio para copia de seguridad: " +
                            a.ruta);
    const std::string ruta = (fs::path(carpeta) / NombreCopiaAutomatica(Today())).string();
    // The file name depends on the date alone, so a second copy on the same day and in the same
    // folder meets the first one's file.
    if (fs::exists(ruta, ec)) {
      const TModalResult r =
          MessageDlg(QStringLiteral("Atención"),
                     QString::fromUtf8(("La carpeta seleccionada ya contiene un fichero llamado " +
                                        ruta + " ¿Desea reemplazarlo? ")
                                           .c_str()),
                     TMsgDlgType::mtConfirmation, mbOKCancel);
      if (r != mrOk) {
        Aviso("La copia de seguridad automática ha sido cancelada");
        return false;
      }
    }
    TOpcionesCopia op;
    op.ruta = ruta;
    op.clave = ClaveCopiaAutomatica(a);
    op.automatica = true;
    std::vector<std::string> avisos;
    RealizaCopia(guarda, seleccion, op, &avisos);
    // Warnings are gathered during the copy and shown once it has ended; they do not turn the
    // result into false.
    for (const auto& t : avisos) Aviso(t, TMsgDlgType::mtWarning);
    return true;
  } catch (const std::exception& e) {
    Aviso(ExceptionText(e).toStdString(), TMsgDlgType::mtError);
    Aviso(
        "Se ha producido un error durante el proceso de copia de seguridad. La copia será "
        "automáticamente cancelada por el programa. Por favor, repita el proceso de copia de "
        "seguridad.",
        TMsgDlgType::mtError);
    return false;
  }
}

}  // namespace quarix::app
