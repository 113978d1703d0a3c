#include "app/settings/conexion_remota.h"

#include <atomic>

#include "app/data/tdm.h"
#include "engine/components/engine_errors.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Every window has a session of its own, and session names are unique in
// the process.
std::string NombreSesion() {
  static std::atomic<int> numero{0};
  return "SesionRemota" + std::to_string(++numero);
}

std::string Texto(db::TDataSet& t, const char* campo) {
  db::TField* f = t.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

std::string Direccion(const TServidorRemoto& s) {
  return s.IP + ", puerto " + std::to_string(s.Puerto);
}

std::string MensajeError(const EQuarixEngineError& e, const TServidorRemoto& s,
                         const std::string& base) {
  switch (e.ErrorCode()) {
    case QUARIX_REMOTECONNECT:
    case QUARIX_REMOTECOMMLOST:
      return "No se ha podido conectar con el servidor " + Direccion(s) +
             ". Compruebe la dirección y el puerto, y que el servidor esté en marcha.";
    case QUARIX_REMOTEINVLOGIN:
    case QUARIX_REMOTENOLOGIN:
      return "El servidor " + Direccion(s) + " no acepta el usuario \"" + s.Usuario +
             "\" con la contraseña indicada.";
    case QUARIX_REMOTEMAXCONNECT:
      return "El servidor " + Direccion(s) + " no admite más conexiones en este momento.";
    case QUARIX_REMOTEADDRESSBLOCK:
      return "El servidor " + Direccion(s) + " no admite conexiones desde este equipo.";
    case QUARIX_REMOTEENCRYPTREQ:
      return "El servidor " + Direccion(s) + " sólo admite conexiones cifradas.";
    case QUARIX_REMOTEINVDB:
    case QUARIX_REMOTENODB:
      // The server does not tell a database it lacks from one the user may
      // not reach.
      return "El servidor " + Direccion(s) + " no tiene ninguna base de datos llamada \"" + base +
             "\" a la que pueda acceder el usuario \"" + s.Usuario + "\".";
    case QUARIX_REMOTENOTAUTH:
      return "El usuario \"" + s.Usuario + "\" no tiene permiso para abrir la base de datos \"" +
             base + "\" del servidor " + Direccion(s) + ".";
    default:
      return "No se ha podido abrir la tabla Diario de la base de datos \"" + base +
             "\" del servidor " + Direccion(s) + ": " + e.what();
  }
}

}  // namespace

TConexionRemota::TConexionRemota() {
  const std::string sesion = NombreSesion();
  sesion_.SetSessionName(sesion);
  base_.SetSessionName(sesion);
  base_.SetDatabaseName("BDDRemota");
  base_.BeforeConnect = &TDM::DBGeneralBeforeConnect;
  diario_.SetSessionName(sesion);
  diario_.SetDatabaseName("BDDRemota");
  diario_.SetTableName("Diario");
}

TConexionRemota::~TConexionRemota() { Desconecta(); }

bool TConexionRemota::LeeServidor(db::TDataSet& remoto, TServidorRemoto& servidor) {
  if (!remoto.Active() || remoto.IsEmpty()) return false;
  servidor.IP = Texto(remoto, "IP");
  db::TField* puerto = remoto.FindField("Puerto");
  servidor.Puerto = puerto == nullptr || puerto->IsNull() ? 0 : puerto->AsInteger();
  servidor.Usuario = Texto(remoto, "Usuario");
  servidor.Password = Texto(remoto, "Password");
  return true;
}

void TConexionRemota::Desconecta() {
  diario_.Close();
  base_.Close();
  sesion_.Close();
}

std::string TConexionRemota::Conecta(const TServidorRemoto& servidor,
                                     const std::string& carpetaDatos) {
  Desconecta();
  if (servidor.IP.empty() || servidor.Puerto <= 0 || servidor.Puerto > 65535)
    return "El servidor de la lista no tiene una dirección y un puerto válidos.";
  base_.SetDirectory(carpetaDatos);
  try {
    sesion_.SetSessionType(stRemote);
    sesion_.SetRemoteAddress(servidor.IP);
    sesion_.SetRemotePort(servidor.Puerto);
    sesion_.SetRemoteUser(servidor.Usuario);
    sesion_.SetRemotePassword(servidor.Password);
    diario_.Open();
    return {};
  } catch (const EQuarixEngineError& e) {
    Desconecta();
    return MensajeError(
        e, servidor, base_.RemoteDatabase().empty() ? base_.Directory() : base_.RemoteDatabase());
  } catch (const std::exception& e) {
    Desconecta();
    return "No se ha podido conectar con el servidor " + Direccion(servidor) + ": " + e.what();
  }
}

}  // namespace quarix::app
